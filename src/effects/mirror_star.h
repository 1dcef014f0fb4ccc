// Mirror star (effect 12): its sixteen turning points and its level, for the effect and its tests.
#pragma once

#include <cstdint>

// One point of the star; every field a double.
struct MirrorStarPoint {
    double base[3];  // the unrotated point, whole numbers drawn at each trigger
    double x;        // offset from the centre after rotation and scaling, worked out every call
    double y;
    double angle;  // rotation angle in radians; only grows
};

constexpr int kMirrorStarPointCount = 16;

extern MirrorStarPoint g_mirrorStarPoints[kMirrorStarPointCount];
extern std::int32_t g_mirrorStarLevel;  // 64 at a trigger, 2 less per step, down to 0
