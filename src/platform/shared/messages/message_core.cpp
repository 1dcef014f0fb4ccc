// Window classes, windows, message queues, the quit flag and window timers with Win32's semantics,
// shared by the SDL and the virtual backend; the backend supplies time and input through hooks.
#include "platform/shared/messages/message_core.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct WindowRecord {
    WNDPROC procedure;
    HCURSOR classCursor;
    bool alive;       // created and not yet destroyed
    bool destroying;  // inside DestroyWindow
    bool visible;
};

struct TimerRecord {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    DWORD due;  // clock time of its next message
};

struct ClassRecord {
    std::string name;
    WNDCLASSA windowClass;
};

const MessageCoreHooks* g_hooks = nullptr;
std::vector<ClassRecord> g_classes;
// Handles are 1 + the index of their record; records are never reused within a run, so the
// handle of a destroyed window stays invalid.
std::vector<WindowRecord> g_windows;
std::deque<MSG> g_postedMessages;
std::deque<MSG> g_inputMessages;
std::vector<TimerRecord> g_timers;
bool g_quitPending = false;
int g_quitCode = 0;
HWND g_focusWindow = nullptr;
HWND g_foregroundWindow = nullptr;
HCURSOR g_cursor = nullptr;

DWORD Now() {
    return g_hooks->currentTime();
}

// Signed distance from b to a on the wrapping 32-bit clock.
std::int32_t TimeDiff(DWORD a, DWORD b) {
    return static_cast<std::int32_t>(a - b);
}

WindowRecord* FindWindow(HWND window) {
    const std::uintptr_t handle = reinterpret_cast<std::uintptr_t>(window);
    if (handle == 0 || handle > g_windows.size()) {
        return nullptr;
    }
    return &g_windows[handle - 1];
}

HWND HandleOf(std::size_t index) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(index + 1));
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

UINT TimerInterval(const TimerRecord& timer) {
    if (g_hooks->nextTimerInterval != nullptr) {
        return g_hooks->nextTimerInterval(timer.window, timer.id, timer.elapse);
    }
    return timer.elapse;
}

void RemoveMessagesFor(std::deque<MSG>& queue, HWND window) {
    for (auto it = queue.begin(); it != queue.end();) {
        it = it->hwnd == window ? queue.erase(it) : it + 1;
    }
}

// The earliest due timer, or nullptr; among timers due at the same time the first one set.
TimerRecord* EarliestTimer() {
    TimerRecord* earliest = nullptr;
    for (TimerRecord& timer : g_timers) {
        if (earliest == nullptr || TimeDiff(timer.due, earliest->due) < 0) {
            earliest = &timer;
        }
    }
    return earliest;
}

}  // namespace

void ResetMessageCore(const MessageCoreHooks* hooks) {
    g_hooks = hooks;
    g_classes.clear();
    g_windows.clear();
    g_postedMessages.clear();
    g_inputMessages.clear();
    g_timers.clear();
    g_quitPending = false;
    g_quitCode = 0;
    g_focusWindow = nullptr;
    g_foregroundWindow = nullptr;
    g_cursor = nullptr;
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
    for (const ClassRecord& existing : g_classes) {
        if (existing.name == windowClass->lpszClassName) {
            return 0;  // already registered
        }
    }
    g_classes.push_back({windowClass->lpszClassName, *windowClass});
    return static_cast<ATOM>(0xC000 + g_classes.size() - 1);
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
    const ClassRecord* found = nullptr;
    for (const ClassRecord& record : g_classes) {
        if (className != nullptr && record.name == className) {
            found = &record;
        }
    }
    if (found == nullptr) {
        return nullptr;
    }
    g_windows.push_back(
        {found->windowClass.lpfnWndProc, found->windowClass.hCursor, true, false, false});
    const HWND window = HandleOf(g_windows.size() - 1);
    if (g_hooks->windowCreated != nullptr &&
        !g_hooks->windowCreated(window, exStyle, style, x, y, width, height)) {
        g_windows.back().alive = false;
        return nullptr;
    }
    return window;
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
    record = FindWindow(window);  // the procedure may have created windows
    record->alive = false;
    record->visible = false;
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        it = it->window == window ? g_timers.erase(it) : it + 1;
    }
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

// Window timers only: setting an id again restarts that timer. Returns 1 on success.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    if (!IsWindowAlive(window)) {
        return 0;
    }
    if (g_hooks->timerStarting != nullptr && !g_hooks->timerStarting(window, id, elapse)) {
        return 0;
    }
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        it = it->window == window && it->id == id ? g_timers.erase(it) : it + 1;
    }
    TimerRecord timer{window, id, elapse, timerProc, 0};
    timer.due = Now() + TimerInterval(timer);
    g_timers.push_back(timer);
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
        TimerRecord* timer = EarliestTimer();
        const DWORD now = Now();
        if (timer != nullptr && TimeDiff(now, timer->due) >= 0) {
            *msg = MakeMessage(timer->window, WM_TIMER, timer->id,
                               reinterpret_cast<LPARAM>(timer->procedure));
            const UINT interval = TimerInterval(*timer);
            const DWORD next = timer->due + interval;
            timer->due = TimeDiff(next, now) >= 0 ? next : now + interval;
            return TRUE;
        }
        g_hooks->waitForInput(timer != nullptr, timer != nullptr ? timer->due : 0);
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
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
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
