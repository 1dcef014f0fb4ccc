// The application shell: the program entry, the full-screen main window and its window procedure.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Exit codes of the program. 0 and 1 are the show's own; a set-up failure ends the program with
// a code of its kind, so that no failure reads as success.
constexpr int kExitUserEnded = 0;      // Escape or a system key ended the show
constexpr int kExitMusicEnded = 1;     // the music ended (the wParam of a timer message)
constexpr int kExitNoWindow = 3;       // the main window could not be created
constexpr int kExitDisplayFailed = 4;  // a display set-up step failed (its message box shown)
constexpr int kExitTimerFailed = 5;    // the frame timer could not be started (message box shown)
constexpr int kExitNoBuffer = 6;       // the work buffer could not be allocated
constexpr int kExitFatal = 7;          // FatalExit: the audio device could not be initialised

extern HWND g_mainWindow;

// Set by main() before WinMain (--no-intro): the music starts at the first message, with no
// intro before it. False: the five silent seconds come first, as ever.
extern bool g_skipIntro;

// The program's entry: set-up, the intro loop, the music, the show loop and shutdown. Returns
// the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// Registers the window class, creates the topmost full-screen popup window, sets up the display,
// starts the 10 ms frame timer and hides the pointer. Returns 0 when all is ready, else nonzero.
std::int32_t CreateMainWindow(HINSTANCE instance, int showCommand);

// Ends the process after a failure once the display runs: releases the display, shows the
// message, frees the audio library. Does not return.
[[noreturn]] void FatalExit(LPCSTR message);

// The main window's procedure: frames on the timer, the hidden pointer, the refused screen saver
// and close command, and the keys that end the show.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
