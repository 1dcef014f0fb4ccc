// Streams read whole with libsndfile, their channels brought to stereo and their rate to the
// player's with libsamplerate.
#include "platform/shared/audio/stream_decoder.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/shared/player/module_player.h"

namespace {

constexpr sf_count_t kReadChunkFrames = 8192;

// Closes the file however the reading ends.
struct SoundFile {
    SNDFILE* file = nullptr;
    ~SoundFile() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

// Reads every frame of the file as interleaved samples of its own channel count, up to
// maxFrames frames.
template <typename Sample, typename Read>
std::vector<Sample> ReadAll(SNDFILE* file, int channels, sf_count_t maxFrames, Read read) {
    std::vector<Sample> samples;
    sf_count_t frames = 0;
    while (frames < maxFrames) {
        const sf_count_t want = std::min(kReadChunkFrames, maxFrames - frames);
        samples.resize(static_cast<std::size_t>((frames + want) * channels));
        const sf_count_t got = read(file, samples.data() + frames * channels, want);
        if (got <= 0) {
            break;
        }
        frames += got;
    }
    samples.resize(static_cast<std::size_t>(frames * channels));
    return samples;
}

// The first two channels of interleaved samples, a single channel doubled.
template <typename Sample>
std::vector<Sample> ToStereo(const std::vector<Sample>& samples, int channels) {
    if (channels == 2) {
        return samples;
    }
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    std::vector<Sample> stereo(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const Sample* frame = &samples[i * static_cast<std::size_t>(channels)];
        stereo[2 * i] = frame[0];
        stereo[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return stereo;
}

}  // namespace

bool DecodeStreamFile(const std::string& path, std::vector<std::int16_t>* stereo,
                      std::string* error) {
    // Opening a pipe or a device would wait for a writer, or read without end.
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = path + (S_ISDIR(status.st_mode) ? ": is a directory" : ": not a regular file");
        return false;
    }
    SF_INFO info{};
    SoundFile sound;
    sound.file = sf_open(path.c_str(), SFM_READ, &info);
    if (sound.file == nullptr) {
        *error = path + ": not a sound file that can be played as a stream (" +
                 sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        *error = path + ": a sound file without channels or sample rate";
        return false;
    }
    // Read as floats in [-1, 1], whatever the file's own sample format, so that every format
    // comes to 16 bits the same way; 16-bit files come back unchanged.
    const double ratio = static_cast<double>(kModuleSampleRate) / info.samplerate;
    const sf_count_t maxSourceFrames =
        static_cast<sf_count_t>(static_cast<double>(kModuleMaxFrames) / ratio) + 1;
    std::vector<float> converted = ToStereo(
        ReadAll<float>(sound.file, info.channels, maxSourceFrames, sf_readf_float), info.channels);
    if (info.samplerate != kModuleSampleRate && !converted.empty()) {
        const std::vector<float> source = std::move(converted);
        const long sourceFrames = static_cast<long>(source.size() / 2);
        const long outputFrames = static_cast<long>(static_cast<double>(sourceFrames) * ratio) + 1;
        converted.assign(static_cast<std::size_t>(outputFrames) * 2, 0.0f);
        SRC_DATA data{};
        data.data_in = source.data();
        data.input_frames = sourceFrames;
        data.data_out = converted.data();
        data.output_frames = outputFrames;
        data.src_ratio = ratio;
        const int result = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 2);
        if (result != 0) {
            *error = path + ": the stream's rate cannot be converted: " + src_strerror(result);
            return false;
        }
        converted.resize(static_cast<std::size_t>(data.output_frames_gen) * 2);
    }
    const std::size_t frames =
        std::min<std::size_t>(converted.size() / 2, static_cast<std::size_t>(kModuleMaxFrames));
    stereo->assign(frames * 2, 0);
    src_float_to_short_array(converted.data(), stereo->data(), static_cast<int>(frames * 2));
    return true;
}
