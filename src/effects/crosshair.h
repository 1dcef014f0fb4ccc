// Crosshair (effect 13): its ring of corner targets, for the effect and its tests.
#pragma once

#include <cstdint>

struct CrosshairTarget {
    std::int32_t x;  // position in screen pixels
    std::int32_t y;
    std::int32_t age;  // steps since placed, held at 32; 255: never held a target
};

constexpr int kCrosshairTargetCount = 16;
constexpr std::int32_t kCrosshairAgeLimit = 32;  // ages stop here and are drawn only below it
constexpr std::int32_t kCrosshairNeverUsed = 255;

extern CrosshairTarget g_crosshairTargets[kCrosshairTargetCount];  // a ring, oldest at next
extern std::int32_t g_crosshairNext;  // record the next target overwrites, 0 to 15
// Corner code of the previous target: bit 0 set for the right side, bit 1 for the bottom.
extern std::int32_t g_crosshairLastCorner;
