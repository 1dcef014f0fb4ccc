// The display: the DirectDraw device in 640 x 480 exclusive mode, its flip chain, the per-tick
// presentation of a frame, and the reports of set-up failures.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The show's one title: window class name, window title and every message-box caption.
constexpr char kTitle[] = "linebeat";

// The pixel layout of the display mode that was set.
typedef std::int32_t PixelKind;
constexpr PixelKind kPixelKind32 = 0;  // 0x00RRGGBB, drawn straight into the surface
constexpr PixelKind kPixelKind24 = 1;  // bytes blue, green, red
constexpr PixelKind kPixelKind16 = 2;  // RGB565, low byte first

extern LPDIRECTDRAW g_directDraw;
extern LPDIRECTDRAWSURFACE g_primarySurface;  // visible front of the flip chain
extern LPDIRECTDRAWSURFACE g_backSurface;     // the back buffer; belongs to the primary's chain
extern PixelKind g_pixelKind;
extern LONG g_backBufferPitch;  // back buffer row pitch in bytes, read once at set-up

// Called by CreateMainWindow once the window is shown and focused. Returns 0 when the display is
// ready, else the failing call's result code, after ReportError has shown it and destroyed the
// window.
HRESULT InitDisplay(HWND window);

// Releases the display, shows the message in a box captioned kTitle, destroys the window and
// returns code unchanged.
HRESULT ReportError(HWND window, HRESULT code, LPCSTR message);

// Releases the primary surface (and with it the back buffer) and the DirectDraw object, where
// present. Called when the window is destroyed, by ReportError and by FatalExit; safe to repeat.
void ReleaseDisplay();

// Called by WindowProc for every message of the frame timer: lock, compose, unlock, flip.
void PresentFrame();
