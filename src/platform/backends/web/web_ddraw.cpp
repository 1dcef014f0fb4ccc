// DirectDraw on the page: one device, the 32-bit 640 x 480 mode, a flip chain of two buffers in
// wasm memory, and Flip putting the new front buffer on the page's canvas, converted there to the
// canvas's byte order. In virtual time each drawn frame is hashed as linebeat-capture hashes it.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "platform/backends/web/web_backend.h"

namespace {

constexpr LONG kPitch = 640 * 4;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kPitch) * 480;
constexpr HRESULT kFailure = static_cast<HRESULT>(0x80004005u);

std::uint8_t g_buffers[2][kFrameBytes];   // the flip chain's memory
std::uint8_t g_canvasBytes[kFrameBytes];  // the front buffer as the canvas takes it: R, G, B, A
int g_backIndex = 1;
bool g_chainAlive = false;
bool g_locked = false;
std::uint32_t g_frameCountAtLock = 0;
std::uint32_t g_shownFrame = 0;  // the frame number the front buffer holds
double g_lockedAt = 0;           // the page's clock at the lock: a frame's cost is lock to unlock
// The clock as the core first read it after the lock: the time the frame was composed for. The
// clock goes on while a frame is composed, so a reading at the unlock may lie a tick later on a
// busy machine, and a check rendering the frame at that time would draw another one.
std::uint32_t g_frameClock = 0;
bool g_frameClockRead = false;
std::uint32_t g_crcTable[256];

// clang-format off
EM_JS(void, WebPutCanvas, (const std::uint8_t* rgba, int width, int height), {
    if (Module.linebeatPutFrame) Module.linebeatPutFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, WebReportFrameCost, (double milliseconds), {
    if (Module.linebeatFrameCost) Module.linebeatFrameCost(milliseconds);
});
EM_JS(void, WebReportFrame, (unsigned number, unsigned time, unsigned start), {
    if (Module.linebeatFrame) Module.linebeatFrame(number, time, start);
});
// clang-format on

// CRC-32 as zlib computes it (polynomial 0xEDB88320, initial and final complement).
void MakeCrcTable() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        g_crcTable[n] = c;
    }
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc = g_crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// 0x00RRGGBB (little-endian: B, G, R, 0) to the canvas's R, G, B, A with A opaque.
void PutFrontBuffer() {
    const std::uint32_t* source =
        reinterpret_cast<const std::uint32_t*>(g_buffers[1 - g_backIndex]);
    std::uint32_t* target = reinterpret_cast<std::uint32_t*>(g_canvasBytes);
    for (std::size_t i = 0; i < kFrameBytes / 4; ++i) {
        const std::uint32_t pixel = source[i];
        target[i] =
            ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16) | 0xFF000000u;
    }
    WebPutCanvas(g_canvasBytes, 640, 480);
}

class WebSurface final : public IDirectDrawSurface {
  public:
    explicit WebSurface(bool primary) : primary_(primary) {}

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
    bool primary_;
};

class WebDirectDraw final : public IDirectDraw {
  public:
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bpp) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override;
    ULONG STDMETHODCALLTYPE Release() override;
};

WebDirectDraw g_directDraw;
WebSurface g_primary(true);
WebSurface g_back(false);

HRESULT WebSurface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached) {
    if (!g_chainAlive || !primary_ || caps->dwCaps != DDSCAPS_BACKBUFFER) {
        *attached = nullptr;
        return kFailure;
    }
    *attached = &g_back;
    return DD_OK;
}

HRESULT WebSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (!g_chainAlive || desc->dwSize != kSurfaceDescSize) {
        return kFailure;
    }
    desc->dwWidth = 640;
    desc->dwHeight = 480;
    desc->lPitch = kPitch;
    return DD_OK;
}

HRESULT WebSurface::Lock(LPRECT, LPDDSURFACEDESC desc, DWORD, HANDLE) {
    if (!g_chainAlive || primary_ || g_locked || desc->dwSize != kSurfaceDescSize) {
        return kFailure;
    }
    g_locked = true;
    g_frameCountAtLock = g_frameCount;
    g_lockedAt = emscripten_get_now();
    g_frameClockRead = false;
    desc->dwWidth = 640;
    desc->dwHeight = 480;
    desc->lPitch = kPitch;
    desc->lpSurface = g_buffers[g_backIndex];
    return DD_OK;
}

// A frame that RenderFrame drew is complete here: in virtual time it is hashed, and the run ends
// after its frame limit.
HRESULT WebSurface::Unlock(LPVOID) {
    if (!g_locked) {
        return kFailure;
    }
    g_locked = false;
    const WebRunConfig& config = WebConfig();
    if (g_frameCount == g_frameCountAtLock || WebRunStopped()) {
        return DD_OK;
    }
    // Real time: what composing the frame cost, and the times of the frames up to the held one,
    // with the clock time at which the phase began, so that a check can render the same frames on
    // virtual time.
    if (!config.virtualTime) {
        WebReportFrameCost(emscripten_get_now() - g_lockedAt);
        if (config.holdFrame != 0 && g_frameCount <= config.holdFrame) {
            WebReportFrame(g_frameCount, g_frameClockRead ? g_frameClock : timeGetTime(),
                           g_startTime);
        }
        return DD_OK;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %08x", static_cast<unsigned>(g_frameCount),
                  static_cast<unsigned>(timeGetTime()),
                  static_cast<unsigned>(Crc32(g_buffers[g_backIndex], kFrameBytes)));
    WebReportLine(line);
    if (config.frameLimit != 0 && g_frameCount >= config.frameLimit) {
        WebStopRun();
    }
    return DD_OK;
}

// The back buffer becomes the front and is put on the canvas, unless the page holds an earlier
// frame there (a check reading it back).
HRESULT WebSurface::Flip(LPDIRECTDRAWSURFACE, DWORD) {
    if (!g_chainAlive || !primary_) {
        return kFailure;
    }
    g_backIndex = 1 - g_backIndex;
    const std::uint32_t hold = WebConfig().holdFrame;
    if (hold == 0 || g_shownFrame < hold) {
        g_shownFrame = g_frameCount;
        PutFrontBuffer();
    }
    return DD_OK;
}

// The canvas never loses its contents.
HRESULT WebSurface::Restore() {
    return g_chainAlive ? DD_OK : kFailure;
}

ULONG WebSurface::Release() {
    if (primary_) {
        g_chainAlive = false;
        g_locked = false;
    }
    return 0;
}

HRESULT WebDirectDraw::SetCooperativeLevel(HWND, DWORD) {
    return DD_OK;
}

// The canvas holds 32-bit pixels; the other depths are refused, so the show takes 32.
HRESULT WebDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp) {
    return width == 640 && height == 480 && bpp == 32 ? DD_OK : kFailure;
}

HRESULT WebDirectDraw::CreateSurface(LPDDSURFACEDESC, LPDIRECTDRAWSURFACE* surface, IUnknown*) {
    std::memset(g_buffers, 0, sizeof g_buffers);
    g_backIndex = 1;
    g_chainAlive = true;
    g_shownFrame = 0;
    *surface = &g_primary;
    return DD_OK;
}

ULONG WebDirectDraw::Release() {
    return 0;
}

}  // namespace

void WebNoteClockRead(std::uint32_t ms) {
    if (g_locked && !g_frameClockRead) {
        g_frameClock = ms;
        g_frameClockRead = true;
    }
}

HRESULT WINAPI DirectDrawCreate(GUID*, LPDIRECTDRAW* directDraw, IUnknown*) {
    MakeCrcTable();
    *directDraw = &g_directDraw;
    return DD_OK;
}
