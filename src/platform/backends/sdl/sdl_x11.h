// The SDL backend's own use of Xlib, where SDL's falls short: noticing that the X server has gone,
// and message boxes that need nothing but the server's built-in font. Kept apart from the other
// files, since Xlib's macros clash with the platform's names.
#pragma once

#include <SDL.h>

// Calls onLost, which must not return, when the connection to the X server is lost. Called once
// SDL's video runs on X11.
void X11WatchDisplayLoss(void (*onLost)());

// Shows a message box with one OK button on the X display that DISPLAY names, over owner when it
// is an X11 window, and returns when the user has closed it (OK, Return, Escape or the window's
// close button). False when no box can be shown there (no X server, no font).
bool X11ShowMessageBox(const char* caption, const char* text, SDL_Window* owner);
