// --react: a sound file's notes heard in its own sound. The stream decoder's block hook feeds each
// decoded block of a stream to the sound analysis, and the notes it finds travel with the stream
// as a module's notes do: stamped with their sample position, fired when heard.
#pragma once

#include <string>

#include "audio/analysis/sound_analysis.h"

// Installs the block hook for every stream opened afterwards. Called by main() before WinMain.
// Live: the notes a live show would hear in the sound, each where it is decided.
void EnableStreamReaction(AnalysisMode mode = AnalysisMode::kRecording);

// Whether the file at path opens as a sound file (reads its header only): --react has nothing
// to do for anything else, a module plays with its own notes.
bool IsSoundFile(const std::string& path);
