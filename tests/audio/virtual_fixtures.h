// Music for the virtual backend's runs, read from a file as linebeat-capture reads it.
#pragma once

#include <string>

#include "audio/source/music_source.h"

// The file as the show opens it (a stream when it is one, else a module), into source: what the
// run plays, or nullptr when the file is neither, and the show runs silent. source must outlive
// the run.
inline const MusicSource* LoadedMusic(const std::string& path, MusicSource* source) {
    std::string error;
    return LoadMusicFile(path, false, source, &error) ? source : nullptr;
}
