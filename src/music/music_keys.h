// The player's keys while the show runs: Space pauses and resumes, Left and Right seek 5 s back
// and forward, + and - change the volume in steps of 10 %, N and P play the next and the previous
// file. None of them draws anything; a run without them is as it always was.
#pragma once

#include "platform/platform.h"

// Called by WindowProc for each WM_KEYDOWN that is not Escape, with the key's lParam (a repeat
// has bit 30 set). True when the key was one of the player's. Space works in the intro as well,
// the others once the music has started.
bool HandleMusicKey(WPARAM key, LPARAM flags);

// Whether Space has paused the show: no frame is drawn meanwhile. The message core's timer sends
// none; Win32's, which cannot be held, sends on and WindowProc lets its messages pass.
bool ShowPaused();

// Back to program start: not paused, the volume at 100 %. Called by a backend before each run.
void ResetMusicKeys();
