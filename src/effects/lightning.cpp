// Effect 10: a random branching bolt grown from the screen centre at each note and revealed one
// level every two steps, the newest level solid with tip circles and the two behind it dotted.
#include "effects/lightning.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "raster/trunc.h"

LightningSegment g_lightningSegments[kLightningSegmentCapacity];
std::int32_t g_lightningSegmentCount = 0;
std::int32_t g_lightningTime = 0;

constexpr Rgb kLightningYellow = {255, 255, 0};
constexpr double kLightningGrowth = 1.1;   // length factor to the next segment and to a fork
constexpr std::int32_t kLightningTip = 4;  // tip extension and tip circle radius
constexpr double kLightningTurnUnit = 0.015625;
constexpr double kLightningTurnBase = 0.04;

void GrowLightningBranch(std::int32_t x, std::int32_t y, float angle, float length,
                         std::int32_t depth) {
    // Every line turns the same way at each joint, and each fork leaves its parent turned the
    // other way; the draws come r1, (r2 and the whole fork), r3, r4 at every joint.
    while (depth < kLightningDepthLimit) {
        double sine = 0;
        double cosine = 0;
        SinCos(static_cast<double>(angle), &sine, &cosine);
        LightningSegment& segment = g_lightningSegments[g_lightningSegmentCount];
        ++g_lightningSegmentCount;
        segment.x1 = x;
        segment.y1 = y;
        segment.x2 = TruncToInt(x + length * sine);
        segment.y2 = TruncToInt(y + length * cosine);
        const double tipLength = static_cast<double>(length) + kLightningTip;
        segment.tipX = TruncToInt(x + tipLength * sine);
        segment.tipY = TruncToInt(y + tipLength * cosine);
        segment.depth = depth;
        const std::int32_t endX = segment.x2;
        const std::int32_t endY = segment.y2;

        if (Rand() % 4 != 0) {
            // A fork from the deepest level takes its turn but appends nothing.
            const std::int32_t turn = Rand() % 64;
            GrowLightningBranch(
                endX, endY,
                static_cast<float>(angle - turn * kLightningTurnUnit - kLightningTurnBase),
                static_cast<float>(length * kLightningGrowth), depth + 1);
        }
        if (Rand() % 4 == 0) {
            return;
        }
        length = static_cast<float>(length * kLightningGrowth);
        depth = depth + 1;
        const std::int32_t turn = Rand() % 64;
        angle = static_cast<float>(angle + turn * kLightningTurnUnit + kLightningTurnBase);
        x = endX;
        y = endY;
    }
}

std::int32_t FxLightning(std::int32_t trigger, std::int32_t steps, std::int32_t, std::int32_t) {
    if (trigger != 0) {
        // A new bolt replaces the old one, finished or not. Its start direction covers 0 to
        // 3.9921875 radians only, not the whole turn.
        g_lightningSegmentCount = 0;
        const std::int32_t a = Rand();
        GrowLightningBranch(320, 240, static_cast<float>((a % 512) * 0.0078125), 20.0f, 0);
        g_lightningTime = 0;
    }
    if (steps > 0) {
        g_lightningTime += steps;
    }
    const std::int32_t newest = g_lightningTime / 2;
    for (std::int32_t i = 0; i < g_lightningSegmentCount; ++i) {
        const LightningSegment& s = g_lightningSegments[i];
        if (s.depth == newest - 2) {
            DrawLineStep3(s.x1, s.y1, s.x2, s.y2, kLightningYellow);
        } else if (s.depth == newest - 1) {
            DrawLineStep2(s.x1, s.y1, s.x2, s.y2, kLightningYellow);
        } else if (s.depth == newest) {
            // The circle's radius equals the tip's extension, so it just touches the segment.
            DrawLine(s.x1, s.y1, s.x2, s.y2, kLightningYellow);
            DrawCircle(s.tipX, s.tipY, kLightningTip, kLightningYellow);
        }
    }
    return g_lightningTime < kLightningDuration ? 1 : 0;
}
