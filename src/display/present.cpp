// Frame presentation: once per timer message the back buffer is locked, composed into, unlocked
// and flipped to the screen.
#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "display/display.h"

namespace {

DDSURFACEDESC g_lockDesc;  // filled by every lock; kept for the whole run

}  // namespace

void PresentFrame() {
    if (g_primarySurface == nullptr) {
        return;  // the display has been released
    }

    // A failed lock skips the drawing (and the unlock); the flip is still attempted. The frame
    // is drawn only when the lock reports the pitch obtained at set-up, which the canvas and the
    // conversion use for every row: with another pitch their rows would run past the surface.
    g_lockDesc.dwSize = kSurfaceDescSize;
    if (g_backSurface->Lock(nullptr, &g_lockDesc, DDLOCK_WAIT, nullptr) == DD_OK) {
        if (g_lockDesc.lpSurface != nullptr && g_lockDesc.lPitch == g_surfacePitch) {
            RenderFrame(g_lockDesc.lpSurface, g_pixelKind);
        }
        g_backSurface->Unlock(nullptr);
    }

    // Retried while the previous flip is pending. Lost surfaces are restored, without flipping
    // again: the next timer message draws them anew. Any other result ends the tick silently.
    for (;;) {
        HRESULT result = g_primarySurface->Flip(nullptr, 0);
        if (result == DDERR_SURFACELOST) {
            result = g_primarySurface->Restore();
            if (result != DD_OK) {
                break;
            }
        }
        if (result != DDERR_WASSTILLDRAWING) {
            break;
        }
    }
}
