// Streams where no sound-file library is built in (the Windows program): every file is refused, so
// that the music start-up goes on to load it as a module.
#include "audio/decoder/stream_decoder.h"

StreamDecoder* OpenStreamDecoder(const std::string&, std::string* error) {
    *error = "sampled sound files are not played by this build";
    return nullptr;
}

void CloseStreamDecoder(StreamDecoder*) {}

void SetStreamBlockHook(StreamBlockHook, std::int64_t) {}

std::int64_t StreamBlockHookLag() {
    return 0;
}

bool StreamBlockHookInstalled() {
    return false;
}

void DetachStreamBlockHook(StreamDecoder*) {}

std::size_t DecodeStreamBlock(StreamDecoder*, std::int16_t*, std::vector<ModuleNoteEvent>*) {
    return 0;
}

bool SeekStreamDecoder(StreamDecoder*, std::int64_t) {
    return false;
}

const std::string& StreamDecodeError(const StreamDecoder*) {
    static const std::string kNone;
    return kNone;
}

bool DecodeStreamFile(const std::string& path, std::vector<std::int16_t>*, std::string* error,
                      std::vector<ModuleNoteEvent>*, std::int64_t*, std::int64_t, std::int64_t) {
    return OpenStreamDecoder(path, error) != nullptr;
}
