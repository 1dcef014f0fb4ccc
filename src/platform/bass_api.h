// The audio-library interface that the music start-up calls: initialisation, opening the music as
// a stream or a module, sync callbacks, playback and release. Served by our own audio layer on
// each backend (module playback on libxmp, streams on libsndfile).
#pragma once

#if !defined(_WIN32) || defined(LINEBEAT_OWN_PLATFORM)
#include "platform/win32_api.h"
#else
#include <windows.h>
#endif

typedef DWORD HSTREAM;
typedef DWORD HMUSIC;
typedef DWORD HSYNC;

// Called on a thread of the audio layer when the synced event is heard.
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, DWORD user);

// Sync types.
constexpr DWORD BASS_SYNC_MUSICINST = 1;  // param: instrument (low word), note or 0xFFFF (high)
constexpr DWORD BASS_SYNC_END = 2;        // the end of the music

// Opens the output device (paused); 0 when there is none.
BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND window);
// A stream handle for a file that the layer can play as sampled sound, else 0.
HSTREAM WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length,
                                     DWORD flags);
// A module handle for a tracker module, else 0.
HMUSIC WINAPI BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length,
                             DWORD flags);
HSYNC WINAPI BASS_ChannelSetSync(DWORD channel, DWORD type, DWORD param, SYNCPROC* proc,
                                 DWORD user);
BOOL WINAPI BASS_Start();
BOOL WINAPI BASS_StreamPlay(HSTREAM stream, BOOL flush, DWORD flags);
BOOL WINAPI BASS_MusicPlayEx(HMUSIC module, DWORD position, int flags, BOOL reset);
// The player's controls, our own beside the library's calls. The channel pauses (the sound stops
// and the music stands where it was, no sync runs) and resumes; its position is the music heard,
// in milliseconds from its start, and a new position plays on from there (before the start: from
// the start; past the end: the end); the volume of all the sound is 0 to 100 %. FALSE (and
// 0xFFFFFFFF for the position) when the channel is not playing or the backend has no such
// control.
BOOL WINAPI BASS_ChannelPause(DWORD handle);
BOOL WINAPI BASS_ChannelResume(DWORD handle);
DWORD WINAPI BASS_ChannelGetPosition(DWORD handle);
BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, DWORD milliseconds);
BOOL WINAPI BASS_SetVolume(DWORD volume);

// Stops the sound, stops and joins the layer's threads and frees everything. Harmless before
// BASS_Init and when repeated; after it returns no sync callback runs.
BOOL WINAPI BASS_Free();
