// The drawing target of the whole show, the work buffer and the one-time start-up of the composer.
#pragma once

#include <cstdint>

// A 640 x 480 area of 0x00RRGGBB pixels; pixel (x, y) lies at pixels + y * stride + x.
struct Canvas {
    std::uint32_t* pixels;
    std::int32_t stride;  // pixels from one row start to the next, at least 640
};

extern Canvas g_canvas;
extern std::uint32_t* g_workBuffer;  // private 640 x 480 canvas for 24- and 16-bit displays
extern std::int32_t g_surfacePitch;  // back buffer row pitch in bytes, as obtained at set-up
extern std::uint8_t g_allocFailed;   // set by any failed AllocZeroed
extern std::uint32_t g_startTime;    // clock time at which the current phase started

// Called once by WinMain after the display is set up and before the first frame.
// Returns nonzero when every allocation succeeded, 0 when one failed.
int InitCanvas(std::int32_t surfacePitch, std::int32_t pixelKind);

// A zero-filled block of size bytes, or nullptr (and g_allocFailed set) when none is given.
void* AllocZeroed(std::uint32_t size);

// Runs the effects' start-up initialisers in their fixed order.
void InitEffects();

// Zeroes columns 0 to 639 of the 480 rows of g_canvas; pixels beyond a row's 640th are left alone.
void ClearCanvas();

// Called once at shutdown; releases the work buffer.
void FreeCanvas();

// Puts the canvas, the clock, the flags, the slot table and the random generator back into their
// program-start state, releasing the work buffer. The show never calls it; the virtual backend
// does before each run, so that one process can run the show more than once.
void ResetComposer();
