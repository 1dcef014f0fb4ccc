// linebeat.exe: the show on Windows. Its entry is WinMain itself (src/shell), called by the C
// runtime's start-up; this file gives the composer its clock.
// clang-format off
#include <windows.h>  // first: mmsystem.h builds on its types
#include <mmsystem.h>
// clang-format on

#include "compose/clock.h"

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}
