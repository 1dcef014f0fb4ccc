// The platform interfaces the shell, display and music code are written to: the real Win32 and
// DirectDraw headers on Windows, our own declarations elsewhere and in the Windows capture tool
// (LINEBEAT_OWN_PLATFORM), whose virtual backend defines the calls itself; the audio layer is
// always ours.
#pragma once

#if defined(_WIN32) && !defined(LINEBEAT_OWN_PLATFORM)
// clang-format off
#include <windows.h>  // first: the other two build on its types
#include <ddraw.h>
#include <mmsystem.h>
// clang-format on
// The size of DDSURFACEDESC that the display sets in dwSize before every use: the record's own
// size in these headers (108 bytes on 32-bit Windows, more on 64-bit, where its pointer is wider).
constexpr DWORD kSurfaceDescSize = sizeof(DDSURFACEDESC);
#else
#include "platform/ddraw_api.h"
#include "platform/win32_api.h"
#endif
#include "platform/bass_api.h"
#include "platform/show_clock.h"
