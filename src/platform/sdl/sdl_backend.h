// The SDL backend of the platform stand-in: its start-up for main() and what its parts share
// (the window of a window handle, the display's reaction to lost render devices).
#pragma once

#include <SDL.h>

#include "platform/platform.h"

// Called once by main() before WinMain: initialises SDL's video, installs the window and message
// core's hooks, takes over SIGINT and SIGTERM and returns the instance handle to pass to WinMain.
// windowTitle names every window (and error lines about them). Without a display, window creation
// fails later, as the program expects of a missing display.
HINSTANCE SdlStartup(const char* windowTitle);

// Called by main() after WinMain has returned: releases what is left and shuts SDL down.
void SdlShutdown();

// The SDL window behind a window handle, nullptr for none or for a destroyed window.
SDL_Window* SdlWindowOf(HWND window);

// Called by the event pump for SDL_RENDER_TARGETS_RESET and SDL_RENDER_DEVICE_RESET: the
// surfaces count as lost until Restore has recreated the texture.
void SdlMarkSurfacesLost();

// Maps a point of the 640 x 480 frame to window pixels through the renderer's scaling; false
// while there is no renderer.
bool SdlFrameToWindow(int x, int y, int* windowX, int* windowY);

// Releases whatever display objects are still alive; called when their window is destroyed and
// at shutdown.
void SdlReleaseDisplayObjects();
