// The virtual clock, scripted input and timer messages, message boxes and process exit, and the
// runner that plays the show once on them.
#include "platform/backends/virtual/virtual_platform.h"

#include <algorithm>
#include <cstdio>

#include "compose/canvas.h"
#include "compose/clock.h"
#include "compose/scheduler.h"
#include "display/display.h"
#include "music/music.h"
#include "music/music_keys.h"
#include "platform/backends/virtual/virtual_internal.h"
#include "platform/shared/messages/key_names.h"
#include "platform/shared/messages/message_core.h"
#include "raster/random.h"
#include "shell/shell.h"

namespace {

// The screen's size before the mode change, as GetSystemMetrics reports it.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

const VirtualConfig kDefaultConfig;
std::uint64_t g_now = 0;            // virtual milliseconds since program start
std::vector<VirtualInput> g_input;  // the run's input, by time
std::size_t g_nextInput = 0;        // first input not yet delivered
std::uint64_t g_timerMessages = 0;  // timer intervals handed out so far
std::uint64_t g_lastTimerDue = 0;   // due time of the last interval handed out
bool g_stopRequested = false;       // StopVirtualRun was called in this run

}  // namespace

const VirtualConfig* g_virtualConfig = &kDefaultConfig;
VirtualRecord g_virtualRecord;

// The show's clock: the virtual clock less the pauses.
std::uint64_t VirtualNow() {
    return g_now - MessageClockHeldMilliseconds();
}

bool MakeKeyInput(DWORD time, const std::string& name, VirtualInput* input) {
    NamedKey key;
    if (!KeyByName(name, &key)) {
        return false;
    }
    *input = {time, key.message, key.wParam, key.lParam};
    return true;
}

namespace {

DWORD CurrentTime() {
    return static_cast<DWORD>(g_now);
}

void PollInput() {
    FireDueSyncs(VirtualNow());
    while (g_nextInput < g_input.size() && g_input[g_nextInput].time <= g_now) {
        const VirtualInput& input = g_input[g_nextInput++];
        QueueInputMessage(nullptr, input.message, input.wParam, input.lParam);
    }
}

// Moves the clock to the next input or to the deadline, whichever comes first.
void WaitForInput(bool hasDeadline, DWORD deadline) {
    const bool inputLeft = g_nextInput < g_input.size();
    if (!inputLeft && !hasDeadline) {
        throw VirtualRunError(
            "the show waits for a message, but no timer runs and no input is left");
    }
    if (!inputLeft && g_virtualConfig->frameLimit == 0 && g_virtualConfig->stopTime == 0 &&
        !VirtualMusicCanEnd()) {
        throw VirtualRunError(
            "the show would never end: the music has no end, and no key or frame limit is left "
            "to end it");
    }
    std::uint64_t target = g_now;
    if (hasDeadline) {
        const std::int32_t ahead = static_cast<std::int32_t>(deadline - CurrentTime());
        target = g_now + static_cast<std::uint64_t>(std::max(ahead, 0));
    }
    if (inputLeft && (!hasDeadline || g_input[g_nextInput].time < target)) {
        target = std::max<std::uint64_t>(g_input[g_nextInput].time, g_now);
    }
    g_now = target;
}

// d_k of timer message k: the interval list in turn, or the steps of floor(k * 1000 / fps).
UINT NextTimerInterval(HWND, UINT_PTR, UINT) {
    const VirtualConfig& config = *g_virtualConfig;
    g_timerMessages += 1;
    if (config.framesPerSecond != 0) {
        const std::uint64_t due = g_timerMessages * 1000 / config.framesPerSecond;
        const std::uint64_t interval = due - g_lastTimerDue;
        g_lastTimerDue = due;
        return static_cast<UINT>(interval);
    }
    const std::size_t count = config.frameIntervals.size();
    return count == 0 ? 10 : config.frameIntervals[(g_timerMessages - 1) % count];
}

BOOL WindowCreated(HWND window, DWORD exStyle, DWORD style, int x, int y, int width, int height) {
    char line[160];
    std::snprintf(line, sizeof line, "CreateWindowExA(0x%X, 0x%X, %d, %d, %d, %d) -> %s",
                  static_cast<unsigned>(exStyle), static_cast<unsigned>(style), x, y, width, height,
                  g_virtualConfig->failCreateWindow ? "failed" : "window");
    g_virtualRecord.calls.push_back(line);
    (void)window;
    return g_virtualConfig->failCreateWindow ? FALSE : TRUE;
}

void WindowShown(HWND window, int showCommand) {
    g_virtualRecord.calls.push_back("ShowWindow(" +
                                    std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                                    ", " + std::to_string(showCommand) + ")");
}

void WindowDestroyed(HWND window) {
    g_virtualRecord.calls.push_back("DestroyWindow(" +
                                    std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ")");
}

BOOL TimerStarting(HWND, UINT_PTR id, UINT elapse) {
    g_virtualRecord.calls.push_back("SetTimer(" + std::to_string(id) + ", " +
                                    std::to_string(elapse) + ")" +
                                    (g_virtualConfig->failSetTimer ? " -> failed" : ""));
    return g_virtualConfig->failSetTimer ? FALSE : TRUE;
}

void CursorChanged(HCURSOR cursor) {
    g_virtualRecord.calls.push_back(cursor == nullptr ? "SetCursor(hidden)" : "SetCursor(shown)");
}

const MessageCoreHooks kVirtualHooks = {
    CurrentTime, PollInput,       WaitForInput,  NextTimerInterval, WindowCreated,
    WindowShown, WindowDestroyed, TimerStarting, CursorChanged,
};

// Program-start values of everything the show and the composer keep at module level.
void ResetShowState() {
    g_mainWindow = nullptr;
    g_directDraw = nullptr;
    g_primarySurface = nullptr;
    g_backSurface = nullptr;
    g_pixelKind = kPixelKind32;
    g_backBufferPitch = 0;
    g_musicEnded.store(0, std::memory_order_relaxed);
    g_musicChannel = 0;
    g_skipIntro = false;
    ResetMusicKeys();
    ResetComposer();
}

}  // namespace

int WINAPI GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) {
        return kScreenWidth;
    }
    if (index == SM_CYSCREEN) {
        return kScreenHeight;
    }
    return 0;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    g_virtualRecord.calls.push_back("SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) +
                                    ")");
    return TRUE;
}

// A box is closed by its user at once: no virtual time passes while it is shown.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::string textString = text != nullptr ? text : "";
    const std::string captionString = caption != nullptr ? caption : "";
    g_virtualRecord.messageBoxes.push_back(
        {owner, textString, captionString, type, !VirtualDisplayAlive(), IsWindowAlive(owner)});
    g_virtualRecord.calls.push_back("MessageBoxA(" + textString + ")");
    if (g_virtualConfig->messageBoxesToStderr) {
        std::fprintf(stderr, "%s: %s\n", captionString.c_str(), textString.c_str());
    }
    return 1;  // OK
}

// Ends the run, not the process that runs it.
void WINAPI ExitProcess(UINT exitCode) {
    g_virtualRecord.calls.push_back("ExitProcess(" + std::to_string(exitCode) + ")");
    throw VirtualProcessExit{static_cast<int>(exitCode)};
}

DWORD WINAPI timeGetTime() {
    return static_cast<DWORD>(VirtualNow());
}

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}

const VirtualRecord& VirtualRecordOfRun() {
    return g_virtualRecord;
}

void ResetVirtualPlatform(const VirtualConfig& config) {
    static VirtualConfig s_config;  // the run's own copy, alive until the next run
    s_config = config;
    g_virtualConfig = &s_config;
    g_virtualRecord = VirtualRecord{};
    // A run with a frame limit records at most that many frames, and the show's syncs take each
    // note once: their room is made now, so that presenting a frame allocates nothing and a long
    // run's heap stays flat.
    g_virtualRecord.frameTimes.reserve(config.frameLimit);
    if (config.music != nullptr) {
        g_virtualRecord.syncs.reserve(config.music->notes.size() + 1);
    }
    g_now = 0;
    g_input = config.input;
    std::stable_sort(g_input.begin(), g_input.end(),
                     [](const VirtualInput& a, const VirtualInput& b) { return a.time < b.time; });
    g_nextInput = 0;
    g_timerMessages = 0;
    g_lastTimerDue = 0;
    g_stopRequested = false;
    g_drawFrames = config.drawFrames;
    ResetMessageCore(&kVirtualHooks);
    ResetVirtualDisplay();
    ResetVirtualAudio();
    ResetShowState();
}

VirtualRunResult RunVirtualShow(const VirtualConfig& config) {
    ResetVirtualPlatform(config);
    if (g_virtualConfig->beforeRun) {
        g_virtualConfig->beforeRun();
    }

    constexpr int kShowDefault = 10;
    static char commandLine[] = "";
    try {
        const int code =
            WinMain(reinterpret_cast<HINSTANCE>(1), nullptr, commandLine, kShowDefault);
        if (g_stopRequested) {
            return {false, 0, false};
        }
        return {true, code, false};
    } catch (const VirtualProcessExit& exit) {
        FreeCanvas();  // the process's memory ends with it
        return {true, exit.code, true};
    }
}

void StopVirtualRun() {
    if (!g_stopRequested) {
        g_stopRequested = true;
        PostQuitMessage(0);
    }
}
