// The silent intro's logo table and the drawing of a logo table at a tick.
#pragma once

#include <cstdint>

// Segments x1, y1, x2, y2 on a 128 x 19 grid, drawn about grid point (64, 8); the entry after the
// last has -1 as its x1.
constexpr std::int32_t kLogoSegmentCount = 50;
extern const std::int32_t kLogoSegments[kLogoSegmentCount + 1][4];

// Clears the canvas and draws the segments of a -1-terminated table as the intro shows them at
// tick. IntroLogo draws kLogoSegments through it.
void DrawLogo(const std::int32_t segments[][4], std::int32_t tick);
