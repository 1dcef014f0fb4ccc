// DirectDraw on SDL: one display object with one primary surface and its back buffer, over an
// SDL_Renderer and one streaming texture that is scaled to the window with its aspect kept.
#include <SDL.h>

#include "platform/backends/sdl/sdl_backend.h"

namespace {

// Result codes of our own for the failures below, with DirectDraw's values.
constexpr HRESULT kGenericError = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidParams = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kInvalidMode = static_cast<HRESULT>(0x887600FAu);
constexpr HRESULT kNoExclusiveMode = static_cast<HRESULT>(0x887600E1u);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x887600FFu);
constexpr HRESULT kSurfaceBusy = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT kNotLocked = static_cast<HRESULT>(0x88760248u);

// Description flags that GetSurfaceDesc fills in besides DDSD_CAPS and DDSD_BACKBUFFERCOUNT.
constexpr DWORD kDescHeight = 0x2;
constexpr DWORD kDescWidth = 0x4;
constexpr DWORD kDescPitch = 0x8;

SDL_Renderer* g_renderer;  // created by SetCooperativeLevel on the main window
SDL_Texture* g_texture;    // the back buffer's memory, created by SetDisplayMode
Uint32 g_textureFormat;    // SDL pixel format of the mode that was set
int g_textureWidth;        // size of the mode that was set
int g_textureHeight;
int g_texturePitch;       // row pitch in bytes, as a lock of the fresh texture reported it
bool g_surfacesLost;      // a render reset was seen and Restore has not recreated the texture
bool g_locked;            // the back buffer is locked
ULONG g_directDrawRefs;   // references to the display object; 0: it does not exist
ULONG g_primaryRefs;      // references to the primary surface; 0: it does not exist
DWORD g_backBufferCount;  // 1 when the primary surface was created with a back buffer

// The memory layout that the show writes for each depth: 32 bits the pixel 0x00RRGGBB as a
// little-endian word (bytes blue, green, red, 0), 24 bits the bytes blue, green, red, 16 bits
// RGB565 as a little-endian word. 0 for depths the display does not offer.
Uint32 FormatOfDepth(DWORD bitsPerPixel) {
    switch (bitsPerPixel) {
        case 32:
            return SDL_PIXELFORMAT_XRGB8888;
        case 24:
            return SDL_PIXELFORMAT_BGR24;
        case 16:
            return SDL_PIXELFORMAT_RGB565;
        default:
            return 0;
    }
}

void DestroyTexture() {
    if (g_texture != nullptr) {
        if (g_locked) {
            SDL_UnlockTexture(g_texture);
            g_locked = false;
        }
        SDL_DestroyTexture(g_texture);
        g_texture = nullptr;
    }
}

// Creates the texture of the mode that was set and learns its pitch from one lock.
bool CreateTexture() {
    g_texture = SDL_CreateTexture(g_renderer, g_textureFormat, SDL_TEXTUREACCESS_STREAMING,
                                  g_textureWidth, g_textureHeight);
    if (g_texture == nullptr) {
        return false;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) {
        DestroyTexture();
        return false;
    }
    SDL_UnlockTexture(g_texture);
    g_texturePitch = pitch;
    return true;
}

// Shows a black screen, the look of a display whose mode was just set.
void PresentBlack() {
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    SDL_RenderPresent(g_renderer);
}

class SdlSurface final : public IDirectDrawSurface {
  public:
    explicit SdlSurface(bool primary) : primary_(primary) {}

    HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS caps,
                                                 LPDIRECTDRAWSURFACE* attached) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags,
                                   HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID surfaceData) override;
    HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE target, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Restore() override;
    ULONG STDMETHODCALLTYPE Release() override;

  private:
    bool primary_;  // the visible front of the chain; the other one is the back buffer
};

class SdlDirectDraw final : public IDirectDraw {
  public:
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bpp) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override;
    ULONG STDMETHODCALLTYPE Release() override;
};

SdlDirectDraw g_directDrawObject;
SdlSurface g_primary(true);
SdlSurface g_back(false);

HRESULT SdlSurface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached) {
    if (caps == nullptr || attached == nullptr) {
        return kInvalidParams;
    }
    if (!primary_ || g_backBufferCount == 0 || (caps->dwCaps & DDSCAPS_BACKBUFFER) == 0) {
        return kNotFound;
    }
    *attached = &g_back;
    return DD_OK;
}

HRESULT SdlSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (desc == nullptr) {
        return kInvalidParams;
    }
    if (g_texture == nullptr) {
        return DDERR_SURFACELOST;
    }
    desc->dwFlags = DDSD_CAPS | kDescHeight | kDescWidth | kDescPitch;
    desc->dwWidth = static_cast<DWORD>(g_textureWidth);
    desc->dwHeight = static_cast<DWORD>(g_textureHeight);
    desc->lPitch = g_texturePitch;
    if (primary_) {
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = g_backBufferCount;
        desc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    } else {
        desc->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    return DD_OK;
}

// Only the whole back buffer is locked; DDLOCK_WAIT changes nothing, since a texture lock never
// has to wait.
HRESULT SdlSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD, HANDLE) {
    if (rect != nullptr || desc == nullptr || primary_) {
        return kInvalidParams;
    }
    if (g_texture == nullptr || g_surfacesLost) {
        return DDERR_SURFACELOST;
    }
    if (g_locked) {
        return kSurfaceBusy;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) {
        return kGenericError;
    }
    g_locked = true;
    desc->dwFlags = kDescHeight | kDescWidth | kDescPitch;
    desc->dwWidth = static_cast<DWORD>(g_textureWidth);
    desc->dwHeight = static_cast<DWORD>(g_textureHeight);
    desc->lPitch = pitch;
    desc->lpSurface = pixels;
    return DD_OK;
}

HRESULT SdlSurface::Unlock(LPVOID) {
    if (primary_ || !g_locked) {
        return kNotLocked;
    }
    SDL_UnlockTexture(g_texture);
    g_locked = false;
    return DD_OK;
}

// Copies the back buffer to the screen, scaled into the letterbox, and presents it; with vsync the
// present waits for the display, so a flip is never reported as still drawing.
HRESULT SdlSurface::Flip(LPDIRECTDRAWSURFACE target, DWORD) {
    if (!primary_ || target != nullptr) {
        return kInvalidParams;
    }
    if (g_texture == nullptr || g_surfacesLost) {
        return DDERR_SURFACELOST;
    }
    if (g_locked) {
        return kSurfaceBusy;
    }
    SDL_RenderClear(g_renderer);
    if (SDL_RenderCopy(g_renderer, g_texture, nullptr, nullptr) != 0) {
        return kGenericError;
    }
    SDL_RenderPresent(g_renderer);
    return DD_OK;
}

HRESULT SdlSurface::Restore() {
    if (g_primaryRefs == 0) {
        return kGenericError;
    }
    if (g_texture != nullptr && !g_surfacesLost) {
        return DD_OK;
    }
    DestroyTexture();
    if (!CreateTexture()) {
        return kGenericError;
    }
    g_surfacesLost = false;
    return DD_OK;
}

// The back buffer lives and dies with the primary surface's chain.
ULONG SdlSurface::Release() {
    if (!primary_) {
        return g_primaryRefs;
    }
    if (g_primaryRefs == 0) {
        return 0;
    }
    if (--g_primaryRefs == 0) {
        if (g_locked) {
            SDL_UnlockTexture(g_texture);
            g_locked = false;
        }
        g_backBufferCount = 0;
    }
    return g_primaryRefs;
}

// Full-screen exclusive use of the window: its renderer, presenting with vsync where the driver
// offers it.
HRESULT SdlDirectDraw::SetCooperativeLevel(HWND window, DWORD) {
    SDL_Window* sdlWindow = SdlWindowOf(window);
    if (sdlWindow == nullptr) {
        return kInvalidParams;
    }
    if (g_renderer != nullptr) {
        return SDL_GetRenderer(sdlWindow) == g_renderer ? DD_OK : kGenericError;
    }
    g_renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (g_renderer == nullptr) {
        g_renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
    }
    return g_renderer != nullptr ? DD_OK : kGenericError;
}

// A mode is a texture of its size and depth, scaled to the whole window with its aspect kept.
HRESULT SdlDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp) {
    if (g_renderer == nullptr) {
        return kNoExclusiveMode;
    }
    const Uint32 format = FormatOfDepth(bpp);
    if (format == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
        return kInvalidMode;
    }
    if (g_locked) {
        return kSurfaceBusy;
    }
    DestroyTexture();
    g_textureFormat = format;
    g_textureWidth = static_cast<int>(width);
    g_textureHeight = static_cast<int>(height);
    g_surfacesLost = false;
    if (!CreateTexture()) {
        return kInvalidMode;
    }
    if (SDL_RenderSetLogicalSize(g_renderer, g_textureWidth, g_textureHeight) != 0) {
        DestroyTexture();
        return kInvalidMode;
    }
    PresentBlack();
    return DD_OK;
}

HRESULT SdlDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                     IUnknown* outer) {
    if (desc == nullptr || surface == nullptr || outer != nullptr) {
        return kInvalidParams;
    }
    if ((desc->dwFlags & DDSD_CAPS) == 0 || (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0) {
        return kInvalidParams;  // this display offers its primary surface and nothing else
    }
    if (g_texture == nullptr) {
        return kNoExclusiveMode;
    }
    if (g_primaryRefs != 0) {
        return kGenericError;  // there is one primary surface
    }
    DWORD backBuffers = 0;
    if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0 && (desc->ddsCaps.dwCaps & DDSCAPS_FLIP) != 0) {
        backBuffers = desc->dwBackBufferCount;
    }
    if (backBuffers > 1) {
        return kInvalidParams;  // one texture stands for one back buffer
    }
    g_backBufferCount = backBuffers;
    g_primaryRefs = 1;
    *surface = &g_primary;
    return DD_OK;
}

ULONG SdlDirectDraw::Release() {
    if (g_directDrawRefs == 0) {
        return 0;
    }
    if (--g_directDrawRefs == 0) {
        SdlReleaseDisplayObjects();
    }
    return g_directDrawRefs;
}

}  // namespace

// Only the default display, and one display object at a time.
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    if (directDraw == nullptr || driver != nullptr || outer != nullptr) {
        return kInvalidParams;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || g_directDrawRefs != 0) {
        return kGenericError;
    }
    g_directDrawRefs = 1;
    *directDraw = &g_directDrawObject;
    return DD_OK;
}

void SdlMarkSurfacesLost() {
    if (g_texture != nullptr) {
        g_surfacesLost = true;
    }
}

bool SdlFrameToWindow(int x, int y, int* windowX, int* windowY) {
    if (g_renderer == nullptr) {
        return false;
    }
    SDL_RenderLogicalToWindow(g_renderer, static_cast<float>(x), static_cast<float>(y), windowX,
                              windowY);
    return true;
}

void SdlReleaseDisplayObjects() {
    DestroyTexture();
    if (g_renderer != nullptr) {
        SDL_DestroyRenderer(g_renderer);
        g_renderer = nullptr;
    }
    g_surfacesLost = false;
    g_primaryRefs = 0;
    g_backBufferCount = 0;
    g_directDrawRefs = 0;
}
