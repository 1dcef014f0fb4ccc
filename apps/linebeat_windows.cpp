// linebeat.exe: the show on Windows. Its entry is WinMain itself (src/shell), called by the C
// runtime's start-up; this file gives the composer its clock.
#include <windows.h>
#include <mmsystem.h>

#include "compose/clock.h"

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}
