// DirectDraw's rules, written once for the SDL, virtual and web backends: the one display object,
// its exclusive use of the window, the display mode, the one primary surface with its back buffer
// (a flip chain of two), and the checks and results of each of their calls. A backend supplies
// only its picture transport: the mode's memory, the back buffer's pixels, and what a flip shows.
//
// The states: no object; DirectDrawCreate: an object; SetCooperativeLevel: exclusive use;
// SetDisplayMode: a mode; CreateSurface: the chain (the back buffer from GetAttachedSurface);
// Lock: the back buffer locked until Unlock; Flip: the back buffer shown, the other buffer the
// back one now. A lost chain (the transport says so) refuses Lock and Flip until Restore. Release
// of the primary surface releases the chain; release of the object releases what is left.
#pragma once

#include <string>

#include "platform/ddraw_api.h"
#include "platform/shared/display/ddraw_results.h"

// The calls, for a transport that records them.
enum class DisplayCall {
    kDirectDrawCreate,
    kSetCooperativeLevel,
    kSetDisplayMode,
    kCreateSurface,
    kGetAttachedSurface,
    kGetSurfaceDesc,
    kLock,
    kUnlock,
    kFlip,
    kRestore,
    kReleaseSurface,
    kReleaseDirectDraw,
};

// The mode that was set.
struct DisplayMode {
    DWORD width;
    DWORD height;
    DWORD bitsPerPixel;
};

// What a backend supplies. Each call comes from the main thread, inside a DirectDraw call whose
// checks have passed; a result other than DD_OK is the call's result, and changes nothing.
struct PictureTransport {
    // DirectDrawCreate: whether there is a display to draw on.
    HRESULT (*create)();
    // SetCooperativeLevel: the window's exclusive use.
    HRESULT (*acquire)(HWND window, DWORD flags);
    // SetDisplayMode: the mode's picture (its memory, its pitch); the one before is gone.
    HRESULT (*setMode)(const DisplayMode& mode);
    // CreateSurface: the chain's buffers, fresh, for the mode; their pitch.
    HRESULT (*createChain)(LONG* pitch);
    // GetAttachedSurface and GetSurfaceDesc: a transport's own refusal of them (DD_OK: none);
    // GetSurfaceDesc's pitch, the chain's unless the transport says otherwise.
    HRESULT (*attach)();
    HRESULT (*describe)(LONG* pitch);
    // Lock: the back buffer's pixels (back is 0 or 1, the buffer the chain's flips have made the
    // back one) and the pitch the lock reports.
    HRESULT (*lock)(int back, void** pixels, LONG* pitch);
    // Unlock: the frame drawn into the back buffer is complete.
    void (*unlock)(int back);
    // Flip: the back buffer is shown (DDERR_SURFACELOST: it was lost, and the chain with it).
    HRESULT (*flip)(int back);
    // Restore: the chain's buffers made again where they were lost (lost: the backend said so).
    HRESULT (*restore)(bool lost);
    // The chain is released, then the object (the mode and exclusive use with it).
    void (*releaseChain)();
    void (*releaseDisplay)();
    // Optional: told of every call with its arguments and result ("SetDisplayMode(640, 480, 32)
    // -> refused"), and of every call the platform would refuse or the show should not make.
    void (*trace)(DisplayCall call, const std::string& line, HRESULT result);
    void (*misuse)(const std::string& what);
};

// The backend's transport, defined in the backend's DirectDraw file.
extern const PictureTransport kPictureTransport;

// Called by the backend when its picture is lost (a reset render device): Lock and Flip refuse
// with DDERR_SURFACELOST until Restore succeeds.
void MarkFlipChainLost();

// Whether a display object exists; for the backend's checks of its message boxes.
bool DisplayObjectAlive();

// Releases whatever is alive (the chain, then the object), as when their window is destroyed.
void ReleaseDisplayObjects();

// Back to no object, forgetting the chain without a call to the transport: for a backend that
// starts a fresh run in the same process (the virtual backend's runs).
void ResetFlipChain();
