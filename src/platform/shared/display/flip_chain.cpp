// DirectDraw on the backend's picture transport: the display object, the primary surface and its
// back buffer, their states and checks (see flip_chain.h).
#include "platform/shared/display/flip_chain.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Description flags that GetSurfaceDesc fills in besides DDSD_CAPS and DDSD_BACKBUFFERCOUNT.
constexpr DWORD kDescHeight = 0x2;
constexpr DWORD kDescWidth = 0x4;
constexpr DWORD kDescPitch = 0x8;

// The display object's and the chain's state, shared by both surfaces and the display object. A
// mode implies exclusive use, and exclusive use implies a live object, because the three flags are
// raised in that order and cleared together in ResetFlipChain.
bool g_directDrawAlive = false;
bool g_cooperative = false;
bool g_modeSet = false;
DisplayMode g_mode = {};
bool g_chainAlive = false;
DWORD g_backBufferCount = 0;  // 1 when the chain has its back buffer
LONG g_pitch = 0;             // the chain's pitch, as the transport made it
int g_backIndex = 1;          // which of the transport's two buffers is the back buffer
bool g_locked = false;
// Set by MarkFlipChainLost and cleared by a successful Restore or SetDisplayMode, or by a reset.
// While it is set, Lock and Flip refuse without asking the transport.
bool g_lost = false;

// The longest text, "0xFFFFFFFF", takes 11 bytes with its terminator, so the 16 are enough.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Tells a recording transport of the call; a line is made only for one that records.
template <typename MakeLine>
HRESULT Traced(DisplayCall call, HRESULT result, MakeLine makeLine) {
    // The call has done its work by now, so the trace comes after its effects and after any misuse
    // report. makeLine runs before Traced returns, which lets the callers' lambdas capture their
    // locals by reference.
    if (kPictureTransport.trace != nullptr) {
        kPictureTransport.trace(call, makeLine(), result);
    }
    return result;
}

// For Lock, Unlock, Flip and Restore: the transport gets the call and its result with an empty
// line instead of a text.
HRESULT Counted(DisplayCall call, HRESULT result) {
    return Traced(call, result, [] { return std::string(); });
}

// The tail of a trace line: empty on DD_OK, so a successful call shows just its name and
// arguments.
std::string Failed(HRESULT result, const char* word = " -> failed") {
    return result != DD_OK ? word : "";
}

// Reports and decides nothing: the caller picks the result, and a few go on after the report, as
// LockBack does for unexpected flags.
void Misuse(const std::string& what) {
    if (kPictureTransport.misuse != nullptr) {
        kPictureTransport.misuse(what);
    }
}

// The chain's calls need a chain that is alive.
bool ChainUsable(const char* call) {
    // The surfaces are static objects, so a pointer kept after Release still reaches this check
    // and gets a refusal.
    if (!g_chainAlive) {
        Misuse(std::string(call) + " on a released surface");
        return false;
    }
    return true;
}

// May be called with no chain: the transport hears of a release once for each chain. The mode
// stays set, so a new chain can be made without another SetDisplayMode.
void ReleaseChain() {
    if (g_chainAlive) {
        kPictureTransport.releaseChain();
    }
    g_chainAlive = false;
    g_locked = false;
    g_backBufferCount = 0;
}

// Holds nothing but which end of the chain it is; pixels, lock and loss belong to the chain as a
// whole. The public calls wrap the private ones, which do the checks and the work, so that early
// refusals are traced too.
class Surface final : public IDirectDrawSurface {
  public:
    explicit Surface(bool primary) : primary_(primary) {}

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
    HRESULT Attach(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached);
    HRESULT Describe(LPDDSURFACEDESC desc);
    HRESULT LockBack(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event);
    HRESULT FlipBack(LPDIRECTDRAWSURFACE target, DWORD flags);

    bool primary_;  // the visible front of the chain; the other one is the back buffer
};

// The display object has no fields. As in Surface, the private methods decide the result and the
// public ones trace it.
class DirectDraw final : public IDirectDraw {
  public:
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bpp) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override;
    ULONG STDMETHODCALLTYPE Release() override;

  private:
    HRESULT SetMode(DWORD width, DWORD height, DWORD bpp);
    HRESULT CreateChain(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer);
};

// The program gets the addresses of these three. There is no reference count and nothing to
// delete: a Release ends the state in the globals, and a later create call hands out the same
// address.
DirectDraw g_directDraw;
Surface g_primary(true);
Surface g_back(false);

HRESULT Surface::Attach(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached) {
    if (caps == nullptr || attached == nullptr) {
        return kDdInvalidParams;
    }
    *attached = nullptr;
    // The out pointer is already null here, so each refusal from this point on leaves the caller
    // without a stale surface.
    if (!ChainUsable("GetAttachedSurface")) {
        return kDdGenericError;
    }
    // The caps must equal DDSCAPS_BACKBUFFER exactly; a further bit is refused. A chain created
    // with a count of 0 has no back buffer to give, even though its primary surface is alive.
    if (!primary_ || g_backBufferCount == 0 || caps->dwCaps != DDSCAPS_BACKBUFFER) {
        Misuse("GetAttachedSurface asked for caps " + Hex(caps->dwCaps));
        return kDdNotFound;
    }
    const HRESULT result = kPictureTransport.attach();
    if (result == DD_OK) {
        *attached = &g_back;
    }
    return result;
}

HRESULT Surface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* attached) {
    const HRESULT result = Attach(caps, attached);
    return Traced(DisplayCall::kGetAttachedSurface, result, [&] {
        // Attach refuses null caps, but the refusal is traced as well, so the pointer is tested
        // again before it is read.
        return "GetAttachedSurface(" + (caps != nullptr ? Hex(caps->dwCaps) : "null") + ")" +
               Failed(result);
    });
}

HRESULT Surface::Describe(LPDDSURFACEDESC desc) {
    if (desc == nullptr) {
        return kDdInvalidParams;
    }
    if (!ChainUsable("GetSurfaceDesc")) {
        return kDdGenericError;
    }
    // The caller must fill in dwSize before the call. A refused description is left as the caller
    // passed it.
    if (desc->dwSize != kSurfaceDescSize) {
        Misuse("GetSurfaceDesc with dwSize " + std::to_string(desc->dwSize));
        return kDdInvalidParams;
    }
    // Starts as the chain's pitch, so a transport that leaves the value alone reports that one.
    LONG pitch = g_pitch;
    const HRESULT result = kPictureTransport.describe(&pitch);
    if (result != DD_OK) {
        return result;
    }
    desc->dwFlags = DDSD_CAPS | kDescHeight | kDescWidth | kDescPitch;
    desc->dwWidth = g_mode.width;
    desc->dwHeight = g_mode.height;
    desc->lPitch = pitch;
    // The back buffer count is described for the primary surface alone; for the back buffer,
    // neither the flag nor the field is set.
    if (primary_) {
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = g_backBufferCount;
        desc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    } else {
        desc->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    const HRESULT result = Describe(desc);
    return Traced(DisplayCall::kGetSurfaceDesc, result, [&] {
        return "GetSurfaceDesc(" + (desc != nullptr ? std::to_string(desc->dwSize) : "null") + ")" +
               Failed(result);
    });
}

// Only the whole back buffer is locked, by the show with DDLOCK_WAIT (which changes nothing: a
// lock here never has to wait).
HRESULT Surface::LockBack(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    if (!ChainUsable("Lock")) {
        return kDdGenericError;
    }
    if (primary_ || rect != nullptr || desc == nullptr || desc->dwSize != kSurfaceDescSize) {
        Misuse("Lock called other than on the whole back buffer with dwSize 108");
        return kDdInvalidParams;
    }
    // Reported but not refused: the lock goes on, since neither argument is passed to the
    // transport.
    if (flags != DDLOCK_WAIT || event != nullptr) {
        Misuse("Lock called without DDLOCK_WAIT or with an event");
    }
    // Tested before the loss, so a second Lock on a chain that was lost while locked answers busy
    // until Unlock.
    if (g_locked) {
        Misuse("Lock of a surface that is locked");
        return kDdSurfaceBusy;
    }
    if (g_lost) {
        return DDERR_SURFACELOST;
    }
    void* pixels = nullptr;
    LONG pitch = g_pitch;
    const HRESULT result = kPictureTransport.lock(g_backIndex, &pixels, &pitch);
    if (result != DD_OK) {
        return result;
    }
    // Set once the transport has given its pixels, so a Lock that failed needs no Unlock.
    g_locked = true;
    desc->dwFlags = kDescHeight | kDescWidth | kDescPitch;
    desc->dwWidth = g_mode.width;
    desc->dwHeight = g_mode.height;
    desc->lPitch = pitch;
    desc->lpSurface = pixels;
    return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    return Counted(DisplayCall::kLock, LockBack(rect, desc, flags, event));
}

HRESULT Surface::Unlock(LPVOID) {
    // The loss is not tested: a buffer locked before its chain was lost can still be unlocked.
    // After the chain's release the lock is gone, and the answer is kDdNotLocked.
    if (primary_ || !g_locked) {
        Misuse("Unlock of a surface that is not locked");
        return Counted(DisplayCall::kUnlock, kDdNotLocked);
    }
    g_locked = false;
    // This is the buffer that Lock handed out, because FlipBack refuses while g_locked is set and
    // so the index cannot have changed in between.
    kPictureTransport.unlock(g_backIndex);
    return Counted(DisplayCall::kUnlock, DD_OK);
}

// The back buffer is shown and becomes the front; the other buffer is the back one now.
HRESULT Surface::FlipBack(LPDIRECTDRAWSURFACE target, DWORD flags) {
    if (!ChainUsable("Flip")) {
        return kDdGenericError;
    }
    if (!primary_ || target != nullptr || flags != 0) {
        Misuse("Flip called other than on the primary surface with no target and flags 0");
        return kDdInvalidParams;
    }
    if (g_lost) {
        return DDERR_SURFACELOST;
    }
    // The frame is complete only after Unlock, so a locked back buffer is not shown.
    if (g_locked) {
        return kDdSurfaceBusy;
    }
    const HRESULT result = kPictureTransport.flip(g_backIndex);
    if (result == DD_OK) {
        // With buffers 0 and 1 this swaps the two: 1 gives 0, and 0 gives 1. A failed flip keeps
        // the index, so the next Lock gets the same buffer.
        g_backIndex = 1 - g_backIndex;
    }
    return result;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) {
    return Counted(DisplayCall::kFlip, FlipBack(target, flags));
}

HRESULT Surface::Restore() {
    if (!ChainUsable("Restore")) {
        return Counted(DisplayCall::kRestore, kDdGenericError);
    }
    // The transport is called for a chain that is not marked lost too, with false. If it fails,
    // the mark stays and Restore can be tried again.
    const HRESULT result = kPictureTransport.restore(g_lost);
    if (result == DD_OK) {
        g_lost = false;
    }
    return Counted(DisplayCall::kRestore, result);
}

// Releasing the primary surface releases the whole chain; the back buffer is not released alone.
ULONG Surface::Release() {
    ULONG left = 0;
    if (!primary_) {
        Misuse("Release of the back buffer, which belongs to the flip chain");
        // The count returned is 1 while the chain still holds the back buffer. Nothing is released
        // here.
        left = g_chainAlive ? 1 : 0;
    } else if (!g_chainAlive) {
        Misuse("Release of a released surface");
    } else {
        ReleaseChain();
    }
    Traced(DisplayCall::kReleaseSurface, DD_OK,
           [&] { return std::string(primary_ ? "Release(primary)" : "Release(back)"); });
    return left;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
    HRESULT result = kDdGenericError;
    if (!g_directDrawAlive) {
        Misuse("SetCooperativeLevel on a released DirectDraw object");
    } else {
        result = kPictureTransport.acquire(window, flags);
        // Exclusive use once gained is kept: a later refused call does not take it away.
        g_cooperative = g_cooperative || result == DD_OK;
    }
    return Traced(DisplayCall::kSetCooperativeLevel, result, [&] {
        return "SetCooperativeLevel(" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
               ", " + std::to_string(flags) + ")" + Failed(result);
    });
}

HRESULT DirectDraw::SetMode(DWORD width, DWORD height, DWORD bpp) {
    // This also covers a released object, since its release clears g_cooperative.
    if (!g_cooperative) {
        Misuse("SetDisplayMode before SetCooperativeLevel");
        return kDdNoExclusiveMode;
    }
    // The new mode replaces the picture's memory, and a locked caller still holds a pointer to its
    // pixels.
    if (g_locked) {
        return kDdSurfaceBusy;
    }
    const DisplayMode mode = {width, height, bpp};
    const HRESULT result = kPictureTransport.setMode(mode);
    // A refused mode leaves the previous one in force. A new one brings a fresh picture, so an
    // earlier loss no longer counts.
    if (result == DD_OK) {
        g_mode = mode;
        g_modeSet = true;
        g_lost = false;
    }
    return result;
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp) {
    const HRESULT result = SetMode(width, height, bpp);
    return Traced(DisplayCall::kSetDisplayMode, result, [&] {
        return "SetDisplayMode(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
               std::to_string(bpp) + ")" + Failed(result, " -> refused");
    });
}

HRESULT DirectDraw::CreateChain(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                IUnknown* outer) {
    if (desc == nullptr || surface == nullptr) {
        return kDdInvalidParams;
    }
    *surface = nullptr;
    if (outer != nullptr) {
        Misuse("CreateSurface with an outer object");
        return kDdInvalidParams;
    }
    // Both are needed: the flag that says the caps field is filled in, and the primary surface bit
    // within it.
    if ((desc->dwFlags & DDSD_CAPS) == 0 || (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0) {
        Misuse("CreateSurface of something other than the primary surface");
        return kDdInvalidParams;  // this display offers its primary surface and nothing else
    }
    if (!g_modeSet) {
        Misuse("CreateSurface before a display mode was set");
        return kDdNoExclusiveMode;
    }
    if (g_chainAlive) {
        Misuse("CreateSurface of a second primary surface");
        return kDdGenericError;
    }
    DWORD backBuffers = 0;
    // The count is read only if its flag and DDSCAPS_FLIP are both given. A count of 1 without
    // DDSCAPS_FLIP makes a chain with 0 back buffers, and GetAttachedSurface then answers
    // kDdNotFound.
    if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0 && (desc->ddsCaps.dwCaps & DDSCAPS_FLIP) != 0) {
        backBuffers = desc->dwBackBufferCount;
    }
    if (backBuffers > 1) {
        return kDdInvalidParams;  // a flip chain of two
    }
    LONG pitch = 0;
    const HRESULT result = kPictureTransport.createChain(&pitch);
    if (result != DD_OK) {
        return result;
    }
    // The state is written after the transport has succeeded, so a failed creation leaves no
    // half-made chain behind.
    g_pitch = pitch;
    g_backBufferCount = backBuffers;
    // Drawing starts in buffer 1: the first flip shows it and makes buffer 0 the back one.
    g_backIndex = 1;
    g_locked = false;
    g_chainAlive = true;
    *surface = &g_primary;
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                  IUnknown* outer) {
    const HRESULT result = CreateChain(desc, surface, outer);
    return Traced(DisplayCall::kCreateSurface, result, [&] {
        if (desc == nullptr) {
            return std::string("CreateSurface(null)") + Failed(result);
        }
        return "CreateSurface(size " + std::to_string(desc->dwSize) + ", flags " +
               std::to_string(desc->dwFlags) + ", caps " + Hex(desc->ddsCaps.dwCaps) +
               ", back buffers " + std::to_string(desc->dwBackBufferCount) + ")" + Failed(result);
    });
}

ULONG DirectDraw::Release() {
    if (!g_directDrawAlive) {
        Misuse("Release of a released DirectDraw object");
    } else {
        // The early release is reported and then carried out, with the chain released ahead of the
        // object.
        if (g_chainAlive) {
            Misuse("DirectDraw released before its surfaces");
        }
        ReleaseDisplayObjects();
    }
    Traced(DisplayCall::kReleaseDirectDraw, DD_OK,
           [] { return std::string("Release(DirectDraw)"); });
    return 0;
}

HRESULT Create(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    if (directDraw == nullptr) {
        return kDdInvalidParams;
    }
    *directDraw = nullptr;
    if (driver != nullptr || outer != nullptr) {
        Misuse("DirectDrawCreate of another driver or with an outer object");
        return kDdInvalidParams;
    }
    // One object at a time, because its state is in globals. The caller's pointer is null by now,
    // and the living object is not disturbed.
    if (g_directDrawAlive) {
        Misuse("DirectDrawCreate of a second DirectDraw object");
        return kDdGenericError;
    }
    const HRESULT result = kPictureTransport.create();
    if (result != DD_OK) {
        return result;
    }
    g_directDrawAlive = true;
    *directDraw = &g_directDraw;
    return DD_OK;
}

}  // namespace

// Only the default display, and one display object at a time.
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    const HRESULT result = Create(driver, directDraw, outer);
    return Traced(DisplayCall::kDirectDrawCreate, result, [&] {
        return std::string("DirectDrawCreate(") + (driver == nullptr ? "default" : "driver") + ")" +
               Failed(result);
    });
}

void MarkFlipChainLost() {
    // Without a mode there is no picture to lose. A chain is not required: the mark can be set
    // between SetDisplayMode and CreateSurface.
    if (g_modeSet) {
        g_lost = true;
    }
}

bool DisplayObjectAlive() {
    return g_directDrawAlive;
}

void ReleaseDisplayObjects() {
    // The chain goes first, as the transport expects, and the reset comes last because it clears
    // the flags that tell what is alive. A second call finds nothing alive and makes no transport
    // call.
    ReleaseChain();
    if (g_directDrawAlive) {
        kPictureTransport.releaseDisplay();
    }
    ResetFlipChain();
}

// These values must match the initial ones at the top; state added there has to be reset here too,
// or it carries over into the next display object.
void ResetFlipChain() {
    g_directDrawAlive = false;
    g_cooperative = false;
    g_modeSet = false;
    g_mode = {};
    g_chainAlive = false;
    g_backBufferCount = 0;
    g_pitch = 0;
    g_backIndex = 1;
    g_locked = false;
    g_lost = false;
}
