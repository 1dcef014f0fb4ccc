// The SDL backend's window, input and time: a borderless fullscreen-desktop window behind the
// show's window (or a resizable window, and F11 between the two), SDL events turned into the
// show's messages, SIGINT and SIGTERM, the end of the display, timeGetTime.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compose/clock.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl/sdl_keys.h"
#include "platform/backends/sdl/sdl_x11.h"
#include "platform/bass_api.h"
#include "platform/shared/messages/message_core.h"

namespace {

constexpr UINT kHitClient = 1;         // WM_SETCURSOR: the pointer is over the client area
constexpr UINT kMouseMove = 0x0200;    // WM_SETCURSOR: the message that caused it
constexpr DWORD kLongestWaitMs = 100;  // a wait with no timer still looks at the signals
constexpr LPARAM kAltDownBit = LPARAM{1} << 29;
constexpr LPARAM kRepeatBit = LPARAM{1} << 30;
constexpr int kFrameWidth = 640;  // the show's frame, which a window shows at twice its size
constexpr int kFrameHeight = 480;
constexpr double kWindowScreenShare = 0.9;  // of the usable screen, at most, a window covers

// The message core holds one window per run; this is the SDL window behind it while it lives.
struct WindowLink {
    HWND window;
    SDL_Window* sdlWindow;
};

WindowLink g_windowLink = {nullptr, nullptr};
const char* g_windowTitle = "";               // the window's title, given by main()
char g_videoError[256];                       // why SdlStartup found no display, or empty
volatile std::sig_atomic_t g_stopSignal = 0;  // SIGINT or SIGTERM came and is not posted yet
bool g_startWindowed = false;                 // set by main(): windows open as windows
bool g_windowed = false;                      // the show's window is a window now, not the screen
bool g_cursorWanted = false;                  // whether the show last asked to see the pointer
SDL_Rect g_windowPlace = {0, 0, 0, 0};        // the window's place and size before F11 made it
bool g_windowPlaceKept = false;               // the screen; kept when g_windowPlace holds one
bool g_windowGoneSaid = false;                // the window's destruction from outside is handled
bool g_displayForgotten = false;              // the X server went while a message box showed

// Milliseconds of the monotonic clock, in 32 bits that wrap every 49.7 days: the backend's own
// clock, which the message core's timer and waits run on.
DWORD MonotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds);
}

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

// The pointer shows over a window whatever the show asks; on the screen it is as the show wants.
void ApplyCursor() {
    SDL_ShowCursor(g_windowed || g_cursorWanted ? SDL_ENABLE : SDL_DISABLE);
}

// The size of a window: twice the frame, less where the usable screen is smaller, aspect kept.
void WindowedSize(int* width, int* height) {
    double scale = 2.0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        scale = std::min({scale, kWindowScreenShare * usable.w / kFrameWidth,
                          kWindowScreenShare * usable.h / kFrameHeight});
    }
    scale = std::max(scale, 0.25);
    *width = static_cast<int>(kFrameWidth * scale);
    *height = static_cast<int>(kFrameHeight * scale);
}

// Makes the window a resizable, bordered window: of the size and at the place it had when F11 last
// made it the screen, else of WindowedSize in the middle of the screen.
void MakeWindowed(SDL_Window* sdlWindow) {
    SDL_SetWindowBordered(sdlWindow, SDL_TRUE);
    SDL_SetWindowResizable(sdlWindow, SDL_TRUE);
    if (g_windowPlaceKept) {
        SDL_SetWindowSize(sdlWindow, g_windowPlace.w, g_windowPlace.h);
        SDL_SetWindowPosition(sdlWindow, g_windowPlace.x, g_windowPlace.y);
        return;
    }
    int width = 0;
    int height = 0;
    WindowedSize(&width, &height);
    SDL_SetWindowSize(sdlWindow, width, height);
    SDL_SetWindowPosition(sdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// F11: the screen becomes a window and a window the screen. The frame keeps its aspect in both,
// as the renderer scales it to whatever the window's size is.
void ToggleFullscreen(HWND window) {
    const WindowLink* link = LinkOf(window);
    if (link == nullptr) {
        return;
    }
    if (g_windowed) {
        // Where the user had the window, for the way back. SDL reports the place of the window's
        // client area, which is also where SDL_SetWindowPosition puts it.
        SDL_GetWindowPosition(link->sdlWindow, &g_windowPlace.x, &g_windowPlace.y);
        SDL_GetWindowSize(link->sdlWindow, &g_windowPlace.w, &g_windowPlace.h);
        g_windowPlaceKept = g_windowPlace.w > 0 && g_windowPlace.h > 0;
        // The window is also made borderless and laid over the whole screen by hand, for want of
        // a window manager to do it.
        SDL_Rect screen;
        const int display = SDL_GetWindowDisplayIndex(link->sdlWindow);
        if (SDL_GetDisplayBounds(display >= 0 ? display : 0, &screen) == 0) {
            SDL_SetWindowBordered(link->sdlWindow, SDL_FALSE);
            SDL_SetWindowResizable(link->sdlWindow, SDL_FALSE);
            SDL_SetWindowPosition(link->sdlWindow, screen.x, screen.y);
            SDL_SetWindowSize(link->sdlWindow, screen.w, screen.h);
        }
        if (SDL_SetWindowFullscreen(link->sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
            g_windowed = false;
        }
    } else if (SDL_SetWindowFullscreen(link->sdlWindow, 0) == 0) {
        MakeWindowed(link->sdlWindow);
        g_windowed = true;
    }
    ApplyCursor();
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            // F11 (without Alt, which makes any key a system key) is the backend's own: it
            // toggles between the screen and a window and never reaches the show.
            if (key.sym == SDLK_F11 && (key.mod & KMOD_ALT) == 0) {
                if (event.key.repeat == 0) {
                    ToggleFullscreen(WindowOfSdl(event.key.windowID));
                }
                break;
            }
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
                if (window != nullptr && g_windowed) {
                    // A window's close button ends the program as Alt does.
                    QueueInputMessage(nullptr, WM_SYSKEYDOWN, VK_MENU, LPARAM{1} | kAltDownBit);
                } else if (window != nullptr) {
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
        case SDL_SYSWMEVENT:
            X11NoticeWindowEvent(event.syswm.msg);
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            SdlMarkSurfacesLost();
            break;
        default:
            break;  // SDL_QUIT only follows a window's close request, handled above
    }
}

// Another program destroyed the show's window: the show ends as at its close button, with the
// sound stopped and the audio threads joined, and one line says why.
void EndOnWindowGone() {
    if (g_windowGoneSaid || !X11WatchedWindowGone() || g_windowLink.window == nullptr) {
        return;
    }
    if (QueueInputMessage(nullptr, WM_SYSKEYDOWN, VK_MENU, LPARAM{1} | kAltDownBit)) {
        g_windowGoneSaid = true;
        std::fprintf(stderr, "%s: the window was destroyed by another program; the show ends\n",
                     g_windowTitle);
    }
}

void PollInput() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        HandleEvent(event);
    }
    EndOnWindowGone();
    PostStopSignal();
}

// Sleeps in SDL until an event comes or the next timer message is due.
void WaitForInput(bool hasDeadline, DWORD deadline) {
    DWORD waitMs = kLongestWaitMs;
    if (hasDeadline) {
        const std::int32_t untilDeadline =
            static_cast<std::int32_t>(deadline - MonotonicMilliseconds());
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
    // The show asks for the whole screen; as a window it gets WindowedSize instead.
    Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (g_startWindowed) {
        WindowedSize(&width, &height);
        x = SDL_WINDOWPOS_CENTERED;
        y = SDL_WINDOWPOS_CENTERED;
        flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    }
    SDL_Window* sdlWindow = SDL_CreateWindow(g_windowTitle, x, y, width > 0 ? width : kFrameWidth,
                                             height > 0 ? height : kFrameHeight, flags);
    if (sdlWindow == nullptr) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", g_windowTitle, SDL_GetError());
        return FALSE;
    }
    g_windowLink = {window, sdlWindow};
    g_windowed = g_startWindowed;
    g_windowPlaceKept = false;
    g_windowGoneSaid = false;
    X11WatchWindow(sdlWindow);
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
    X11WatchWindow(nullptr);
    if (g_displayForgotten) {
        *link = {nullptr, nullptr};
        return;
    }
    if (SDL_GetRenderer(link->sdlWindow) != nullptr) {
        SdlReleaseDisplayObjects();  // the renderer goes with its window
    }
    SDL_DestroyWindow(link->sdlWindow);
    *link = {nullptr, nullptr};
}

void CursorChanged(HCURSOR cursor) {
    g_cursorWanted = cursor != nullptr;
    ApplyCursor();
}

// Called from inside whatever X call found the connection to the X server lost (the server ended,
// or the connection broke): the show cannot go on without its display. Stops the sound and the
// audio layer's threads (BASS_Free closes the audio device, which needs no display), says so and
// ends with a status of its own; nothing of SDL's video or the display may be touched now.
[[noreturn]] void OnDisplayLost() {
    BASS_Free();
    std::fprintf(stderr, "%s: the display went away (the X server closed the connection)\n",
                 g_windowTitle);
    std::fflush(stderr);
    _exit(kSdlExitDisplayLost);
}

const MessageCoreHooks kSdlHooks = {
    MonotonicMilliseconds, PollInput,       WaitForInput, nullptr,       WindowCreated,
    WindowShown,           WindowDestroyed, nullptr,      CursorChanged,
};

bool IsSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Starts SDL's video on a real display. Where DISPLAY or WAYLAND_DISPLAY is not set, SDL is kept
// from probing what is not there (which only adds its own warnings), and a display that does not
// answer is named. SDL falls back to its invisible offscreen and dummy drivers where no display
// can be reached; the show would then run unseen, so those count as no display unless
// SDL_VIDEODRIVER asks for them by name (as the backend's own tests do).
void StartSdlVideo() {
    g_videoError[0] = '\0';
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return;
    }
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    const char* x11Display = SDL_getenv("DISPLAY");
    const char* waylandDisplay = SDL_getenv("WAYLAND_DISPLAY");
    if (!IsSet(requested)) {
        if (!IsSet(x11Display) && !IsSet(waylandDisplay)) {
            std::snprintf(g_videoError, sizeof g_videoError,
                          "DISPLAY is not set (nor WAYLAND_DISPLAY)");
            return;
        }
        if (!IsSet(waylandDisplay)) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        } else if (!IsSet(x11Display)) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!IsSet(requested) && !IsSet(waylandDisplay)) {
            std::snprintf(g_videoError, sizeof g_videoError, "no X server answers at DISPLAY=%s",
                          x11Display);
        } else if (!IsSet(requested) && !IsSet(x11Display)) {
            std::snprintf(g_videoError, sizeof g_videoError,
                          "no Wayland compositor answers at WAYLAND_DISPLAY=%s", waylandDisplay);
        } else {
            std::snprintf(g_videoError, sizeof g_videoError, "%s", SDL_GetError());
        }
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                                 std::strcmp(driver, "dummy") == 0);
    if (invisible && (requested == nullptr || std::strstr(requested, driver) == nullptr)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::snprintf(g_videoError, sizeof g_videoError,
                      "neither the X server at DISPLAY=%s nor the Wayland compositor at "
                      "WAYLAND_DISPLAY=%s answers",
                      IsSet(x11Display) ? x11Display : "",
                      IsSet(waylandDisplay) ? waylandDisplay : "");
        return;
    }
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        X11WatchDisplayLoss(OnDisplayLost);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the window's DestroyNotify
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
    StartSdlVideo();
    ResetMessageCore(&kSdlHooks);
    g_stopSignal = 0;
    g_displayForgotten = false;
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
    if (g_displayForgotten) {
        g_windowLink = {nullptr, nullptr};
        return;
    }
    SdlReleaseDisplayObjects();
    if (g_windowLink.window != nullptr) {
        SDL_DestroyWindow(g_windowLink.sdlWindow);
        g_windowLink = {nullptr, nullptr};
    }
    // SDL_Quit puts Xlib's own error handler back before it closes the connection, which may
    // still bring errors about a window that another program destroyed; that handler would end
    // the process with status 1. The process ends next, and the connection with it.
    if (X11WatchedWindowGone()) {
        return;
    }
    SDL_Quit();
}

bool SdlStopRequested() {
    return g_stopSignal != 0;
}

void SdlForgetLostDisplay() {
    g_displayForgotten = true;
}

const char* SdlWindowTitle() {
    return g_windowTitle;
}

const char* SdlNoDisplayReason() {
    return SDL_WasInit(SDL_INIT_VIDEO) == 0 ? g_videoError : nullptr;
}

void SdlStartWindowed(bool windowed) {
    g_startWindowed = windowed;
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

// A point of the 640 x 480 frame, as the scaled display shows it in the focus window. A window
// leaves the pointer where the user has it.
BOOL WINAPI SetCursorPos(int x, int y) {
    if (g_windowed) {
        return TRUE;
    }
    SDL_Window* sdlWindow = SdlWindowOf(FocusWindow());
    int windowX = 0;
    int windowY = 0;
    if (sdlWindow == nullptr || !SdlFrameToWindow(x, y, &windowX, &windowY)) {
        return FALSE;
    }
    SDL_WarpMouseInWindow(sdlWindow, windowX, windowY);
    return TRUE;
}

// The show's clock: the monotonic clock less the show's pauses (it stands still during one).
DWORD WINAPI timeGetTime() {
    return MonotonicMilliseconds() - static_cast<DWORD>(MessageClockHeldMilliseconds());
}

std::uint32_t ClockMilliseconds() {
    return timeGetTime();
}

[[noreturn]] void WINAPI ExitProcess(UINT exitCode) {
    SdlShutdown();
    std::exit(static_cast<int>(exitCode));
}
