// The composer's clock on Windows: winmm's millisecond timer, the clock the show's frame timing
// is written to.
// clang-format off
#include <windows.h>  // first: mmsystem.h builds on its types
#include <mmsystem.h>
// clang-format on

#include "compose/clock.h"
#include "platform/show_clock.h"

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}

// Win32's timer and timeGetTime cannot be held: the Windows program has no pause.
BOOL WINAPI PauseShowClock(BOOL) {
    return FALSE;
}
