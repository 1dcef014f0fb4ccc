// The composer's clock on Windows: winmm's millisecond timer, the clock the show's frame timing
// is written to, less the show's pauses. Win32's frame timer cannot be held; the show draws no
// frame while paused (ShowPaused, music_keys.h), so the timer's messages then go unheeded.
// clang-format off
#include <windows.h>  // first: mmsystem.h builds on its types
#include <mmsystem.h>
// clang-format on

#include "compose/clock.h"
#include "platform/show_clock.h"

namespace {

// Main thread only, as the clock's reads and the pause are.
bool g_held = false;
DWORD g_heldSince = 0;   // timeGetTime when the pause began
DWORD g_heldBefore = 0;  // milliseconds of the pauses before it

DWORD HeldMilliseconds(DWORD now) {
    return g_heldBefore + (g_held ? now - g_heldSince : 0);
}

}  // namespace

std::uint32_t ClockMilliseconds() {
    const DWORD now = timeGetTime();
    return now - HeldMilliseconds(now);
}

BOOL WINAPI PauseShowClock(BOOL held) {
    const bool hold = held != FALSE;
    if (hold != g_held) {
        const DWORD now = timeGetTime();
        if (hold) {
            g_heldSince = now;
        } else {
            g_heldBefore += now - g_heldSince;
        }
        g_held = hold;
    }
    return TRUE;
}
