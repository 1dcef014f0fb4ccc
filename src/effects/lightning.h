// The bolt of effect 10: its segment table, its clock and the generator of its branches.
#pragma once

#include <cstdint>

// One straight piece of the bolt.
struct LightningSegment {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
    std::int32_t tipX;  // 4 pixels beyond the end: the centre of the tip circle
    std::int32_t tipY;
    std::int32_t depth;  // 0 for the first segment, one more along a line and into a fork
};

// Far more than a bolt can hold: with every segment forking and no line stopping early, twelve
// levels make 4,095 segments.
constexpr std::int32_t kLightningSegmentCapacity = 65535;
constexpr std::int32_t kLightningDepthLimit = 12;
constexpr std::int32_t kLightningDuration = 28;  // steps from a bolt's generation to the end

extern LightningSegment g_lightningSegments[kLightningSegmentCapacity];
extern std::int32_t g_lightningSegmentCount;  // records of the current bolt
extern std::int32_t g_lightningTime;          // steps since the current bolt was generated

// Appends one line of the bolt from (x, y), and depth first every fork that leaves it: a
// segment, then its whole fork, then the next segment of the line. Called by FxLightning when a
// note comes, and by itself for the forks.
void GrowLightningBranch(std::int32_t x, std::int32_t y, float angle, float length,
                         std::int32_t depth);
