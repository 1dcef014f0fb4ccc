// The backend-independent window and message core: the window class, the window and its window
// procedure, posted and input messages, the quit message and the window timer, with the Win32
// semantics the show relies on. It defines RegisterClassA, LoadCursorA, GetStockObject,
// CreateWindowExA, ShowWindow, UpdateWindow, SetFocus, GetForegroundWindow, DestroyWindow,
// SetTimer, SetCursor, GetMessageA, TranslateMessage, DispatchMessageA, PostMessageA,
// PostQuitMessage and DefWindowProcA; a backend defines the rest of the platform calls.
//
// It holds what the show uses: one window class, one window per run and one timer on it, whose
// messages go to the window procedure. A second class, a second window, a second timer id or a
// timer procedure end the process with a message on stderr.
//
// Hook interface. A backend hands the core a MessageCoreHooks table before the show starts:
// - currentTime: the backend's millisecond clock (timeGetTime), 32-bit and wrapping. Required.
// - pollInput: queue, through QueueInputMessage, every input event that is due by now, without
//   waiting. Called at the start of every retrieval in GetMessageA. Required.
// - waitForInput: block until an input event may be due or, when hasDeadline, until the clock
//   reaches deadline (the next timer message), whichever comes first; it may return early. The
//   core then polls again. Without a deadline no timer runs, and only input can wake the loop.
//   Required.
// - nextTimerInterval: milliseconds from one message of a window timer to its next, asked when
//   the timer is set and after each of its messages; null means the timer's elapse.
// - windowCreated / windowShown / windowDestroyed: the backend's own window behind a core window;
//   windowCreated returning FALSE makes CreateWindowExA fail. Each may be null.
// - timerStarting: returning FALSE makes SetTimer fail. May be null.
// - cursorChanged: SetCursor's new cursor (null: the pointer is hidden). May be null.
//
// The show's clock, and its pause (PauseShowClock, show_clock.h): the core's time is the backend's
// less every pause so far, and stands still during a pause, in which no timer message comes. The
// backend's timeGetTime returns MessageCoreTime; its hooks keep its own clock (the deadline given
// to waitForInput is on it).
//
// Message order in GetMessageA: posted messages first, then input messages, then the quit
// message, then timer messages. A timer message is made only when its timer is due and nothing
// else is waiting, so at most one message of a timer is ever pending and they never pile up.
// A late timer keeps its cadence when it can and otherwise restarts from the current time.
// Everything runs on the main thread; none of these functions is thread-safe.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct MessageCoreHooks {
    DWORD (*currentTime)();
    void (*pollInput)();
    void (*waitForInput)(bool hasDeadline, DWORD deadline);
    UINT (*nextTimerInterval)(HWND window, UINT_PTR id, UINT elapse);
    BOOL(*windowCreated)
    (HWND window, DWORD exStyle, DWORD style, int x, int y, int width, int height);
    void (*windowShown)(HWND window, int showCommand);
    void (*windowDestroyed)(HWND window);
    BOOL (*timerStarting)(HWND window, UINT_PTR id, UINT elapse);
    void (*cursorChanged)(HCURSOR cursor);
};

// Forgets every class, window, message, timer and the quit flag, and installs the backend's
// hooks (the table must outlive the run). Called by a backend before WinMain, and again before
// another run in the same process.
void ResetMessageCore(const MessageCoreHooks* hooks);

// Queues an input message (a key, a system command from the window manager) for the given
// window, or for the focus window when window is null. Called by a backend from its pollInput
// or waitForInput hook. Returns false, dropping the message, when there is no such window.
bool QueueInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls a window's procedure at once, as Win32's SendMessage does; 0 for a window that is gone.
LRESULT SendMessageToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True while the window exists (from creation until DestroyWindow has sent WM_DESTROY).
bool IsWindowAlive(HWND window);

// The window that receives key input (SetFocus), or null.
HWND FocusWindow();

// The backend's clock less the pauses: what timeGetTime returns. Stands still during a pause.
DWORD MessageCoreTime();

// How many milliseconds the show has been paused in all, the pause going on counted to now; for a
// backend whose own clock is wider than 32 bits.
std::uint64_t MessageClockHeldMilliseconds();
