// Sampled sound files (WAV, FLAC, Ogg, ...) read whole through libsndfile for the audio layers
// of both backends, in the module player's format: 44,100 Hz, interleaved signed 16-bit stereo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the file at path as a stream. Mono plays on both sides and a file of more channels keeps
// its first two; a rate other than 44,100 Hz is resampled with libsamplerate. A stream longer than
// the player's longest playback (kModuleMaxFrames) is cut there. Returns false with a message in
// *error for a file that libsndfile cannot play (a module, a text, a directory, a missing file)
// and for anything but a regular file (a pipe, a device).
// Called when the music is opened, before anything plays.
bool DecodeStreamFile(const std::string& path, std::vector<std::int16_t>* stereo,
                      std::string* error);
