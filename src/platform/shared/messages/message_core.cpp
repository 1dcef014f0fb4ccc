// The window class, the window, message queues, the quit flag and the window timer with Win32's
// semantics, shared by the backends; the backend supplies time and input through hooks.
#include "platform/shared/messages/message_core.h"
#include "platform/shared/messages/message_core_testing.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

// The show registers one window class, creates one window and sets one timer on it, with no timer
// procedure; the core holds exactly that. Anything beyond it is a program the core was not
// written for, and ends the process with a message rather than half-working.
struct WindowRecord {
    WNDPROC procedure;
    HCURSOR classCursor;
    bool created;     // CreateWindowExA has made it in this run (alive or not)
    bool alive;       // created and not yet destroyed
    bool destroying;  // inside DestroyWindow
    bool visible;
};

struct TimerRecord {
    bool set;
    UINT_PTR id;
    UINT elapse;
    DWORD due;  // clock time of its next message
};

const MessageCoreHooks* g_hooks = nullptr;
bool g_classRegistered = false;
std::string g_className;
WNDCLASSA g_windowClass{};
// The one window's handle is 1; a destroyed window stays destroyed for the rest of the run.
WindowRecord g_window{};
const HWND kWindowHandle = reinterpret_cast<HWND>(std::uintptr_t{1});
TimerRecord g_timer{};
std::deque<MSG> g_postedMessages;
std::deque<MSG> g_inputMessages;
bool g_quitPending = false;
int g_quitCode = 0;
HWND g_focusWindow = nullptr;
HWND g_foregroundWindow = nullptr;
HCURSOR g_cursor = nullptr;
// The show's pause: the backend's clock less the holds is the core's time.
bool g_clockHeld = false;
DWORD g_heldSince = 0;           // the backend's time when the current hold began
std::uint64_t g_heldBefore = 0;  // milliseconds of the holds that have ended

[[noreturn]] void Unsupported(const char* what) {
    std::fprintf(stderr, "linebeat: the window and message core does not support %s\n", what);
    std::abort();
}

std::uint64_t HeldMilliseconds() {
    const DWORD backendNow = g_hooks->currentTime();
    return g_heldBefore + (g_clockHeld ? static_cast<DWORD>(backendNow - g_heldSince) : 0);
}

DWORD Now() {
    return g_hooks->currentTime() - static_cast<DWORD>(HeldMilliseconds());
}

// Signed distance from b to a on the wrapping 32-bit clock.
std::int32_t TimeDiff(DWORD a, DWORD b) {
    return static_cast<std::int32_t>(a - b);
}

WindowRecord* FindWindow(HWND window) {
    return window == kWindowHandle && g_window.created ? &g_window : nullptr;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = Now();
    return msg;
}

UINT TimerInterval() {
    if (g_hooks->nextTimerInterval != nullptr) {
        return g_hooks->nextTimerInterval(kWindowHandle, g_timer.id, g_timer.elapse);
    }
    return g_timer.elapse;
}

void RemoveMessagesFor(std::deque<MSG>& queue, HWND window) {
    for (auto it = queue.begin(); it != queue.end();) {
        it = it->hwnd == window ? queue.erase(it) : it + 1;
    }
}

}  // namespace

void ResetMessageCore(const MessageCoreHooks* hooks) {
    g_hooks = hooks;
    g_classRegistered = false;
    g_className.clear();
    g_windowClass = WNDCLASSA{};
    g_window = WindowRecord{};
    g_timer = TimerRecord{};
    g_postedMessages.clear();
    g_inputMessages.clear();
    g_quitPending = false;
    g_quitCode = 0;
    g_focusWindow = nullptr;
    g_foregroundWindow = nullptr;
    g_cursor = nullptr;
    g_clockHeld = false;
    g_heldSince = 0;
    g_heldBefore = 0;
}

BOOL WINAPI PauseShowClock(BOOL held) {
    const bool hold = held != FALSE;
    if (hold != g_clockHeld) {
        if (hold) {
            g_heldSince = g_hooks->currentTime();
        } else {
            g_heldBefore += static_cast<DWORD>(g_hooks->currentTime() - g_heldSince);
        }
        g_clockHeld = hold;
    }
    return TRUE;
}

DWORD MessageCoreTime() {
    return Now();
}

std::uint64_t MessageClockHeldMilliseconds() {
    return HeldMilliseconds();
}

bool QueueInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        window = g_focusWindow;
    }
    if (!IsWindowAlive(window)) {
        return false;
    }
    g_inputMessages.push_back(MakeMessage(window, message, wParam, lParam));
    return true;
}

LRESULT SendMessageToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || !record->alive) {
        return 0;
    }
    return record->procedure(window, message, wParam, lParam);
}

bool IsWindowAlive(HWND window) {
    const WindowRecord* record = FindWindow(window);
    return record != nullptr && record->alive;
}

HWND FocusWindow() {
    return g_focusWindow;
}

HCURSOR CurrentCursor() {
    return g_cursor;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        return 0;
    }
    if (g_classRegistered) {
        if (g_className == windowClass->lpszClassName) {
            return 0;  // already registered
        }
        Unsupported("a second window class");
    }
    g_classRegistered = true;
    g_className = windowClass->lpszClassName;
    g_windowClass = *windowClass;
    return 0xC000;
}

// Cursors and stock objects are tokens: the show only hands them back to the platform.
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(cursorName));
}

HGDIOBJ WINAPI GetStockObject(int object) {
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x100 + object));
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    if (!g_classRegistered || className == nullptr || g_className != className) {
        return nullptr;
    }
    if (g_window.created) {
        Unsupported("a second window");
    }
    g_window = {g_windowClass.lpfnWndProc, g_windowClass.hCursor, true, true, false, false};
    if (g_hooks->windowCreated != nullptr &&
        !g_hooks->windowCreated(kWindowHandle, exStyle, style, x, y, width, height)) {
        g_window.alive = false;
        return nullptr;
    }
    return kWindowHandle;
}

// Shows or hides the window; every command except the no-activate ones makes it the foreground
// window. Returns whether it was visible before.
BOOL WINAPI ShowWindow(HWND window, int showCommand) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr || !record->alive) {
        return FALSE;
    }
    const bool wasVisible = record->visible;
    constexpr int kHide = 0, kShowNoActivate = 4, kShowMinNoActive = 7, kShowNa = 8;
    record->visible = showCommand != kHide;
    if (showCommand != kHide && showCommand != kShowNoActivate && showCommand != kShowMinNoActive &&
        showCommand != kShowNa) {
        g_foregroundWindow = window;
    }
    if (g_hooks->windowShown != nullptr) {
        g_hooks->windowShown(window, showCommand);
    }
    return wasVisible ? TRUE : FALSE;
}

// Nothing is painted by the platform: the show draws through its display surfaces.
BOOL WINAPI UpdateWindow(HWND window) {
    return IsWindowAlive(window) ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND window) {
    if (window != nullptr && !IsWindowAlive(window)) {
        return nullptr;
    }
    const HWND previous = g_focusWindow;
    g_focusWindow = window;
    return previous;
}

HWND WINAPI GetForegroundWindow() {
    return g_foregroundWindow;
}

// Sends WM_DESTROY at once, then stops the window's timers, drops its queued messages and takes
// focus and foreground away from it.
BOOL WINAPI DestroyWindow(HWND window) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr || !record->alive || record->destroying) {
        return FALSE;
    }
    record->destroying = true;
    record->procedure(window, WM_DESTROY, 0, 0);
    record->alive = false;
    record->visible = false;
    g_timer.set = false;
    RemoveMessagesFor(g_postedMessages, window);
    RemoveMessagesFor(g_inputMessages, window);
    if (g_focusWindow == window) {
        g_focusWindow = nullptr;
    }
    if (g_foregroundWindow == window) {
        g_foregroundWindow = nullptr;
    }
    if (g_hooks->windowDestroyed != nullptr) {
        g_hooks->windowDestroyed(window);
    }
    return TRUE;
}

// One window timer, whose messages go to the window procedure: setting its id again restarts it.
// Returns 1 on success.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    if (timerProc != nullptr) {
        Unsupported("timer procedures");
    }
    if (!IsWindowAlive(window)) {
        return 0;
    }
    if (g_timer.set && g_timer.id != id) {
        Unsupported("a second timer");
    }
    if (g_hooks->timerStarting != nullptr && !g_hooks->timerStarting(window, id, elapse)) {
        return 0;
    }
    g_timer = {true, id, elapse, 0};
    g_timer.due = Now() + TimerInterval();
    return 1;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    const HCURSOR previous = g_cursor;
    g_cursor = cursor;
    if (g_hooks->cursorChanged != nullptr) {
        g_hooks->cursorChanged(cursor);
    }
    return previous;
}

// Message filters are not supported: every message of the thread is retrieved.
BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    for (;;) {
        g_hooks->pollInput();
        if (!g_postedMessages.empty()) {
            *msg = g_postedMessages.front();
            g_postedMessages.pop_front();
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (!g_inputMessages.empty()) {
            *msg = g_inputMessages.front();
            g_inputMessages.pop_front();
            return TRUE;
        }
        if (g_quitPending) {
            g_quitPending = false;
            *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0);
            return FALSE;
        }
        const DWORD now = Now();
        const bool timerRuns = g_timer.set && !g_clockHeld;
        if (timerRuns && TimeDiff(now, g_timer.due) >= 0) {
            *msg = MakeMessage(kWindowHandle, WM_TIMER, g_timer.id, 0);
            const UINT interval = TimerInterval();
            const DWORD next = g_timer.due + interval;
            g_timer.due = TimeDiff(next, now) >= 0 ? next : now + interval;
            return TRUE;
        }
        // The backend waits on its own clock, ahead of the core's by the holds.
        g_hooks->waitForInput(timerRuns,
                              timerRuns ? g_timer.due + static_cast<DWORD>(HeldMilliseconds()) : 0);
    }
}

// The show reads no character messages, so none are made; key messages count as translated.
BOOL WINAPI TranslateMessage(const MSG* msg) {
    return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN ||
                   msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP
               ? TRUE
               : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    return SendMessageToWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A null window posts a thread message; a window that is gone takes nothing.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && !IsWindowAlive(window)) {
        return FALSE;
    }
    g_postedMessages.push_back(MakeMessage(window, message, wParam, lParam));
    return TRUE;
}

// Sets the quit flag; GetMessageA returns the quit message once posted and input messages are
// handled.
void WINAPI PostQuitMessage(int exitCode) {
    g_quitPending = true;
    g_quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessageToWindow(window, WM_CLOSE, 0, 0);
            }
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_SETCURSOR: {
            const WindowRecord* record = FindWindow(window);
            if (record != nullptr && record->classCursor != nullptr) {
                SetCursor(record->classCursor);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return 0;
    }
}
