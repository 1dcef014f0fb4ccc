// What linebeat-capture writes of the run's sound and notes: the sound the run played, WAV files
// and the delivered notes as a script.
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

// Frame i of the played sound as interleaved stereo: the music's, or silence past its samples
// (an events script has none).
inline void PlayedFrameAt(const MusicSource& music, std::uint64_t i, std::int16_t* stereo) {
    const std::size_t at = static_cast<std::size_t>(i) * 2;
    stereo[0] = at + 1 < music.pcm.size() ? music.pcm[at] : 0;
    stereo[1] = at + 1 < music.pcm.size() ? music.pcm[at + 1] : 0;
}

// The sound of the run from music time 0 until it stopped (PlayedFrames at lastFrameTime).
std::vector<std::int16_t> PlayedSound(const MusicSource& music, const VirtualRecord& record,
                                      DWORD lastFrameTime);

// The frame of the run's sound at music time ms, rounded to the nearest frame.
std::uint64_t SoundFrameOfMs(std::uint64_t ms);

// Writes interleaved stereo 16-bit frames at 44,100 Hz as a WAV file, header first and in one
// pass, so that it streams into a pipe as well as a file.
bool WriteWav(OutputTarget* output, const std::int16_t* stereo, std::size_t frames,
              std::string* error);

// The note syncs that ran, as an events script: "<ms> <instrument> <note> <volume>" at the
// note's music time, and "end <ms>" when the end sync ran.
std::string DeliveredEventsScript(const VirtualRecord& record);
