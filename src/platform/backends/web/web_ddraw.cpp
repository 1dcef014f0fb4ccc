// DirectDraw on the page, under the flip chain's rules (flip_chain.h): the 32-bit 640 x 480 mode,
// a flip chain of two buffers in wasm memory, and Flip putting the back buffer on the page's
// canvas, converted there to the canvas's byte order. In virtual time each drawn frame is hashed
// as linebeat-capture hashes it.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "platform/backends/web/web_backend.h"
#include "platform/shared/display/flip_chain.h"

namespace {

constexpr LONG kPitch = 640 * 4;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kPitch) * 480;

std::uint8_t g_buffers[2][kFrameBytes];   // the flip chain's memory
std::uint8_t g_canvasBytes[kFrameBytes];  // the front buffer as the canvas takes it: R, G, B, A
bool g_locked = false;                    // for the clock readings of the frame being drawn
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

// The buffer, 0x00RRGGBB (little-endian: B, G, R, 0), to the canvas's R, G, B, A with A opaque.
void PutOnCanvas(int buffer) {
    const std::uint32_t* source = reinterpret_cast<const std::uint32_t*>(g_buffers[buffer]);
    std::uint32_t* target = reinterpret_cast<std::uint32_t*>(g_canvasBytes);
    for (std::size_t i = 0; i < kFrameBytes / 4; ++i) {
        const std::uint32_t pixel = source[i];
        target[i] =
            ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16) | 0xFF000000u;
    }
    WebPutCanvas(g_canvasBytes, 640, 480);
}

// The canvas's display: the 32-bit 640 x 480 mode only.
HRESULT Create() {
    MakeCrcTable();
    return DD_OK;
}

HRESULT Acquire(HWND, DWORD) {
    return DD_OK;
}

// The canvas holds 32-bit pixels; the other depths are refused, so the show takes 32.
HRESULT SetMode(const DisplayMode& mode) {
    return mode.width == 640 && mode.height == 480 && mode.bitsPerPixel == 32 ? DD_OK
                                                                              : kDdInvalidMode;
}

HRESULT CreateChain(LONG* pitch) {
    std::memset(g_buffers, 0, sizeof g_buffers);
    g_shownFrame = 0;
    *pitch = kPitch;
    return DD_OK;
}

HRESULT Attach() {
    return DD_OK;
}

HRESULT Describe(LONG*) {
    return DD_OK;
}

HRESULT Lock(int back, void** pixels, LONG* pitch) {
    g_locked = true;
    g_frameCountAtLock = g_frameCount;
    g_lockedAt = emscripten_get_now();
    g_frameClockRead = false;
    *pitch = kPitch;
    *pixels = g_buffers[back];
    return DD_OK;
}

// A frame that RenderFrame drew is complete here: in virtual time it is hashed, and the run ends
// after its frame limit.
void Unlock(int back) {
    g_locked = false;
    const WebRunConfig& config = WebConfig();
    if (g_frameCount == g_frameCountAtLock || WebRunStopped()) {
        return;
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
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %08x", static_cast<unsigned>(g_frameCount),
                  static_cast<unsigned>(timeGetTime()),
                  static_cast<unsigned>(Crc32(g_buffers[back], kFrameBytes)));
    WebReportLine(line);
    if (config.frameLimit != 0 && g_frameCount >= config.frameLimit) {
        WebStopRun();
    }
}

// The back buffer is put on the canvas, unless the page holds an earlier frame there (a check
// reading it back).
HRESULT Flip(int back) {
    const std::uint32_t hold = WebConfig().holdFrame;
    if (hold == 0 || g_shownFrame < hold) {
        g_shownFrame = g_frameCount;
        PutOnCanvas(back);
    }
    return DD_OK;
}

// The canvas never loses its contents.
HRESULT Restore(bool) {
    return DD_OK;
}

void ReleaseChain() {
    g_locked = false;
}

void ReleaseDisplay() {}

}  // namespace

const PictureTransport kPictureTransport = {
    Create, Acquire, SetMode, CreateChain,  Attach,         Describe, Lock,
    Unlock, Flip,    Restore, ReleaseChain, ReleaseDisplay, nullptr,  nullptr,
};

void WebNoteClockRead(std::uint32_t ms) {
    if (g_locked && !g_frameClockRead) {
        g_frameClock = ms;
        g_frameClockRead = true;
    }
}
