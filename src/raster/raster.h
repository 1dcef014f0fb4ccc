// Raster primitives: colours, clipped pixels, circle outlines and clipped solid and dotted lines.
// All draw into g_canvas, take any coordinates and clip; a store replaces the pixel.
#pragma once

#include <cstdint>

#include "compose/canvas.h"

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The canvas pixel of a colour: red << 16 | green << 8 | blue.
constexpr std::uint32_t PackRgb(const Rgb& colour) {
    return static_cast<std::uint32_t>(colour.red) << 16 |
           static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

// ---- pixels and circles ----

// Stores value at (x, y) when 0 <= x <= 639 and 0 <= y <= 479. Inline: the bloom's rays and the
// circles store tens of thousands of single pixels a frame.
inline void PutPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
    if (x < 0 || x > 639 || y < 0 || y > 479) {
        return;
    }
    g_canvas.pixels[static_cast<std::intptr_t>(y) * g_canvas.stride + x] = value;
}

// Midpoint circle outline; a negative radius draws nothing.
void DrawCircle(std::int32_t cx, std::int32_t cy, std::int32_t radius, const Rgb& colour);

// The same outline with each of its eight octants kept when Rand() % 256 < density. The eight
// draws happen on every call, also when the radius is negative.
void DrawCircleOctants(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t density,
                       const Rgb& colour);

// ---- clipped lines ----

constexpr std::int32_t kClipWidth = 640;
constexpr std::int32_t kClipHeight = 480;

constexpr int kOutTop = 1;
constexpr int kOutBottom = 2;
constexpr int kOutRight = 4;
constexpr int kOutLeft = 8;

int OutCode(std::int32_t x, std::int32_t y);

// Slides (x, y) along (dx, dy) onto each clip edge whose bit is set in code: right, left, top,
// bottom, without recomputing the code between edges.
void ClipEndpoint(std::int32_t& x, std::int32_t& y, std::int32_t dx, std::int32_t dy, int code);

// 0 when the segment, possibly shortened, lies inside the clip rectangle; -1 when it is rejected
// (wholly on one side, or not settled within three passes).
int ClipLine(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2);

void OrderEndpointsByX(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2);
void OrderEndpointsByY(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2);

void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              const Rgb& colour);
// Every second and every third pixel along the major axis, from the end with the smaller one.
void DrawLineStep2(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   const Rgb& colour);
void DrawLineStep3(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   const Rgb& colour);
// Every n-th pixel; a step below 1 draws nothing.
void DrawLineStepN(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::int32_t n, const Rgb& colour);
