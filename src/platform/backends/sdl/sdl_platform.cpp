// The SDL backend's window, input and time: a borderless fullscreen-desktop window behind the
// show's window, SDL events turned into the show's messages, SIGINT and SIGTERM, timeGetTime.
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compose/clock.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl/sdl_keys.h"
#include "platform/shared/messages/message_core.h"

namespace {

constexpr UINT kHitClient = 1;         // WM_SETCURSOR: the pointer is over the client area
constexpr UINT kMouseMove = 0x0200;    // WM_SETCURSOR: the message that caused it
constexpr DWORD kLongestWaitMs = 100;  // a wait with no timer still looks at the signals
constexpr LPARAM kAltDownBit = LPARAM{1} << 29;
constexpr LPARAM kRepeatBit = LPARAM{1} << 30;

// The message core holds one window per run; this is the SDL window behind it while it lives.
struct WindowLink {
    HWND window;
    SDL_Window* sdlWindow;
};

WindowLink g_windowLink = {nullptr, nullptr};
const char* g_windowTitle = "";               // the window's title, given by main()
char g_videoError[256];                       // why SdlStartup found no display, or empty
volatile std::sig_atomic_t g_stopSignal = 0;  // SIGINT or SIGTERM came and is not posted yet

void OnStopSignal(int) {
    g_stopSignal = 1;
}

WindowLink* LinkOf(HWND window) {
    return window != nullptr && g_windowLink.window == window ? &g_windowLink : nullptr;
}

HWND WindowOfSdl(Uint32 windowId) {
    const bool ours =
        g_windowLink.window != nullptr && SDL_GetWindowFromID(windowId) == g_windowLink.sdlWindow;
    return ours ? g_windowLink.window : nullptr;
}

// A signal ends the show as a system key does: the same key message, queued from the main loop.
void PostStopSignal() {
    if (g_stopSignal != 0 &&
        QueueInputMessage(nullptr, WM_SYSKEYDOWN, VK_MENU, LPARAM{1} | kAltDownBit)) {
        g_stopSignal = 0;
    }
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            const KeyMessage keyMessage = KeyMessageOf(key.sym, key.mod);
            LPARAM lParam = 1 | (static_cast<LPARAM>(key.scancode & 0xFF) << 16);
            if ((key.mod & KMOD_ALT) != 0) {
                lParam |= kAltDownBit;
            }
            if (event.key.repeat != 0) {
                lParam |= kRepeatBit;
            }
            QueueInputMessage(nullptr, keyMessage.message, keyMessage.virtualKey, lParam);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                const HWND window = WindowOfSdl(event.window.windowID);
                if (window != nullptr) {
                    QueueInputMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
            }
            break;
        case SDL_MOUSEMOTION: {
            const HWND window = WindowOfSdl(event.motion.windowID);
            if (window != nullptr) {
                SendMessageToWindow(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                                    static_cast<LPARAM>(kHitClient | (kMouseMove << 16)));
            }
            break;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            SdlMarkSurfacesLost();
            break;
        default:
            break;  // SDL_QUIT only follows a window's close request, handled above
    }
}

void PollInput() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        HandleEvent(event);
    }
    PostStopSignal();
}

// Sleeps in SDL until an event comes or the next timer message is due.
void WaitForInput(bool hasDeadline, DWORD deadline) {
    DWORD waitMs = kLongestWaitMs;
    if (hasDeadline) {
        const std::int32_t untilDeadline = static_cast<std::int32_t>(deadline - timeGetTime());
        if (untilDeadline <= 0) {
            return;
        }
        if (static_cast<DWORD>(untilDeadline) < waitMs) {
            waitMs = static_cast<DWORD>(untilDeadline);
        }
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(waitMs)) != 0) {
        HandleEvent(event);
    }
}

BOOL WindowCreated(HWND window, DWORD, DWORD, int x, int y, int width, int height) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        std::fprintf(stderr, "%s: no display to open a window on: %s\n", g_windowTitle,
                     g_videoError);
        return FALSE;
    }
    SDL_Window* sdlWindow =
        SDL_CreateWindow(g_windowTitle, x, y, width > 0 ? width : 640, height > 0 ? height : 480,
                         SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (sdlWindow == nullptr) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", g_windowTitle, SDL_GetError());
        return FALSE;
    }
    g_windowLink = {window, sdlWindow};
    return TRUE;
}

void WindowShown(HWND window, int showCommand) {
    const WindowLink* link = LinkOf(window);
    if (link == nullptr) {
        return;
    }
    if (showCommand == 0) {
        SDL_HideWindow(link->sdlWindow);
    } else {
        SDL_ShowWindow(link->sdlWindow);
        SDL_RaiseWindow(link->sdlWindow);
    }
}

void WindowDestroyed(HWND window) {
    WindowLink* link = LinkOf(window);
    if (link == nullptr) {
        return;
    }
    if (SDL_GetRenderer(link->sdlWindow) != nullptr) {
        SdlReleaseDisplayObjects();  // the renderer goes with its window
    }
    SDL_DestroyWindow(link->sdlWindow);
    *link = {nullptr, nullptr};
}

void CursorChanged(HCURSOR cursor) {
    SDL_ShowCursor(cursor != nullptr ? SDL_ENABLE : SDL_DISABLE);
}

const MessageCoreHooks kSdlHooks = {
    timeGetTime, PollInput,       WaitForInput, nullptr,       WindowCreated,
    WindowShown, WindowDestroyed, nullptr,      CursorChanged,
};

// Starts SDL's video on a real display. SDL falls back to its invisible offscreen and dummy
// drivers where no display can be reached; the show would then run unseen, so those count as no
// display unless SDL_VIDEODRIVER asks for them by name (as the backend's own tests do).
void StartVideo() {
    g_videoError[0] = '\0';
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(g_videoError, sizeof g_videoError, "%s", SDL_GetError());
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                                 std::strcmp(driver, "dummy") == 0);
    if (invisible && (requested == nullptr || std::strstr(requested, driver) == nullptr)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::snprintf(g_videoError, sizeof g_videoError,
                      "neither X11 nor Wayland can be reached (is DISPLAY set?)");
        return;
    }
    SDL_StopTextInput();
}

}  // namespace

HINSTANCE SdlStartup(const char* windowTitle) {
    g_windowTitle = windowTitle != nullptr ? windowTitle : "";
    // Signals are the show's to handle; SDL would turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Crisp line art: each frame pixel becomes a block of screen pixels.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    StartVideo();
    ResetMessageCore(&kSdlHooks);
    g_stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    static int instance;
    return reinterpret_cast<HINSTANCE>(&instance);
}

void SdlShutdown() {
    SdlReleaseDisplayObjects();
    if (g_windowLink.window != nullptr) {
        SDL_DestroyWindow(g_windowLink.sdlWindow);
        g_windowLink = {nullptr, nullptr};
    }
    SDL_Quit();
}

const char* SdlWindowTitle() {
    return g_windowTitle;
}

SDL_Window* SdlWindowOf(HWND window) {
    const WindowLink* link = LinkOf(window);
    return link != nullptr ? link->sdlWindow : nullptr;
}

// The desktop's size: the screen the window covers. 0 when there is no display.
int WINAPI GetSystemMetrics(int index) {
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return 0;
    }
    switch (index) {
        case SM_CXSCREEN:
            return mode.w;
        case SM_CYSCREEN:
            return mode.h;
        default:
            return 0;
    }
}

// A point of the 640 x 480 frame, as the scaled display shows it in the focus window.
BOOL WINAPI SetCursorPos(int x, int y) {
    SDL_Window* sdlWindow = SdlWindowOf(FocusWindow());
    int windowX = 0;
    int windowY = 0;
    if (sdlWindow == nullptr || !SdlFrameToWindow(x, y, &windowX, &windowY)) {
        return FALSE;
    }
    SDL_WarpMouseInWindow(sdlWindow, windowX, windowY);
    return TRUE;
}

// Milliseconds of the monotonic clock, in 32 bits that wrap every 49.7 days.
DWORD WINAPI timeGetTime() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds);
}

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}

[[noreturn]] void WINAPI ExitProcess(UINT exitCode) {
    SdlShutdown();
    std::exit(static_cast<int>(exitCode));
}
