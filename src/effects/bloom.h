// Bloom (effect 7): its rays and fade state and the ray drawer, for the effect and its tests.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// One ray of the bloom; every field a 32-bit float.
struct BloomRay {
    float angle;           // direction in radians: distance r lies at (320 + r sin, 240 + r cos)
    float angleSpeed;      // added to angle in each step: +0.005 or -0.005
    float bendPhase;       // its sine sets how much the ray bends
    float bendPhaseSpeed;  // added to bendPhase in each step
    float length;          // base length, a whole number from 80 to 129
};

constexpr int kBloomRayCount = 32;

extern BloomRay g_bloomRays[kBloomRayCount];
extern float g_bloomRadius;                // circle radius and ray start: 60 from the first trigger
extern std::int32_t g_bloomDensity;        // 256 at an accepted trigger, 4 less per step, down to 0
extern std::uint32_t g_bloomTriggerCount;  // accepted triggers so far; its parity sets the turn

// Dots from distance start to start + reach, 0.2 apart, the direction turning by bend per dot,
// then a tip circle of radius 4 in the colour's red and green. Called by FxBloom for each ray
// whose random number passes the density.
void DrawBloomRay(float angle, float bend, float reach, float start, const Rgb& colour);
