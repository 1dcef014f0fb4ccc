// Message boxes: our own on X11 (sdl_x11.cpp, which needs no font package), else SDL's, and
// standard error where no display can show one or where the environment asks for it
// (LINEBEAT_MESSAGE_BOX=stderr: unattended runs, which no box may block).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl/sdl_x11.h"

namespace {

constexpr int kIdOk = 1;  // the result of a box closed with its OK button

bool MessagesGoToStandardError() {
    const char* setting = std::getenv("LINEBEAT_MESSAGE_BOX");
    return setting != nullptr && std::strcmp(setting, "stderr") == 0;
}

}  // namespace

// Every box of the show has one OK button; it returns when the user has closed it, and also when
// a signal comes, another program destroys it or the display goes, so that the program goes on to
// end with the status its message was for (a signal stays pending and ends the show as ever).
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
    const char* message = text != nullptr ? text : "";
    const char* title = caption != nullptr ? caption : "";
    if (!MessagesGoToStandardError()) {
        SDL_Window* ownerWindow = SdlWindowOf(owner);
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && display[0] != '\0') {
            const X11BoxEnd end = X11ShowMessageBox(title, message, ownerWindow, SdlStopRequested);
            if (end == X11BoxEnd::kDisplayLost) {
                SdlForgetLostDisplay();
            }
            if (end != X11BoxEnd::kNotShown) {
                return kIdOk;
            }
        }
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, ownerWindow) == 0) {
            return kIdOk;
        }
    }
    std::fprintf(stderr, "%s: %s\n", title, message);
    std::fflush(stderr);
    return kIdOk;
}
