// Our own call beside the platform's: the show's pause, which holds the clock the show reads and
// its frame timer. Defined by the window and message core on Linux and the page, and by the
// Windows program's clock, whose real Win32 timer goes on while the show draws nothing.
#pragma once

#if !defined(_WIN32) || defined(LINEBEAT_OWN_PLATFORM)
#include "platform/win32_api.h"
#endif

// held TRUE: from now on the show's clock stands still and the frame timer sends nothing (on
// Windows it sends on, unheeded); FALSE: both go on from where they stood, later by the pause's
// length. FALSE when the platform cannot pause.
BOOL WINAPI PauseShowClock(BOOL held);
