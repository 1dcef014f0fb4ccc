// Small music files of the audio tests, made by the tests in a scratch directory: modules written
// with the XM writer, sound files written with libsndfile, and the note times the module player
// gives a module offline, against which the audio layers are checked.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/player/module_player.h"
#include "track/xm_writer.h"

// A directory of its own for one test, removed with everything in it afterwards.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("linebeat-audio-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A short sawtooth that dies away by itself, so that overlapping notes stay clear of clipping.
inline XmInstrument ShortInstrument(int number) {
    XmInstrument instrument;
    instrument.name = "fixture " + std::to_string(number);
    instrument.samples.push_back(MakeXmSawtooth(
        {.frames = 4000, .period = 50, .low = -10000, .step = 400, .fades = true}, 48));
    return instrument;
}

// An empty song of one pattern played `repeats` times, on four channels at speed 6, with
// instruments 1 to `instruments` that all play.
inline XmModule EmptySong(int rows, int bpm = 125, int repeats = 1, int instruments = 33) {
    XmModule module;
    module.name = "audio fixture";
    module.channels = 4;
    module.speed = 6;
    module.bpm = bpm;
    module.orders.assign(static_cast<std::size_t>(repeats), 0);
    module.patterns.push_back(MakeXmPattern(rows, module.channels));
    for (int i = 1; i <= instruments; ++i) {
        module.instruments.push_back(ShortInstrument(i));
    }
    return module;
}

inline void PutNote(XmModule& module, int row, int channel, int note, int instrument,
                    std::uint8_t volumeColumn = 0, std::uint8_t effect = 0,
                    std::uint8_t param = 0) {
    XmCellAt(module.patterns[0], module.channels, row, channel) = {
        static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument), volumeColumn,
        effect, param};
}

// Notes of several of the show's instruments, of one without an effect (4) and of one above 31
// (33), some delayed by a tick (ED1) so that they fall between rows, on 16 rows (about 1.9 s at
// 125 BPM).
inline XmModule ShortSong(int bpm = 125) {
    XmModule module = EmptySong(16, bpm);
    PutNote(module, 0, 0, 37, 1);
    PutNote(module, 0, 1, 49, 5, 0x30);
    PutNote(module, 2, 2, 52, 7, 0, 0xE, 0xD1);
    PutNote(module, 3, 0, 40, 4);
    PutNote(module, 5, 3, 61, 33);
    PutNote(module, 6, 1, 44, 4, 0x50);
    PutNote(module, 9, 2, 56, 13, 0, 0xE, 0xD3);
    PutNote(module, 12, 0, 39, 31);
    return module;
}

// A busy song: a note every row on one channel and a delayed one on another, cycling through
// instruments 1 to 8, for rows x 6 ticks.
inline XmModule BusySong(int rows, int bpm = 125, int repeats = 1) {
    XmModule module = EmptySong(rows, bpm, repeats, 8);
    for (int row = 0; row < rows; ++row) {
        PutNote(module, row, 0, 30 + row % 24, 1 + row % 8);
        if (row % 3 == 1) {
            PutNote(module, row, 1, 50 + row % 12, 1 + (row + 4) % 8, 0, 0xE,
                    static_cast<std::uint8_t>(0xD0 + row % 5));
        }
    }
    return module;
}

inline std::string WriteModule(const XmModule& module, const std::string& path) {
    std::string error;
    EXPECT_TRUE(WriteXmFile(module, path, &error)) << error;
    return path;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The module as the player renders it offline: the reference for every note time.
inline ModuleRendering RenderReference(const std::string& path, bool keepPcm = false) {
    std::string error;
    ModulePlayer* player = OpenModulePlayer(path, &error);
    if (player == nullptr) {
        ADD_FAILURE() << error;
        return {};
    }
    ModuleRendering rendering = RenderWholeModule(player, kModuleMaxFrames, keepPcm);
    CloseModulePlayer(player);
    return rendering;
}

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
