// The audio-library calls on the SDL backend while it has no sound output: no device opens, so
// BASS_Init fails (the show then says it cannot initialise the device) and nothing else plays.
#include "platform/bass_api.h"

BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND) {
    return FALSE;
}

HSTREAM WINAPI BASS_StreamCreateFile(BOOL, const void*, DWORD, DWORD, DWORD) {
    return 0;
}

HMUSIC WINAPI BASS_MusicLoad(BOOL, const void*, DWORD, DWORD, DWORD) {
    return 0;
}

HSYNC WINAPI BASS_ChannelSetSync(DWORD, DWORD, DWORD, SYNCPROC*, DWORD) {
    return 0;
}

BOOL WINAPI BASS_Start() {
    return FALSE;
}

BOOL WINAPI BASS_StreamPlay(HSTREAM, BOOL, DWORD) {
    return FALSE;
}

BOOL WINAPI BASS_MusicPlayEx(HMUSIC, DWORD, int, BOOL) {
    return FALSE;
}

// Nothing to stop or free; harmless at any time, as the show expects.
BOOL WINAPI BASS_Free() {
    return TRUE;
}
