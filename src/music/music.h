// Music synchronisation: the start-up of the music through the audio library, and the two sync
// callbacks that arm effect slots from instrument notes and signal the music's end.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// The music file, relative to the working directory: a tracker module, or a sampled stream.
constexpr char kMusicFile[] = "vomak.xm";

// The file that StartMusic opens: kMusicFile, unless main() named another before WinMain (the
// FILE of the command line).
extern const char* g_musicFile;

// Set to 1 by OnMusicEnd on the audio thread; read by WinMain's show loop after each message.
extern std::atomic<std::uint8_t> g_musicEnded;

// What plays: the stream handle when the file opened as a stream, else the module handle (0 when
// neither opened). Kept for the whole show.
extern DWORD g_musicChannel;

// Called once by WinMain when the intro has ended: initialises the library (FatalExit when it
// cannot), opens the music (g_musicFile, or the first file of the playlist that plays), registers
// the syncs and starts playback from the beginning.
void StartMusic();

// Called by WinMain's show loop when the music has ended (step 1): plays the playlist's next file
// that can play, from its beginning, as StartMusic does. False when there is none (the list is
// done, or none of its files plays): the show ends as the music has.
bool StartNextMusic(int step);

// Sync callbacks, called on the audio library's thread.
void CALLBACK OnMusicEnd(HSYNC sync, DWORD channel, DWORD data, DWORD user);
// A note of instrument user: data holds the note in its low and the volume in its high 16 bits.
void CALLBACK OnInstrument(HSYNC sync, DWORD channel, DWORD data, DWORD user);
