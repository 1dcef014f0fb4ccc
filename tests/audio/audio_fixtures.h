// Small music files of the audio tests, made by the tests in a scratch directory: the modules of
// module_fixtures.h, and sound files written with libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/player/module_player.h"
#include "module_fixtures.h"

// A sound file of a 440 Hz tone at the rate and channel count given.
inline std::string WriteTone(const std::string& path, int rate, int channels, int frames,
                             int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return path;
    }
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(
                0.5 * std::sin(2 * 3.141592653589793 * 440 * i / rate) / (c + 1));
        }
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// A 16-bit stereo sound file of interleaved samples at 44,100 Hz, in the format given.
inline std::string WritePcm(const std::string& path, const std::vector<std::int16_t>& stereo,
                            int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = kModuleSampleRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr) {
        sf_writef_short(file, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
        sf_close(file);
    }
    return path;
}
