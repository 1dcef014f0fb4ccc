// The audio library's real-time transport, shared by the sound devices of both platforms (SDL's
// audio on Linux, winmm's waveOut on Windows): the channel's sound, its mixer, the stamped note
// queue and the sync thread, under the library's rules (audio/library). A device supplies the
// functions below and pulls its buffers through AudioPull.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/player/module_player.h"

// The decoded frames a stream keeps ahead of the mixer: about 1.5 s, the most that the decoder
// thread (and so the block hook) runs ahead of what is heard. A power of two.
constexpr std::size_t kStreamRingFrames = 65536;

// Defined by the device. BASS_Init opens it, paused; false: there is no device. BASS_Start starts
// it; from then on it pulls its buffers from a thread of its own. BASS_Free closes it, which stops
// the sound at once and returns once no pull runs any more.
bool OpenAudioDevice();
void StartAudioDevice();
void CloseAudioDevice();
// Defined by the device: tells the user of a problem with the music (a file that cannot play, a
// stream that cannot be read to its end), one line without a line end, where the program's
// messages go. Called on the main thread or on the decoder thread.
void ReportAudioProblem(const std::string& line);

// What the line on music that cannot play says after the reason: "the show runs silent", or
// what main() sets before the show (a list of files skips such a file).
void SetUnplayableMusicOutcome(const char* outcome);

// Called by the device for each buffer: fills frames of interleaved 16-bit stereo at 44,100 Hz
// with what the channel plays, and stamps its notes and end with the time at which they will be
// heard: this call's time, plus latencyFrames (what the device still plays before the first frame
// of this buffer), plus their offset in the buffer.
void AudioPull(std::int16_t* stereo, int frames, std::int64_t latencyFrames);

// Set by main() before BASS_Init: every note and the end is synced ms later than it is heard
// (earlier when negative), the user's correction for a display or a sound device that delays on
// its own. A sync never comes before its sound is mixed: a device that is to bring syncs earlier
// keeps that much more in its buffer (AudioVisualOffsetMs tells it).
void SetAudioVisualOffsetMs(int ms);
int AudioVisualOffsetMs();

// A live sound in place of the music (linebeat --listen): the channel is a stream that opens
// whatever the file, plays no sound of its own and never ends; the output device is not opened.
// The source finds the notes in what it hears and hands each to FireLiveNotes as soon as it is
// found; the sync thread runs its syncs at once.
struct LiveSource {
    // BASS_StreamPlay on the main thread: starts listening, on a thread of the source's own.
    void (*start)();
    // BASS_Free on the main thread: stops listening; returns once no FireLiveNotes of it runs.
    void (*stop)();
    // Optional: told on the sync thread of each note just before its sync runs, with its time.
    void (*fired)(const ModuleNoteEvent& note, std::int64_t nowNs);
};

// Makes the channel of every BASS_StreamCreateFile afterwards the source's. Called by main()
// before WinMain.
void UseLiveSource(const LiveSource* source);
// Called by the live source's thread (one thread at a time): the notes' syncs run at once, in
// order. A full queue drops them rather than wait.
void FireLiveNotes(const ModuleNoteEvent* notes, std::size_t count);

// The clock of the stamps and of the sync thread: nanoseconds of the system's monotonic clock
// (CLOCK_MONOTONIC on Linux, the performance counter on Windows).
std::int64_t AudioClockNs();
