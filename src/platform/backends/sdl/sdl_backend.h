// The SDL backend of the platform stand-in: its start-up for main() and what its parts share
// (the window of a window handle, the display's reaction to lost render devices).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/platform.h"

// Called once by main() before WinMain: initialises SDL's video, installs the window and message
// core's hooks, takes over SIGINT and SIGTERM and returns the instance handle to pass to WinMain.
// windowTitle names every window (and error lines about them). Without a display, window creation
// fails later, as the program expects of a missing display.
HINSTANCE SdlStartup(const char* windowTitle);

// Called by main() after WinMain has returned: releases what is left and shuts SDL down.
void SdlShutdown();

// After SdlStartup: why there is no display (one line, e.g. "DISPLAY is not set"), or nullptr
// when there is one. main() says it and ends before the show starts.
const char* SdlNoDisplayReason();

// Called by main() before WinMain: whether the show's window opens as a resizable window of
// about twice the frame's size instead of covering the screen. F11 toggles between the two at
// any time; in a window the pointer shows and the close button ends the program as Alt does.
void SdlStartWindowed(bool windowed);

// The exit status when the display goes away while the program runs (the X server ended or its
// connection broke): the sound is stopped and the audio threads joined, one line goes to
// standard error, and the process ends at once.
constexpr int kSdlExitDisplayLost = 8;

// Whether SIGINT or SIGTERM came and the show has not yet been told; a message box asks, so that a
// signal ends it too.
bool SdlStopRequested();

// Called by a message box that found the X server gone: from then on nothing of SDL's video is
// touched (its connection is dead and Xlib would end the process), so that the program still ends
// with the status its message was for.
void SdlForgetLostDisplay();

// The title that SdlStartup was given, which also names the program in its messages.
const char* SdlWindowTitle();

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

// A sound device of the caller's own in place of SDL's, for tests that must know exactly when
// each sample is heard. Installed before BASS_Init (nullptr: SDL's device again), it is opened
// by BASS_Init, started by BASS_Start and closed by BASS_Free; while it runs it pulls each buffer
// of bufferFrames frames through SdlAudioPull from a thread of its own.
struct SdlAudioDevice {
    bool (*open)(int bufferFrames);  // false: there is no device
    void (*start)();
    void (*close)();  // returns once no SdlAudioPull runs any more
};
void SdlUseAudioDevice(const SdlAudioDevice* device);

// What SDL's audio callback does: fills frames of interleaved 16-bit stereo at 44,100 Hz with
// what the channel plays, and stamps its notes and end with the CLOCK_MONOTONIC time at which
// they will be heard (this call's time, plus one buffer of device latency, plus their offset).
void SdlAudioPull(std::int16_t* stereo, int frames);
