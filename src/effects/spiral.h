// Spiral (effect 5): its brightness and turning angle, for the effect and its tests.
#pragma once

#include <cstdint>

extern std::int32_t g_spiralBrightness;  // 32 at a trigger, one less per step, down to 0
extern float g_spiralAngle;              // radians, 0.11 less per step; never reset
