// DirectDraw on SDL, under the flip chain's rules (flip_chain.h): the window's SDL_Renderer and
// one streaming texture, the back buffer, scaled to the window with its aspect kept.
#include <SDL.h>

#include "platform/backends/sdl/sdl_backend.h"
#include "platform/shared/display/flip_chain.h"

namespace {

SDL_Renderer* g_renderer;  // created by SetCooperativeLevel on the main window
SDL_Texture* g_texture;    // the back buffer's memory, created by SetDisplayMode
Uint32 g_textureFormat;    // SDL pixel format of the mode that was set
int g_textureWidth;        // size of the mode that was set
int g_textureHeight;
int g_texturePitch;  // row pitch in bytes, as a lock of the fresh texture reported it
bool g_locked;       // the texture is locked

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

void UnlockTexture() {
    if (g_locked) {
        SDL_UnlockTexture(g_texture);
        g_locked = false;
    }
}

void DestroyTexture() {
    if (g_texture != nullptr) {
        UnlockTexture();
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

HRESULT Create() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 ? DD_OK : kDdGenericError;
}

// Full-screen exclusive use of the window: its renderer, presenting with vsync where the driver
// offers it.
HRESULT Acquire(HWND window, DWORD) {
    SDL_Window* sdlWindow = SdlWindowOf(window);
    if (sdlWindow == nullptr) {
        return kDdInvalidParams;
    }
    if (g_renderer != nullptr) {
        return SDL_GetRenderer(sdlWindow) == g_renderer ? DD_OK : kDdGenericError;
    }
    g_renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (g_renderer == nullptr) {
        g_renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
    }
    return g_renderer != nullptr ? DD_OK : kDdGenericError;
}

// A mode is a texture of its size and depth, scaled to the whole window with its aspect kept.
HRESULT SetMode(const DisplayMode& mode) {
    const Uint32 format = FormatOfDepth(mode.bitsPerPixel);
    if (format == 0 || mode.width == 0 || mode.height == 0 || mode.width > 16384 ||
        mode.height > 16384) {
        return kDdInvalidMode;
    }
    DestroyTexture();
    g_textureFormat = format;
    g_textureWidth = static_cast<int>(mode.width);
    g_textureHeight = static_cast<int>(mode.height);
    if (!CreateTexture()) {
        return kDdInvalidMode;
    }
    if (SDL_RenderSetLogicalSize(g_renderer, g_textureWidth, g_textureHeight) != 0) {
        DestroyTexture();
        return kDdInvalidMode;
    }
    PresentBlack();
    return DD_OK;
}

// The chain is the mode's texture: one texture stands for the back buffer.
HRESULT CreateChain(LONG* pitch) {
    if (g_texture == nullptr) {
        return kDdNoExclusiveMode;
    }
    *pitch = g_texturePitch;
    return DD_OK;
}

HRESULT Attach() {
    return DD_OK;
}

HRESULT Describe(LONG* pitch) {
    if (g_texture == nullptr) {
        return DDERR_SURFACELOST;
    }
    *pitch = g_texturePitch;
    return DD_OK;
}

HRESULT Lock(int, void** pixels, LONG* pitch) {
    if (g_texture == nullptr) {
        return DDERR_SURFACELOST;
    }
    int lockedPitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, pixels, &lockedPitch) != 0) {
        return kDdGenericError;
    }
    g_locked = true;
    *pitch = lockedPitch;
    return DD_OK;
}

void Unlock(int) {
    UnlockTexture();
}

// Copies the back buffer to the screen, scaled into the letterbox, and presents it; with vsync the
// present waits for the display, so a flip is never reported as still drawing.
HRESULT Flip(int) {
    if (g_texture == nullptr) {
        return DDERR_SURFACELOST;
    }
    SDL_RenderClear(g_renderer);
    if (SDL_RenderCopy(g_renderer, g_texture, nullptr, nullptr) != 0) {
        return kDdGenericError;
    }
    SDL_RenderPresent(g_renderer);
    return DD_OK;
}

HRESULT Restore(bool lost) {
    if (g_texture != nullptr && !lost) {
        return DD_OK;
    }
    DestroyTexture();
    return CreateTexture() ? DD_OK : kDdGenericError;
}

void ReleaseChain() {
    UnlockTexture();
}

void ReleaseDisplay() {
    DestroyTexture();
    if (g_renderer != nullptr) {
        SDL_DestroyRenderer(g_renderer);
        g_renderer = nullptr;
    }
}

}  // namespace

const PictureTransport kPictureTransport = {
    Create, Acquire, SetMode, CreateChain,  Attach,         Describe, Lock,
    Unlock, Flip,    Restore, ReleaseChain, ReleaseDisplay, nullptr,  nullptr,
};

void SdlMarkSurfacesLost() {
    MarkFlipChainLost();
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
    ReleaseDisplayObjects();
    // A renderer made for a window whose DirectDraw object was never created, or is gone.
    ReleaseDisplay();
}
