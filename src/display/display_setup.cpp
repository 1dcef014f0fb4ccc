// Display set-up: the DirectDraw object, exclusive mode, 640 x 480 at 32, 24 or 16 bits per
// pixel, the flip chain and its back buffer's pitch; and its release.
#include <cstring>

#include "display/display.h"

LPDIRECTDRAW g_directDraw = nullptr;
LPDIRECTDRAWSURFACE g_primarySurface = nullptr;
LPDIRECTDRAWSURFACE g_backSurface = nullptr;
PixelKind g_pixelKind = kPixelKind32;
LONG g_backBufferPitch = 0;

namespace {

// A description with every byte zero and only its size set.
DDSURFACEDESC ZeroedSurfaceDesc() {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = kSurfaceDescSize;
    return desc;
}

}  // namespace

HRESULT InitDisplay(HWND window) {
    HRESULT result = DirectDrawCreate(nullptr, &g_directDraw, nullptr);
    if (result != DD_OK) {
        return ReportError(window, result, "DirectDrawCreate FAILED");
    }
    result = g_directDraw->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    if (result != DD_OK) {
        return ReportError(window, result, "SetCooperativeLevel FAILED");
    }

    // 32 bits per pixel if the display takes it, else 24, else 16; only the last refusal fails.
    g_pixelKind = kPixelKind32;
    result = g_directDraw->SetDisplayMode(640, 480, 32);
    if (result != DD_OK) {
        g_pixelKind = kPixelKind24;
        result = g_directDraw->SetDisplayMode(640, 480, 24);
    }
    if (result != DD_OK) {
        g_pixelKind = kPixelKind16;
        result = g_directDraw->SetDisplayMode(640, 480, 16);
    }
    if (result != DD_OK) {
        return ReportError(window, result, "SetDisplayMode FAILED");
    }

    DDSURFACEDESC chainDesc = ZeroedSurfaceDesc();
    chainDesc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    chainDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    chainDesc.dwBackBufferCount = 1;
    result = g_directDraw->CreateSurface(&chainDesc, &g_primarySurface, nullptr);
    if (result != DD_OK) {
        return ReportError(window, result, "CreateSurface FAILED");
    }

    DDSCAPS backCaps;
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    result = g_primarySurface->GetAttachedSurface(&backCaps, &g_backSurface);
    if (result != DD_OK) {
        return ReportError(window, result, "GetAttachedSurface FAILED");
    }

    DDSURFACEDESC backDesc = ZeroedSurfaceDesc();
    result = g_backSurface->GetSurfaceDesc(&backDesc);
    if (result != DD_OK) {
        return ReportError(window, result, "GetSurfaceDesc FAILED");
    }
    g_backBufferPitch = backDesc.lPitch;
    return DD_OK;
}

HRESULT ReportError(HWND window, HRESULT code, LPCSTR message) {
    ReleaseDisplay();
    MessageBoxA(window, message, kTitle, MB_OK);
    DestroyWindow(window);
    return code;
}

void ReleaseDisplay() {
    if (g_directDraw == nullptr) {
        return;
    }
    // The back buffer is part of the primary surface's flip chain and goes with it.
    if (g_primarySurface != nullptr) {
        g_primarySurface->Release();
        g_primarySurface = nullptr;
        g_backSurface = nullptr;
    }
    g_directDraw->Release();
    g_directDraw = nullptr;
}
