// The main window's procedure: frames on the timer, the hidden pointer, the refused screen saver
// and close command, the keys that end the show and the player's keys.
#include "compose/scheduler.h"
#include "display/display.h"
#include "music/music_keys.h"
#include "shell/shell.h"

constexpr UINT_PTR kFrameTimerId = 1;

namespace {

// Closing goes through the ordinary window close: the posted WM_CLOSE destroys the window, whose
// WM_DESTROY releases the display and posts the quit message. The sound stops at the key itself.
void EndShow(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    BASS_Free();
}

}  // namespace

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            ReleaseDisplay();
            PostQuitMessage(0);
            return 0;
        case WM_ACTIVATE:
        case WM_ACTIVATEAPP:
            return 0;
        case WM_SETCURSOR:
            SetCursor(nullptr);
            return 1;
        case WM_NCACTIVATE:
            if (wParam == 0) {
                return 0;  // the frame is never shown inactive
            }
            break;
        case WM_KEYDOWN:
            // Escape ends the show only once the intro is over.
            if (wParam == VK_ESCAPE && !g_introActive) {
                EndShow(window);
            } else if (wParam != VK_ESCAPE) {
                HandleMusicKey(wParam, lParam);
            }
            break;
        case WM_SYSKEYDOWN:
            EndShow(window);  // a key with Alt held, Alt itself or F10, in either phase
            break;
        case WM_SYSCOMMAND:
            // Compared whole: a command with low bits set is not refused.
            if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE) {
                return 0;
            }
            break;
        case WM_TIMER:
            if (wParam == kFrameTimerId && !ShowPaused()) {
                PresentFrame();
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
