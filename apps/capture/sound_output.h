// What linebeat-capture writes of the run's sound and notes: the output files under temporary
// names, the sound the run played, WAV files (libsndfile) and the delivered notes as a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/virtual/virtual_platform.h"

// An output file written under a temporary name in its own directory (so that the final rename
// cannot cross file systems) and renamed over path once it is complete.
struct OutputFile {
    std::string path;  // the name the user gave
    std::string temp;  // ".<name>.<tag>-<pid><extension>" beside it; empty once committed
};

// Makes the temporary file (empty), which shows that the output can be written. tag tells the
// temporary files of one output apart; extension, when given, replaces the name's own in the
// temporary name. On failure returns false with a message.
bool ReserveOutput(const std::string& path, const std::string& tag, OutputFile* output,
                   std::string* error, const std::string& extension = "");
bool CommitOutput(OutputFile* output, std::string* error);
void DiscardOutput(OutputFile* output);  // removes the temporary file, if any is left

// The sound of the run from music time 0 until it stopped: the music's end, BASS_Free while it
// played, or the run's last frame (lastFrameTime) when the run was cut short; none when the
// music never started. A music source without sound gives silence of that length.
std::vector<std::int16_t> PlayedSound(const MusicSource& music, const VirtualRecord& record,
                                      DWORD lastFrameTime);

// Writes interleaved stereo 16-bit frames at 44,100 Hz as a WAV file at path.
bool WriteWav(const std::string& path, const std::vector<std::int16_t>& stereo, std::string* error);

// The note syncs that ran, as an events script: "<ms> <instrument> <note> <volume>" at the
// note's music time, and "end <ms>" when the end sync ran.
std::string DeliveredEventsScript(const VirtualRecord& record);
