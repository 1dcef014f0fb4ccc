// The player's keys: the pause holds the show's clock and the channel together, so that on resume
// everything goes on from where it stood; the seek and the volume act on the channel alone; N and
// P go through the playlist.
#include "music/music_keys.h"

#include <cstdio>

#include "compose/scheduler.h"
#include "display/display.h"
#include "music/music.h"
#include "music/playlist.h"
#include "shell/shell.h"

namespace {

constexpr LPARAM kRepeatBit = LPARAM{1} << 30;
constexpr int kSeekMs = 5000;    // Left and Right
constexpr int kVolumeStep = 10;  // + and -, in percent
constexpr WPARAM kKeyNext = 'N';
constexpr WPARAM kKeyPrevious = 'P';

bool g_paused = false;
int g_volume = 100;  // percent of the sound's own level

void SetPaused(bool paused) {
    if (paused == g_paused) {
        return;
    }
    // The clock first: where the platform cannot hold it, nothing pauses.
    if (PauseShowClock(paused ? TRUE : FALSE) == FALSE) {
        return;
    }
    // Music that cannot pause (the page's) keeps the clock going with it.
    const bool music = g_musicChannel != 0;
    if (music && paused && BASS_ChannelPause(g_musicChannel) == FALSE) {
        PauseShowClock(FALSE);
        return;
    }
    if (music && !paused) {
        BASS_ChannelResume(g_musicChannel);
    }
    g_paused = paused;
}

// Back or forward from the position heard; before the start is the start.
void Seek(int milliseconds) {
    const DWORD position = BASS_ChannelGetPosition(g_musicChannel);
    if (position == 0xFFFFFFFFu) {
        return;
    }
    const long long target = static_cast<long long>(position) + milliseconds;
    BASS_ChannelSetPosition(g_musicChannel, target > 0 ? static_cast<DWORD>(target) : 0);
}

void ChangeVolume(int step) {
    const int volume = g_volume + step < 0 ? 0 : (g_volume + step > 100 ? 100 : g_volume + step);
    if (BASS_SetVolume(static_cast<DWORD>(volume)) != FALSE) {
        g_volume = volume;
        std::fprintf(stderr, "%s: volume %d %%\n", kTitle, g_volume);
        std::fflush(stderr);
    }
}

// The next or the previous file of the list; without a list, the next is the end of the show and
// the previous the same file from its start.
void ChangeFile(int step) {
    SetPaused(false);
    if (PlaylistSize() == 0) {
        if (step > 0) {
            g_musicEnded.store(1, std::memory_order_relaxed);
        } else {
            BASS_ChannelSetPosition(g_musicChannel, 0);
        }
        return;
    }
    if (!StartNextMusic(step)) {
        g_musicEnded.store(1, std::memory_order_relaxed);
    }
}

}  // namespace

bool HandleMusicKey(WPARAM key, LPARAM flags) {
    const bool repeat = (flags & kRepeatBit) != 0;
    if (key == VK_SPACE) {
        if (!repeat) {
            SetPaused(!g_paused);
        }
        return true;
    }
    if (g_introActive) {
        return false;  // no music yet
    }
    switch (key) {
        case VK_LEFT:
            Seek(-kSeekMs);
            return true;
        case VK_RIGHT:
            Seek(kSeekMs);
            return true;
        case VK_ADD:
        case VK_OEM_PLUS:
            ChangeVolume(kVolumeStep);
            return true;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            ChangeVolume(-kVolumeStep);
            return true;
        case kKeyNext:
        case kKeyPrevious:
            if (!repeat) {
                ChangeFile(key == kKeyNext ? 1 : -1);
            }
            return true;
        default:
            return false;
    }
}

bool ShowPaused() {
    return g_paused;
}

void ResetMusicKeys() {
    g_paused = false;
    g_volume = 100;
}
