// Where an installed linebeat finds its default track: beside the program's own installation,
// so that a show started from a desktop menu, in a folder without vomak.xm, still has music.
#pragma once

#include <string>

// The default track of this installation, <prefix>/share/linebeat/vomak.xm found from the
// running program's own path, when the working directory holds no vomak.xm and that file exists;
// else empty (the show then opens vomak.xm in the working directory, as always). Called once by
// main before the show starts, when no FILE was given.
std::string InstalledDefaultTrack();
