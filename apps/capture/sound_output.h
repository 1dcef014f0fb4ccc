// What linebeat-capture writes of the run's sound and notes: how much of the music the run played,
// WAV files and the delivered notes as a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/virtual/virtual_platform.h"

struct OutputTarget;

// Frames of the run's sound from music time 0 that the music has played by virtual time now: to
// the music's end once the end sync ran, to BASS_Free when it stopped the sound, else to now; 0
// before the music started. Never decreases as the run goes on; with now the run's last frame
// time it is the whole sound of the run.
std::uint64_t PlayedFrames(const MusicSource& music, const VirtualRecord& record, DWORD now);

// The frame of the run's sound at music time ms, rounded to the nearest frame.
std::uint64_t SoundFrameOfMs(std::uint64_t ms);

// The longest sound a WAV file holds: its sizes are 32-bit (some 6 h 45 min at 44,100 Hz).
constexpr std::uint64_t kMaxWavFrames = (0xFFFFFFFFu - 36) / 4;

// Writes the header of a WAV file of that many interleaved stereo 16-bit frames at 44,100 Hz;
// WriteWavFrames then writes them, in as many calls as the caller likes, so that the file is
// written in one pass (it streams into a pipe as well as a file) and never held whole.
bool WriteWavHeader(OutputTarget* output, std::uint64_t frames, std::string* error);
bool WriteWavFrames(OutputTarget* output, const std::int16_t* stereo, std::size_t frames,
                    std::string* error);

// The note syncs that ran, as an events script: "<ms> <instrument> <note> <volume>" at the
// note's music time, and "end <ms>" when the end sync ran. The lines of map, the effects a note
// map gave the module's instruments, come first as comments.
std::string DeliveredEventsScript(const VirtualRecord& record, const std::string& map = "");
