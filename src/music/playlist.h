// The files the show plays in turn after its intro: the list of the command line, each in its
// turn, round again with --loop, in a new random order each time round with --shuffle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Set by main() before WinMain. An empty list leaves g_musicFile, played once as ever. With more
// than one file a file that cannot play is skipped; with one, it gives the silent show.
void SetPlaylist(const std::vector<std::string>& files, bool loop, bool shuffle);

// The number of files in the list (0: none set).
std::size_t PlaylistSize();

// The file now in turn, or nullptr when the list is empty.
const char* PlaylistFile();

// Moves to the file after the current one (step 1) or before it (step -1). Past the last file the
// list is done (false) unless it loops, when it starts again (shuffled again with --shuffle);
// before the first it stays on the first.
bool PlaylistStep(int step);

// Takes the file in turn out of the list (it cannot play); the one after it is then in turn, as
// PlaylistStep(1) would have it. False when no file is left in turn.
bool PlaylistDropFile();
