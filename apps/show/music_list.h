// The files that linebeat plays, from the FILEs of its command line: each file as it is named, a
// folder as the music files in it.
#pragma once

#include <string>
#include <vector>

// Whether a file holds music the show can play: a sound file or a module libxmp knows (from its
// header). Given by the caller, so that the list's rules can be tried without the decoders.
using IsMusicFile = bool (*)(const std::string& path);

// Fills *files with what the FILEs name, in order: a file as it is, a folder as its regular files
// that isMusic takes, in name order (byte order of the names, hidden files and subfolders left
// out). False with a one-line message in *error, before anything plays, when a FILE does not
// exist, cannot be read, or is a folder that holds no music: what a user mistyped.
bool ResolveMusicFiles(const std::vector<std::string>& names, IsMusicFile isMusic,
                       std::vector<std::string>* files, std::string* error);
