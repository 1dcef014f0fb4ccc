// Streams decoded a block at a time with libsndfile, their channels brought to stereo and their
// rate to the player's with libsamplerate's streaming converter, and the block hook that sees
// every block before it plays.
#include "audio/decoder/stream_decoder.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr sf_count_t kReadFrames = 2048;  // frames of the file's own rate read at once

std::atomic<StreamBlockHook> g_blockHook{nullptr};
std::atomic<std::int64_t> g_blockHookLag{0};

}  // namespace

struct StreamDecoder {
    SNDFILE* file = nullptr;
    StreamReader reader{};      // a file read through the caller's functions: how,
    std::int64_t readerAt = 0;  // where libsndfile reads next,
    bool readerFailed = false;  // and whether a read failed
    int channels = 0;
    int rate = 0;                    // the file's own frames a second
    sf_count_t length = 0;           // the file's frames, at its own rate
    SRC_STATE* resampler = nullptr;  // nullptr when the file is at 44,100 Hz already
    double ratio = 1.0;
    StreamBlockHook hook = nullptr;
    std::vector<float> read;     // one read of the file: kReadFrames x channels
    std::vector<float> pending;  // stereo frames read and not yet resampled
    std::size_t pendingFrames = 0;
    std::vector<float> block;   // the block being made, stereo floats
    bool fileEnded = false;     // the file has no more frames (or could not be read further)
    bool ended = false;         // every frame has been delivered
    std::int64_t position = 0;  // frames delivered so far
    std::string error;
};

namespace {

// Reads up to kReadFrames frames of the file as stereo floats into out; 0 at the end of the file
// or at a read error (recorded).
std::size_t ReadStereo(StreamDecoder* decoder, float* out) {
    const sf_count_t got = sf_readf_float(decoder->file, decoder->read.data(), kReadFrames);
    if (got <= 0) {
        if (decoder->readerFailed) {
            decoder->error = "the file could no longer be read";
        } else if (sf_error(decoder->file) != SF_ERR_NO_ERROR) {
            decoder->error = sf_strerror(decoder->file);
        }
        return 0;
    }
    const int channels = decoder->channels;
    for (sf_count_t i = 0; i < got; ++i) {
        const float* frame = &decoder->read[static_cast<std::size_t>(i * channels)];
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return static_cast<std::size_t>(got);
}

// Fills decoder->block with up to kStreamBlockFrames stereo frames at 44,100 Hz; returns how many.
std::size_t MakeBlock(StreamDecoder* decoder) {
    float* block = decoder->block.data();
    if (decoder->resampler == nullptr) {
        std::size_t made = 0;
        while (made + kReadFrames <= kStreamBlockFrames && !decoder->fileEnded) {
            const std::size_t got = ReadStereo(decoder, block + made * 2);
            decoder->fileEnded = got == 0;
            made += got;
        }
        return made;
    }
    std::size_t made = 0;
    while (made < kStreamBlockFrames) {
        if (decoder->pendingFrames == 0 && !decoder->fileEnded) {
            decoder->pendingFrames = ReadStereo(decoder, decoder->pending.data());
            decoder->fileEnded = decoder->pendingFrames == 0;
        }
        SRC_DATA data{};
        data.data_in = decoder->pending.data();
        data.input_frames = static_cast<long>(decoder->pendingFrames);
        data.data_out = block + made * 2;
        data.output_frames = static_cast<long>(kStreamBlockFrames - made);
        data.src_ratio = decoder->ratio;
        data.end_of_input = decoder->fileEnded ? 1 : 0;
        const int result = src_process(decoder->resampler, &data);
        if (result != 0) {
            decoder->error = std::string("the rate cannot be converted: ") + src_strerror(result);
            decoder->fileEnded = true;
            decoder->pendingFrames = 0;
            break;
        }
        const std::size_t used = static_cast<std::size_t>(data.input_frames_used);
        decoder->pendingFrames -= used;
        std::memmove(decoder->pending.data(), decoder->pending.data() + used * 2,
                     decoder->pendingFrames * 2 * sizeof(float));
        made += static_cast<std::size_t>(data.output_frames_gen);
        if (decoder->fileEnded && data.output_frames_gen == 0 && decoder->pendingFrames == 0) {
            break;  // the converter has given out what it held
        }
    }
    return made;
}

}  // namespace

namespace {

// libsndfile's view of a file read through a StreamReader: the decoder keeps the position.
sf_count_t ReaderLength(void* user) {
    const StreamDecoder* decoder = static_cast<const StreamDecoder*>(user);
    return decoder->reader.length(decoder->reader.user);
}

sf_count_t ReaderSeek(sf_count_t offset, int whence, void* user) {
    StreamDecoder* decoder = static_cast<StreamDecoder*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? decoder->readerAt
                            : whence == SEEK_END ? ReaderLength(user)
                                                 : 0;
    if (base + offset < 0) {
        return -1;
    }
    decoder->readerAt = base + offset;
    return decoder->readerAt;
}

sf_count_t ReaderRead(void* into, sf_count_t bytes, void* user) {
    StreamDecoder* decoder = static_cast<StreamDecoder*>(user);
    const std::int64_t got =
        decoder->reader.read(decoder->reader.user, decoder->readerAt, into, bytes);
    if (got < 0) {
        decoder->readerFailed = true;
        return 0;  // libsndfile takes a short read as the end of what can be read
    }
    decoder->readerAt += got;
    return got;
}

sf_count_t ReaderTell(void* user) {
    return static_cast<const StreamDecoder*>(user)->readerAt;
}

sf_count_t ReaderWrite(const void*, sf_count_t, void*) {
    return 0;  // streams are only read
}

// The decoder of a file libsndfile has opened (or has failed to open: file nullptr), or nullptr
// with *error, naming the file as name; decoder is freed on failure.
StreamDecoder* FinishOpen(StreamDecoder* decoder, SNDFILE* file, const SF_INFO& info,
                          const std::string& name, std::string* error) {
    if (file == nullptr) {
        *error = name + ": not a sound file that can be played as a stream (" +
                 sf_strerror(nullptr) + ")";
        delete decoder;
        return nullptr;
    }
    decoder->file = file;
    if (info.channels < 1 || info.samplerate < 1) {
        *error = name + ": a sound file without channels or sample rate";
        CloseStreamDecoder(decoder);
        return nullptr;
    }
    const double ratio = static_cast<double>(kModuleSampleRate) / info.samplerate;
    if (info.samplerate != kModuleSampleRate && src_is_valid_ratio(ratio) == 0) {
        *error = name + ": a rate of " + std::to_string(info.samplerate) +
                 " Hz, which cannot be converted to " + std::to_string(kModuleSampleRate) + " Hz";
        CloseStreamDecoder(decoder);
        return nullptr;
    }
    decoder->channels = info.channels;
    decoder->rate = info.samplerate;
    decoder->length = info.frames;
    decoder->ratio = ratio;
    decoder->hook = g_blockHook.load();
    // Read as floats in [-1, 1], whatever the file's own sample format, so that every format
    // comes to 16 bits the same way; 16-bit files come back unchanged.
    decoder->read.resize(static_cast<std::size_t>(kReadFrames) *
                         static_cast<std::size_t>(info.channels));
    decoder->block.resize(kStreamBlockFrames * 2);
    if (info.samplerate != kModuleSampleRate) {
        int result = 0;
        decoder->resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &result);
        if (decoder->resampler == nullptr) {
            *error = name + ": the rate cannot be converted: " + src_strerror(result);
            CloseStreamDecoder(decoder);
            return nullptr;
        }
        decoder->pending.resize(static_cast<std::size_t>(kReadFrames) * 2);
    }
    return decoder;
}

}  // namespace

StreamDecoder* OpenStreamDecoder(const std::string& path, std::string* error) {
    // Opening a pipe or a device would wait for a writer, or read without end.
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = path + (S_ISDIR(status.st_mode) ? ": is a directory" : ": not a regular file");
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    return FinishOpen(new StreamDecoder, file, info, path, error);
}

StreamDecoder* OpenStreamDecoder(const StreamReader& reader, const std::string& name,
                                 std::string* error) {
    static SF_VIRTUAL_IO io = {ReaderLength, ReaderSeek, ReaderRead, ReaderWrite, ReaderTell};
    StreamDecoder* decoder = new StreamDecoder;
    decoder->reader = reader;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, decoder);
    return FinishOpen(decoder, file, info, name, error);
}

void CloseStreamDecoder(StreamDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    if (decoder->resampler != nullptr) {
        src_delete(decoder->resampler);
    }
    sf_close(decoder->file);
    delete decoder;
}

void SetStreamBlockHook(StreamBlockHook hook, std::int64_t lagFrames) {
    g_blockHook.store(hook);
    g_blockHookLag.store(hook != nullptr ? lagFrames : 0);
}

bool StreamBlockHookInstalled() {
    return g_blockHook.load() != nullptr;
}

StreamBlockHook InstalledStreamBlockHook() {
    return g_blockHook.load();
}

std::int64_t StreamBlockHookLag() {
    return g_blockHookLag.load();
}

void DetachStreamBlockHook(StreamDecoder* decoder) {
    decoder->hook = nullptr;
}

std::size_t DecodeStreamBlock(StreamDecoder* decoder, std::int16_t* stereo,
                              std::vector<ModuleNoteEvent>* notes) {
    if (decoder->ended) {
        return 0;
    }
    const std::size_t frames = MakeBlock(decoder);
    if (frames > 0) {
        src_float_to_short_array(decoder->block.data(), stereo, static_cast<int>(frames * 2));
    }
    if (decoder->hook != nullptr) {
        std::vector<ModuleNoteEvent> ignored;
        decoder->hook(stereo, frames, decoder->position, notes != nullptr ? notes : &ignored);
    }
    if (frames == 0) {
        decoder->ended = true;
        return 0;
    }
    decoder->position += static_cast<std::int64_t>(frames);
    return frames;
}

const std::string& StreamDecodeError(const StreamDecoder* decoder) {
    return decoder->error;
}

bool SeekStreamDecoder(StreamDecoder* decoder, std::int64_t frame) {
    if (!decoder->error.empty() || frame < 0) {
        return false;
    }
    // The file's own frame that plays at that frame of the player's rate.
    const sf_count_t fileFrame =
        decoder->resampler == nullptr
            ? static_cast<sf_count_t>(frame)
            : static_cast<sf_count_t>(frame * std::int64_t{decoder->rate} / kModuleSampleRate);
    if (fileFrame >= decoder->length) {
        // Past the end: nothing more plays, and the block hook's last call comes at once.
        decoder->fileEnded = true;
        decoder->pendingFrames = 0;
    } else {
        if (sf_seek(decoder->file, fileFrame, SEEK_SET) != fileFrame) {
            return false;
        }
        decoder->fileEnded = false;
        decoder->pendingFrames = 0;
        if (decoder->resampler != nullptr) {
            src_reset(decoder->resampler);
        }
    }
    decoder->ended = false;
    decoder->position = frame;
    return true;
}

bool DecodeStreamFile(const std::string& path, std::vector<std::int16_t>* stereo,
                      std::string* error, std::vector<ModuleNoteEvent>* notes, std::int64_t* frames,
                      std::int64_t maxFrames, std::int64_t startFrame) {
    StreamDecoder* decoder = OpenStreamDecoder(path, error);
    if (decoder == nullptr) {
        return false;
    }
    if (startFrame > 0 && !SeekStreamDecoder(decoder, startFrame)) {
        *error = path + ": cannot be read from frame " + std::to_string(startFrame);
        CloseStreamDecoder(decoder);
        return false;
    }
    if (stereo != nullptr) {
        stereo->clear();
    }
    std::int16_t block[kStreamBlockFrames * 2];
    std::int64_t total = std::max<std::int64_t>(startFrame, 0);
    while (total < maxFrames) {
        const std::size_t got = DecodeStreamBlock(decoder, block, notes);
        if (got == 0) {
            break;
        }
        const std::size_t kept = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(got), maxFrames - total));
        if (stereo != nullptr) {
            stereo->insert(stereo->end(), block, block + kept * 2);
        }
        total += static_cast<std::int64_t>(kept);
    }
    CloseStreamDecoder(decoder);
    if (notes != nullptr) {
        // Notes past a cut end are never heard.
        notes->erase(std::remove_if(notes->begin(), notes->end(),
                                    [total](const ModuleNoteEvent& n) { return n.frame >= total; }),
                     notes->end());
    }
    if (frames != nullptr) {
        *frames = total;
    }
    return true;
}
