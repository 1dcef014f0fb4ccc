// The ring records of effect 2 and the counters that pace their spawning.
#pragma once

#include <cstdint>

constexpr std::int32_t kStarRingCount = 16;   // records, used as a ring buffer
constexpr std::int32_t kStarRingPoints = 16;  // points per ring

struct StarRing {
    std::int32_t active;       // nonzero while the ring is live: counted and drawn
    float x[kStarRingPoints];  // offsets of the points from the screen centre at scale 1
    float y[kStarRingPoints];  // (screen y grows downward)
    float scale;               // current magnification
    float scaleSpeed;          // added to scale in each step
};

extern StarRing g_starRings[kStarRingCount];
// The record the next spawn overwrites; also the oldest, where each frame's drawing starts.
extern std::int32_t g_starRingNext;
extern std::int32_t g_starRingStepsSinceSpawn;  // only a spawn sets it back to 0
extern float g_starRingStartAngle;              // angle of the next ring's point pattern
