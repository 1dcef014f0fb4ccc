// The page's sound file, decoded as the native programs decode one: the user's File read a slice
// at a time (Blob.slice, awaited through Asyncify) by libsndfile and the native stream decoder, a
// block at a time, into a bounded ring ahead of what is handed to the worklet; each block passes
// the stream's block hook (the sound analysis, when the run reacts) before it enters the ring. A
// file libsndfile does not open may have been decoded whole by the browser instead; its sound is
// read from the page a block at a time through the same hook and ring.
#include <emscripten.h>
#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/decoder/stream_decoder.h"
#include "audio/mixer/realtime_audio.h"
#include "platform/backends/web/web_backend.h"

namespace {

// The slice of the file read at once, and kept until libsndfile reads past it.
constexpr std::int64_t kSliceBytes = 256 * 1024;

// clang-format off
EM_JS(double, WebSoundFileSize, (), {
    return Module.linebeatSoundFile ? Module.linebeatSoundFile.size : -1;
});
// Copies up to `bytes` bytes of the user's file from offset into wasm memory; how many, -1 when
// the file cannot be read (the browser lost it, or its permission).
EM_ASYNC_JS(double, WebSoundFileRead, (unsigned char* into, double offset, double bytes), {
    const slice = await Module.linebeatSoundFile.read(offset, bytes);
    if (slice === null) return -1;
    HEAPU8.set(slice, into);
    return slice.length;
});
EM_JS(double, WebDecodedSoundFrames, (), {
    return Module.linebeatAudio ? Module.linebeatAudio.soundFrames() : 0;
});
EM_JS(int, WebDecodedSoundRead, (float* stereo, double start, int frames), {
    return Module.linebeatAudio ? Module.linebeatAudio.readSound(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + frames * 2), start) : 0;
});
// clang-format on

// The part of the user's file last read.
struct FileSlice {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kSliceBytes);
    std::int64_t start = 0;
    std::int64_t size = 0;  // bytes of it held; 0 before the first read
};

std::int64_t SoundFileLength(void*) {
    return static_cast<std::int64_t>(WebSoundFileSize());
}

// libsndfile's reads, served from the slice; a read past it waits for the slice it falls in.
std::int64_t ReadSoundFile(void* user, std::int64_t offset, void* into, std::int64_t bytes) {
    FileSlice* slice = static_cast<FileSlice*>(user);
    unsigned char* out = static_cast<unsigned char*>(into);
    std::int64_t done = 0;
    while (done < bytes) {
        const std::int64_t at = offset + done;
        if (at < slice->start || at >= slice->start + slice->size) {
            const std::int64_t start = at - at % kSliceBytes;
            const double got = WebSoundFileRead(slice->bytes.data(), static_cast<double>(start),
                                                static_cast<double>(kSliceBytes));
            if (got < 0) {
                return done > 0 ? done : -1;
            }
            slice->start = start;
            slice->size = static_cast<std::int64_t>(got);
            if (at >= slice->start + slice->size) {
                break;  // the end of the file
            }
        }
        const std::int64_t count = std::min(bytes - done, slice->start + slice->size - at);
        std::copy_n(slice->bytes.data() + (at - slice->start), count, out + done);
        done += count;
    }
    return done;
}

}  // namespace

struct PageStream {
    FileSlice slice;
    StreamDecoder* decoder = nullptr;  // nullptr: the sound the browser decoded
    std::int64_t browserFrames = 0;    // that sound's length
    std::vector<std::int16_t> ring = std::vector<std::int16_t>(kStreamRingFrames * 2);  // stereo
    std::int64_t decoded = 0;  // frames decoded so far
    std::int64_t handed = 0;   // frames handed out so far: the ring holds [handed, decoded)
    bool ended = false;        // every frame has been decoded, and the hook has had its end
    std::vector<float> floats = std::vector<float>(kStreamBlockFrames * 2);
    std::int16_t block[kStreamBlockFrames * 2];
};

namespace {

// Copies frames between a block and the ring's place of frame `position`, into the ring or out
// of it, wrapping at its end.
void CopyFrames(std::int16_t* block, std::size_t frames, std::int16_t* ring, std::int64_t position,
                bool intoRing) {
    const std::size_t first = static_cast<std::size_t>(position % kStreamRingFrames);
    const std::size_t before = std::min(frames, kStreamRingFrames - first);
    std::int16_t* place = ring + first * 2;
    if (intoRing) {
        std::copy_n(block, before * 2, place);
        std::copy_n(block + before * 2, (frames - before) * 2, ring);
    } else {
        std::copy_n(place, before * 2, block);
        std::copy_n(ring, (frames - before) * 2, block + before * 2);
    }
}

// The next block of the browser's sound, through the block hook as the decoder's blocks go; 0 at
// its end, after the hook's last call.
std::size_t BrowserBlock(PageStream* stream, std::vector<ModuleNoteEvent>* notes) {
    const int got = WebDecodedSoundRead(stream->floats.data(), static_cast<double>(stream->decoded),
                                        static_cast<int>(kStreamBlockFrames));
    const std::size_t frames = got > 0 ? static_cast<std::size_t>(got) : 0;
    src_float_to_short_array(stream->floats.data(), stream->block, static_cast<int>(frames * 2));
    if (const StreamBlockHook hook = InstalledStreamBlockHook(); hook != nullptr) {
        hook(stream->block, frames, stream->decoded, notes);
    }
    return frames;
}

// Decodes blocks into the ring until it holds the frames before `until` or is full.
void DecodeAhead(PageStream* stream, std::int64_t until, std::vector<ModuleNoteEvent>* notes) {
    const std::int64_t room = static_cast<std::int64_t>(kStreamRingFrames - kStreamBlockFrames);
    while (!stream->ended && stream->decoded < until && stream->decoded - stream->handed <= room) {
        const std::size_t frames = stream->decoder != nullptr
                                       ? DecodeStreamBlock(stream->decoder, stream->block, notes)
                                       : BrowserBlock(stream, notes);
        if (frames == 0) {
            stream->ended = true;
            if (stream->decoder != nullptr && !StreamDecodeError(stream->decoder).empty()) {
                std::fprintf(stderr,
                             "linebeat: the sound file cannot be read further (%s); the music "
                             "ends there\n",
                             StreamDecodeError(stream->decoder).c_str());
            }
            break;
        }
        CopyFrames(stream->block, frames, stream->ring.data(), stream->decoded, true);
        stream->decoded += static_cast<std::int64_t>(frames);
    }
}

}  // namespace

PageStream* OpenPageStream(std::string* error) {
    PageStream* stream = new PageStream;
    if (WebSoundFileSize() >= 0) {
        const StreamReader reader{SoundFileLength, ReadSoundFile, &stream->slice};
        stream->decoder = OpenStreamDecoder(reader, "the sound file", error);
        if (stream->decoder == nullptr) {
            delete stream;
            return nullptr;
        }
        return stream;
    }
    stream->browserFrames = static_cast<std::int64_t>(WebDecodedSoundFrames());
    if (stream->browserFrames <= 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

std::string CheckPageSoundFile(const std::string& name) {
    FileSlice slice;
    std::string error;
    CloseStreamDecoder(OpenStreamDecoder({SoundFileLength, ReadSoundFile, &slice}, name, &error));
    return error;
}

void ClosePageStream(PageStream* stream) {
    if (stream != nullptr) {
        CloseStreamDecoder(stream->decoder);
        delete stream;
    }
}

std::size_t ReadPageStream(PageStream* stream, std::int16_t* stereo, std::size_t frames,
                           std::vector<ModuleNoteEvent>* notes) {
    // Every note of these frames is known once the hook has seen its lag past them.
    DecodeAhead(stream, stream->handed + static_cast<std::int64_t>(frames) + StreamBlockHookLag(),
                notes);
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(frames), stream->decoded - stream->handed));
    CopyFrames(stereo, count, stream->ring.data(), stream->handed, false);
    stream->handed += static_cast<std::int64_t>(count);
    return count;  // 0 only at the end: the ring had room for what was asked
}

std::int64_t SeekPageStream(PageStream* stream, std::int64_t frame) {
    if (stream->decoder != nullptr) {
        if (!SeekStreamDecoder(stream->decoder, frame)) {
            return -1;
        }
    } else {
        frame = std::min(frame, stream->browserFrames);
    }
    // The ring holds nothing from there on; the hook sees the next block out of order and begins
    // afresh.
    stream->decoded = frame;
    stream->handed = frame;
    stream->ended = false;
    return frame;
}
