// DirectDraw on memory: one device, display modes with refusals on request, a flip chain of two
// buffers of a chosen pitch, and scripted lock, flip and restore results.
#include <cstring>
#include <string>
#include <vector>

#include "compose/scheduler.h"
#include "platform/backends/virtual/virtual_internal.h"

namespace {

class VirtualSurface;

// Both buffers hold pitch * 480 bytes once CreateSurface has run. Lock and the frame observer
// receive raw pointers into them, so those pointers last only until the next CreateSurface or
// reset.
std::vector<std::uint8_t> g_buffers[2];  // the flip chain's memory
int g_backIndex = 1;                     // which buffer is the back buffer
// Bytes per row, fixed by CreateSurface. It also sizes the buffers, so the two must change
// together.
LONG g_pitch = 0;
std::uint32_t g_modeBits = 0;  // 0 until a mode is set
bool g_cooperative = false;
bool g_directDrawAlive = false;
bool g_chainAlive = false;
bool g_locked = false;
// g_frameCount as it stood at the last successful Lock. Unlock compares against it to tell whether
// a frame was drawn in between.
std::uint32_t g_frameCountAtLock = 0;

// Only records the breach. The caller decides whether the call then fails or carries on as if it
// had been made correctly.
void Misuse(const std::string& what) {
    g_virtualRecord.misuse.push_back(what);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The scripted result of call number (1-based) of a list; past its end, success.
template <typename T>
T Scripted(const std::vector<T>& list, std::uint32_t number, T otherwise) {
    // Callers increment their counter before asking, so the first call passes 1 and reads list[0].
    // With two entries, call 2 reads list[1] and call 3 gets the fallback.
    return number >= 1 && number <= list.size() ? list[number - 1] : otherwise;
}

class VirtualSurface final : public IDirectDrawSurface {
  public:
    explicit VirtualSurface(bool primary) : primary_(primary) {}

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

class VirtualDirectDraw final : public IDirectDraw {
  public:
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bpp) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override;
    ULONG STDMETHODCALLTYPE Release() override;
};

// The objects are static and Release never deletes them; it only clears the alive flags. A call
// through a released pointer therefore still reaches valid code and can be recorded as misuse.
VirtualDirectDraw g_directDrawObject;
VirtualSurface g_primary(true);
VirtualSurface g_back(false);

bool ChainUsable(const char* call) {
    if (!g_chainAlive) {
        Misuse(std::string(call) + " on a released surface");
        return false;
    }
    return true;
}

HRESULT VirtualSurface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached) {
    const HRESULT result = g_virtualConfig->attachedSurfaceResult;
    g_virtualRecord.calls.push_back("GetAttachedSurface(" + Hex(caps->dwCaps) + ")" +
                                    (result != DD_OK ? " -> failed" : ""));
    // The chain check stands first so that a released surface is recorded. Asking the back buffer
    // for an attached surface fails without a record.
    if (!ChainUsable("GetAttachedSurface") || !primary_) {
        return kVirtualFailure;
    }
    if (result != DD_OK) {
        *attached = nullptr;
        return result;
    }
    // Other caps are recorded, but the caller still gets the back buffer and the run goes on.
    if (caps->dwCaps != DDSCAPS_BACKBUFFER) {
        Misuse("GetAttachedSurface asked for caps " + Hex(caps->dwCaps));
    }
    *attached = &g_back;
    return DD_OK;
}

HRESULT VirtualSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    const HRESULT result = g_virtualConfig->surfaceDescResult;
    g_virtualRecord.calls.push_back("GetSurfaceDesc(" + std::to_string(desc->dwSize) + ")" +
                                    (result != DD_OK ? " -> failed" : ""));
    if (!ChainUsable("GetSurfaceDesc")) {
        return kVirtualFailure;
    }
    if (result != DD_OK) {
        return result;
    }
    if (desc->dwSize != 108) {
        Misuse("GetSurfaceDesc with dwSize " + std::to_string(desc->dwSize));
    }
    desc->dwWidth = 640;
    desc->dwHeight = 480;
    desc->lPitch = g_pitch;
    return DD_OK;
}

HRESULT VirtualSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    // Counted before any check, so failed calls also use up an entry of lockResults and
    // lockPitches. If the first entry is a failure and the second DD_OK, the first Lock fails and
    // the retry succeeds.
    g_virtualRecord.locks += 1;
    if (!ChainUsable("Lock")) {
        return kVirtualFailure;
    }
    if (primary_ || rect != nullptr || flags != DDLOCK_WAIT || event != nullptr ||
        desc->dwSize != 108) {
        Misuse("Lock called other than on the whole back buffer with DDLOCK_WAIT and dwSize 108");
    }
    // The second Lock fails but leaves the first in force, so one Unlock still ends it.
    if (g_locked) {
        Misuse("Lock of a surface that is locked");
        return kVirtualFailure;
    }
    const HRESULT result = Scripted(g_virtualConfig->lockResults, g_virtualRecord.locks, DD_OK);
    if (result != DD_OK) {
        return result;
    }
    g_locked = true;
    g_frameCountAtLock = g_frameCount;
    desc->dwWidth = 640;
    desc->dwHeight = 480;
    // A zero entry, like a call past the list's end, falls back to g_pitch. The explicit LONG is
    // needed because the literal 0 is an int and would conflict with the list's element type in
    // deduction.
    desc->lPitch = Scripted<LONG>(g_virtualConfig->lockPitches, g_virtualRecord.locks, 0);
    if (desc->lPitch == 0) {
        desc->lPitch = g_pitch;
    }
    desc->lpSurface = g_buffers[g_backIndex].data();
    return DD_OK;
}

// A frame that RenderFrame drew is handed to the run's observer here, complete.
HRESULT VirtualSurface::Unlock(LPVOID) {
    g_virtualRecord.unlocks += 1;
    // Releasing the primary surface clears g_locked, so an Unlock after that also ends here.
    if (!g_locked) {
        Misuse("Unlock of a surface that is not locked");
        return kVirtualFailure;
    }
    g_locked = false;
    // A lock during which no frame was drawn, say with the count at 7 both times, is not recorded
    // and does not count towards frameLimit or stopTime.
    if (g_frameCount == g_frameCountAtLock) {
        return DD_OK;
    }
    const DWORD time = timeGetTime();
    g_virtualRecord.frameTimes.push_back(time);
    if (g_virtualConfig->onFrame) {
        // SetDisplayMode accepts only 32, 24 and 16 bits, so the last case, 2, means 16.
        const std::int32_t kind = g_modeBits == 32 ? 0 : g_modeBits == 24 ? 1 : 2;
        // This runs before Flip, so g_backIndex still names the buffer just drawn. The observer
        // gets a pointer to the live buffer, which a later frame overwrites.
        g_virtualConfig->onFrame(
            {g_frameCount, time, g_buffers[g_backIndex].data(), g_pitch, kind});
    }
    // Tested after the frame is recorded and observed, so the last frame counts: with a limit of 3
    // the throw comes from the third frame's Unlock, before its Flip. Zero means no limit.
    if (g_virtualConfig->frameLimit != 0 &&
        g_virtualRecord.frameTimes.size() >= g_virtualConfig->frameLimit) {
        throw VirtualFrameLimitReached{};
    }
    // Unlike the frame limit, this posts a quit message and lets Unlock return normally, so the
    // show leaves through its message loop. Later frames may call it again without posting twice.
    if (g_virtualConfig->stopTime != 0 && time >= g_virtualConfig->stopTime) {
        StopVirtualRun();
    }
    return DD_OK;
}

HRESULT VirtualSurface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) {
    g_virtualRecord.flips += 1;
    if (!ChainUsable("Flip")) {
        return kVirtualFailure;
    }
    if (!primary_ || target != nullptr || flags != 0) {
        Misuse("Flip called other than on the primary surface with no target and flags 0");
    }
    const HRESULT result = Scripted(g_virtualConfig->flipResults, g_virtualRecord.flips, DD_OK);
    // Only a successful flip swaps the buffers. After a failed one the next Lock returns the same
    // buffer, with its contents intact.
    if (result == DD_OK) {
        g_backIndex = 1 - g_backIndex;
    }
    return result;
}

HRESULT VirtualSurface::Restore() {
    g_virtualRecord.restores += 1;
    if (!ChainUsable("Restore")) {
        return kVirtualFailure;
    }
    // Gives the scripted result only; neither the buffers nor the lock state changes.
    return Scripted(g_virtualConfig->restoreResults, g_virtualRecord.restores, DD_OK);
}

// Releasing the primary surface releases the whole chain; the back buffer is not released alone.
ULONG VirtualSurface::Release() {
    g_virtualRecord.surfaceReleases += 1;
    g_virtualRecord.calls.push_back(primary_ ? "Release(primary)" : "Release(back)");
    // The chain stays alive here, so the primary surface can still be used and released
    // afterwards.
    if (!primary_) {
        Misuse("Release of the back buffer, which belongs to the flip chain");
        return 1;
    }
    if (!g_chainAlive) {
        Misuse("Release of a released surface");
        return 0;
    }
    g_chainAlive = false;
    g_locked = false;
    return 0;
}

HRESULT VirtualDirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
    const HRESULT result = g_virtualConfig->cooperativeLevelResult;
    g_virtualRecord.calls.push_back(
        "SetCooperativeLevel(" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ", " +
        std::to_string(flags) + ")" + (result != DD_OK ? " -> failed" : ""));
    if (result != DD_OK) {
        return result;
    }
    g_cooperative = true;
    return DD_OK;
}

HRESULT VirtualDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp) {
    const VirtualConfig& config = *g_virtualConfig;
    // Any size but 640 x 480, and any depth but 32, 24 or 16, keeps this failure. Otherwise the
    // configured result for that depth decides.
    HRESULT result = kVirtualFailure;
    if (width == 640 && height == 480) {
        result = bpp == 32   ? config.displayMode32Result
                 : bpp == 24 ? config.displayMode24Result
                 : bpp == 16 ? config.displayMode16Result
                             : kVirtualFailure;
    }
    const bool refused = result != DD_OK;
    g_virtualRecord.calls.push_back("SetDisplayMode(" + std::to_string(width) + ", " +
                                    std::to_string(height) + ", " + std::to_string(bpp) + ")" +
                                    (refused ? " -> refused" : ""));
    if (!g_cooperative) {
        Misuse("SetDisplayMode before SetCooperativeLevel");
    }
    // A refusal leaves g_modeBits at the last accepted mode, so a caller can go on to try another
    // depth.
    if (refused) {
        return result;
    }
    g_modeBits = bpp;
    return DD_OK;
}

HRESULT VirtualDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                         IUnknown* outer) {
    const HRESULT result = g_virtualConfig->createSurfaceResult;
    g_virtualRecord.calls.push_back(
        "CreateSurface(size " + std::to_string(desc->dwSize) + ", flags " +
        std::to_string(desc->dwFlags) + ", caps " + Hex(desc->ddsCaps.dwCaps) + ", back buffers " +
        std::to_string(desc->dwBackBufferCount) + ")" + (result != DD_OK ? " -> failed" : ""));
    if (outer != nullptr) {
        Misuse("CreateSurface with an outer object");
    }
    if (result != DD_OK) {
        *surface = nullptr;
        return result;
    }
    // Falling back to 32 bits keeps the run going with a usable pitch; zero bits would give zero
    // bytes per pixel and empty buffers.
    if (g_modeBits == 0) {
        Misuse("CreateSurface before a display mode was set");
        g_modeBits = 32;
    }
    const LONG bytesPerPixel = static_cast<LONG>(g_modeBits / 8);
    // A configured pitch replaces the packed one, which is 2560 bytes at 32 bits, 1920 at 24 and
    // 1280 at 16.
    g_pitch = g_virtualConfig->pitch != 0 ? g_virtualConfig->pitch : 640 * bytesPerPixel;
    // Fresh video memory holds whatever was there before: a pattern, so that the first-frames
    // clear shows.
    for (std::vector<std::uint8_t>& buffer : g_buffers) {
        buffer.assign(static_cast<std::size_t>(g_pitch) * 480, 0xA5);
    }
    g_backIndex = 1;
    g_chainAlive = true;
    *surface = &g_primary;
    return DD_OK;
}

ULONG VirtualDirectDraw::Release() {
    g_virtualRecord.directDrawReleases += 1;
    g_virtualRecord.calls.push_back("Release(DirectDraw)");
    if (!g_directDrawAlive) {
        Misuse("Release of a released DirectDraw object");
        return 0;
    }
    // The surfaces must be released first. The breach is recorded, and g_chainAlive stays set.
    if (g_chainAlive) {
        Misuse("DirectDraw released before its surfaces");
    }
    g_directDrawAlive = false;
    return 0;
}

}  // namespace

HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    const HRESULT result = g_virtualConfig->directDrawCreateResult;
    g_virtualRecord.calls.push_back(std::string("DirectDrawCreate(") +
                                    (driver == nullptr ? "default" : "driver") + ")" +
                                    (result != DD_OK ? " -> failed" : ""));
    if (outer != nullptr) {
        Misuse("DirectDrawCreate with an outer object");
    }
    if (result != DD_OK) {
        *directDraw = nullptr;
        return result;
    }
    // From here until Release, VirtualDisplayAlive returns true.
    g_directDrawAlive = true;
    *directDraw = &g_directDrawObject;
    return DD_OK;
}

// Run before each show, because a run ended by an exception may leave the chain or the DirectDraw
// object alive. Without it the next run would inherit those flags and the old mode.
void ResetVirtualDisplay() {
    for (std::vector<std::uint8_t>& buffer : g_buffers) {
        buffer.clear();
    }
    g_backIndex = 1;
    g_pitch = 0;
    g_modeBits = 0;
    g_cooperative = false;
    g_directDrawAlive = false;
    g_chainAlive = false;
    g_locked = false;
    g_frameCountAtLock = 0;
}

// MessageBoxA records the negation of this, which shows whether the display was already gone when
// a box appeared.
bool VirtualDisplayAlive() {
    return g_directDrawAlive;
}
