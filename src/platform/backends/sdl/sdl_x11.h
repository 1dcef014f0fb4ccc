// The SDL backend's own use of Xlib, where SDL's falls short: noticing that the X server has gone
// or that another program destroyed the show's window, and message boxes that need nothing but
// the server's built-in font. Kept apart from the other
// files, since Xlib's macros clash with the platform's names.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

// Calls onLost, which must not return, when the connection to the X server is lost. Called once
// SDL's video runs on X11.
void X11WatchDisplayLoss(void (*onLost)());

// Watches the show's window (nullptr: none any more) for its destruction by another program, as
// a window manager's forced close or `xdotool windowclose` does. Xlib's default handler would end
// the process on the errors that follow, under the running audio threads; from then on every X
// error about that window, and every later one, is taken as its aftermath and ignored. Called
// when the window is created and destroyed.
void X11WatchWindow(SDL_Window* window);

// Whether the watched window was destroyed from outside: an X error about it, or its
// DestroyNotify (an SDL_SYSWMEVENT, passed to X11NoticeWindowEvent) came. Read by the event pump.
bool X11WatchedWindowGone();
void X11NoticeWindowEvent(const SDL_SysWMmsg* message);

// How a message box ended.
enum class X11BoxEnd {
    kNotShown,     // no box can be shown there (no X server, no font)
    kClosed,       // the user closed it (OK, Return, Escape, space or the close button)
    kInterrupted,  // stopRequested said so (a signal came)
    kWindowGone,   // another program destroyed its window
    kDisplayLost,  // the X server closed the connection
};

// Shows a message box with one OK button on the X display that DISPLAY names, over owner when it
// is an X11 window, and returns when it ends: closed by the user, its window destroyed, the
// display lost, or stopRequested returning true (asked several times a second).
X11BoxEnd X11ShowMessageBox(const char* caption, const char* text, SDL_Window* owner,
                            bool (*stopRequested)());
