// The program entry and its run sequence: main window, display and timer, the silent intro loop,
// the music start, the show loop and shutdown.
#include <cstdio>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "display/display.h"
#include "music/music.h"
#include "shell/shell.h"

HWND g_mainWindow = nullptr;
bool g_skipIntro = false;

namespace {

int g_setupExitCode = kExitUserEnded;  // set by CreateMainWindow when a step fails

}  // namespace

std::int32_t CreateMainWindow(HINSTANCE instance, int showCommand) {
    WNDCLASSA windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kTitle;
    RegisterClassA(&windowClass);

    // The size is the screen's before the display mode changes.
    g_mainWindow = CreateWindowExA(WS_EX_TOPMOST, kTitle, kTitle, WS_POPUP, 0, 0,
                                   GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                   nullptr, nullptr, instance, nullptr);
    if (g_mainWindow == nullptr) {
        std::fprintf(stderr, "%s: the main window could not be created\n", kTitle);
        g_setupExitCode = kExitNoWindow;
        return 1;
    }
    ShowWindow(g_mainWindow, showCommand);
    UpdateWindow(g_mainWindow);
    SetFocus(g_mainWindow);

    const HRESULT displayResult = InitDisplay(g_mainWindow);
    if (displayResult != DD_OK) {
        g_setupExitCode = kExitDisplayFailed;
        return displayResult;
    }
    if (SetTimer(g_mainWindow, 1, 10, nullptr) != 1) {
        ReportError(g_mainWindow, 0, "SetTimer for FPS FAILED");
        g_setupExitCode = kExitTimerFailed;
        return 1;
    }

    // The pointer is hidden and parked in the bottom-right corner of the 640 x 480 screen.
    SetCursor(nullptr);
    SetCursorPos(640, 480);
    return 0;
}

void FatalExit(LPCSTR message) {
    ReleaseDisplay();
    MessageBoxA(g_mainWindow, message, kTitle, MB_OK);
    BASS_Free();
    ExitProcess(kExitFatal);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    g_setupExitCode = kExitUserEnded;
    if (CreateMainWindow(instance, showCommand) != 0) {
        return g_setupExitCode;
    }
    if (InitCanvas(g_backBufferPitch, g_pixelKind) == 0) {
        std::fprintf(stderr, "%s: the work buffer could not be allocated\n", kTitle);
        return kExitNoBuffer;
    }
    if (g_skipIntro) {
        g_introActive = 0;  // the first message ends the intro loop and the music starts
    }

    // The silent intro: its timer messages draw the logo. The frame that ends the intro clears
    // g_introActive; the message after it ends the loop and is not handled.
    MSG message = {};
    BOOL received;
    while ((received = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (!g_introActive) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    // The music starts only when the intro ran to its end; a closed window skips it. The show
    // then runs until the window is closed or the music's end is seen after a retrieved
    // message, which again is not handled.
    if (received != 0) {
        StartMusic();
        while (GetMessageA(&message, nullptr, 0, 0) != 0) {
            // With a list of files, the next one plays and the message is handled as ever.
            if (g_musicEnded.load(std::memory_order_relaxed) != 0 && !StartNextMusic(1)) {
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // When the user ended the show the window is already gone and the close request does
    // nothing; when the music ended, window and display end with the process.
    BASS_Free();
    PostMessageA(g_mainWindow, WM_CLOSE, 0, 0);
    FreeCanvas();
    return static_cast<int>(message.wParam);
}
