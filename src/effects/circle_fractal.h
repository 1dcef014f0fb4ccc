// Circle fractal (effect 8): its state and the recursive node drawer, for the effect and its tests.
#pragma once

#include <cstdint>

#include "raster/raster.h"

extern float g_fractalRadius;   // top circle's radius: the growth summed over the run
extern float g_fractalGrowth;   // added to the radius in a step: 8 at a trigger, down to 5
extern float g_fractalDivisor;  // a circle's radius over its children's: 4, down toward 2
extern float g_fractalSpin;     // direction of every first child, radians; never reset
extern std::int32_t g_fractalSpinReversed;  // toggled by each trigger; nonzero: the spin decreases
extern std::int32_t g_fractalPrevX;         // shared previous point of the threading line
extern std::int32_t g_fractalPrevY;
extern std::int32_t g_fractalCurX;  // shared current point: the child centre computed last
extern std::int32_t g_fractalCurY;
extern std::int32_t g_fractalBranches;  // children per circle, 3 for the whole run

// Draws the circle at (x, y) and, depth - 1 levels down, the circles of its children, each child's
// whole sub-figure before the next; after each child it draws the line from the shared previous
// point to the shared current point. Called by FxCircleFractal with depth 6 and by itself.
void DrawFractalNode(std::int32_t x, std::int32_t y, std::int32_t radius, const Rgb& colour,
                     float spin, float divisor, std::int32_t branches, std::int32_t depth);
