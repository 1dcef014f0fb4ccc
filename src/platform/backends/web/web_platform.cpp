// The web backend's time, input, message boxes and exit: the page's clock or a virtual one, the
// page's keys or scripted ones, and the waits of the message loop, which sleep through Asyncify.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "compose/clock.h"
#include "platform/backends/web/web_backend.h"
#include "platform/shared/messages/message_core.h"

namespace {

constexpr LPARAM kAltDownBit = LPARAM{1} << 29;
constexpr LPARAM kRepeatBit = LPARAM{1} << 30;
constexpr double kLongestWaitMs = 100;  // a wait with nothing due still feeds the sound
// A page's timers come late by a few milliseconds; the wait for a sync ends this much before it,
// and the loop then yields to the page turn by turn until the sync is due.
constexpr double kSyncLeadMs = 5;
constexpr int kVirtualWaitsPerYield = 200;  // virtual time: the page gets a turn this often

WebRunConfig g_config;
std::deque<WebKey> g_pageKeys;      // real time: keys seen by the page, not yet queued
std::size_t g_nextScriptedKey = 0;  // virtual time: first scripted key not yet delivered
std::uint64_t g_virtualNow = 0;     // virtual milliseconds since program start
std::uint64_t g_timerMessages = 0;  // virtual time: timer intervals handed out so far
int g_waitsSinceYield = 0;
bool g_runStopped = false;

// clang-format off
// Sleeps until the time has passed or the page wakes the loop (a key), whichever comes first. A
// time of 0 or less only yields to the page for one turn of its event loop: a message to itself,
// which, unlike a timer of the page, is not held back to at least 4 ms.
EM_ASYNC_JS(void, WebSleep, (double milliseconds), {
    await new Promise(resolve => {
        let timer = null;
        const done = () => {
            if (timer !== null) clearTimeout(timer);
            Module.linebeatWake = null;
            resolve();
        };
        Module.linebeatWake = done;
        if (milliseconds > 0) {
            timer = setTimeout(done, milliseconds);
        } else {
            if (!Module.linebeatYield) Module.linebeatYield = new MessageChannel();
            Module.linebeatYield.port1.onmessage = done;
            Module.linebeatYield.port2.postMessage(0);
        }
    });
});

EM_JS(void, WebWakeLoop, (), {
    if (Module.linebeatWake) Module.linebeatWake();
});

EM_JS(void, WebShowMessage, (const char* caption, const char* text), {
    if (Module.linebeatShowMessage) Module.linebeatShowMessage(UTF8ToString(caption), UTF8ToString(text));
});

EM_JS(void, WebReportLineJs, (const char* line), {
    if (Module.linebeatLine) Module.linebeatLine(UTF8ToString(line));
});

EM_JS(void, WebReportExit, (int code), {
    if (Module.linebeatExit) Module.linebeatExit(code);
});
// clang-format on

DWORD CurrentTime() {
    if (g_config.virtualTime) {
        return static_cast<DWORD>(g_virtualNow);
    }
    return static_cast<DWORD>(static_cast<std::uint64_t>(emscripten_get_now()));
}

void PollInput() {
    WebAudioPoll();
    if (g_config.virtualTime) {
        while (g_nextScriptedKey < g_config.keys.size() &&
               g_config.keys[g_nextScriptedKey].time <= g_virtualNow) {
            const WebKey& key = g_config.keys[g_nextScriptedKey++];
            QueueInputMessage(nullptr, key.message, key.wParam, key.lParam);
        }
        return;
    }
    while (!g_pageKeys.empty()) {
        const WebKey key = g_pageKeys.front();
        g_pageKeys.pop_front();
        QueueInputMessage(nullptr, key.message, key.wParam, key.lParam);
    }
}

// Virtual time: moves the clock to the next key or to the deadline, whichever comes first. A run
// that nothing can end any more is stopped rather than left hanging.
void WaitVirtual(bool hasDeadline, DWORD deadline) {
    const bool keyLeft = g_nextScriptedKey < g_config.keys.size();
    if ((!keyLeft && !hasDeadline) ||
        (!keyLeft && g_config.frameLimit == 0 && !WebAudioMusicCanEnd())) {
        WebReportLine("error the show would never end: no key, frame limit or music end is left");
        WebStopRun();
        return;
    }
    std::uint64_t target = g_virtualNow;
    if (hasDeadline) {
        const std::int32_t ahead = static_cast<std::int32_t>(deadline - CurrentTime());
        target = g_virtualNow + static_cast<std::uint64_t>(std::max(ahead, 0));
    }
    if (keyLeft && (!hasDeadline || g_config.keys[g_nextScriptedKey].time < target)) {
        target = std::max<std::uint64_t>(g_config.keys[g_nextScriptedKey].time, g_virtualNow);
    }
    g_virtualNow = target;
    if (++g_waitsSinceYield >= kVirtualWaitsPerYield) {
        g_waitsSinceYield = 0;
        emscripten_sleep(0);
    }
}

// Real time: sleeps until the next timer message or the next sync is due, or a key comes.
void WaitForInput(bool hasDeadline, DWORD deadline) {
    if (g_config.virtualTime) {
        WaitVirtual(hasDeadline, deadline);
        return;
    }
    if (!g_pageKeys.empty()) {
        return;
    }
    double waitMs = kLongestWaitMs;
    if (hasDeadline) {
        waitMs = std::min<double>(waitMs, static_cast<std::int32_t>(deadline - CurrentTime()));
    }
    const double syncDue = WebAudioNextDueMs();
    if (syncDue >= 0) {
        const double untilSync = syncDue - emscripten_get_now();
        if (untilSync <= kSyncLeadMs) {
            WebSleep(0);
            return;
        }
        waitMs = std::min(waitMs, untilSync - kSyncLeadMs);
    }
    if (waitMs > 0) {
        WebSleep(waitMs);
    }
}

UINT NextTimerInterval(HWND, UINT_PTR, UINT elapse) {
    if (!g_config.virtualTime || g_config.frameIntervals.empty()) {
        return elapse;
    }
    const std::size_t count = g_config.frameIntervals.size();
    return g_config.frameIntervals[g_timerMessages++ % count];
}

const MessageCoreHooks kWebHooks = {
    CurrentTime, PollInput, WaitForInput, NextTimerInterval, nullptr,
    nullptr,     nullptr,   nullptr,      nullptr,
};

}  // namespace

HINSTANCE WebStartup(const WebRunConfig& config) {
    g_config = config;
    std::stable_sort(g_config.keys.begin(), g_config.keys.end(),
                     [](const WebKey& a, const WebKey& b) { return a.time < b.time; });
    g_pageKeys.clear();
    g_nextScriptedKey = 0;
    g_virtualNow = 0;
    g_timerMessages = 0;
    g_waitsSinceYield = 0;
    g_runStopped = false;
    ResetMessageCore(&kWebHooks);
    static int instance;
    return reinterpret_cast<HINSTANCE>(&instance);
}

const WebRunConfig& WebConfig() {
    return g_config;
}

// The DOM's key codes are the Win32 virtual-key codes for the keys the show reads (Escape 27,
// Alt 18, F10 121) and for letters, digits and the function keys.
void WebQueueKey(std::uint32_t keyCode, bool altHeld, bool repeat) {
    const WPARAM virtualKey = keyCode;
    const bool system = virtualKey == VK_MENU || virtualKey == VK_F10 || altHeld;
    LPARAM lParam = 1;
    if (altHeld) {
        lParam |= kAltDownBit;
    }
    if (repeat) {
        lParam |= kRepeatBit;
    }
    g_pageKeys.push_back({0, system ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, lParam});
    WebWakeLoop();
}

std::uint64_t WebVirtualNow() {
    return g_virtualNow;
}

// The show is asked to end as a quit message does; its loops then run out without a frame more.
void WebStopRun() {
    g_runStopped = true;
    PostQuitMessage(0);
}

bool WebRunStopped() {
    return g_runStopped;
}

void WebReportLine(const std::string& line) {
    WebReportLineJs(line.c_str());
}

// The page is the screen: the pixel sizes of a 640 x 480 display.
int WINAPI GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) {
        return 640;
    }
    if (index == SM_CYSCREEN) {
        return 480;
    }
    return 0;
}

// A page cannot move the pointer; the hidden pointer is the canvas's style.
BOOL WINAPI SetCursorPos(int, int) {
    return TRUE;
}

// The page shows the message over the canvas; the show goes on at once, as after a click on OK.
int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    const char* message = text != nullptr ? text : "";
    const char* title = caption != nullptr ? caption : "";
    std::fprintf(stderr, "%s: %s\n", title, message);
    WebShowMessage(title, message);
    return 1;
}

// A page has no process to end: the run ends here, the page is told its code, and the wasm
// instance is stopped for good (the page starts a new one for the next run).
[[noreturn]] void WINAPI ExitProcess(UINT exitCode) {
    WebReportExit(static_cast<int>(exitCode));
    emscripten_force_exit(static_cast<int>(exitCode));
    __builtin_unreachable();
}

// The show's clock: the page's less the show's pauses.
DWORD WINAPI timeGetTime() {
    return CurrentTime() - static_cast<DWORD>(MessageClockHeldMilliseconds());
}

std::uint32_t ClockMilliseconds() {
    const DWORD now = timeGetTime();
    WebNoteClockRead(now);
    return now;
}
