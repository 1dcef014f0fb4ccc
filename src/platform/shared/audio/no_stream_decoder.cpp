// Streams where no sound-file library is built in (the Windows program): every file is refused, so
// that the music start-up goes on to load it as a module.
#include "platform/shared/audio/stream_decoder.h"

bool DecodeStreamFile(const std::string&, std::vector<std::int16_t>*, std::string* error) {
    *error = "sampled sound files are not played by this build";
    return false;
}
