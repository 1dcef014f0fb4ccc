// Effect 5: a spiral of 126 ever longer segments winding four times about the centre, with a line
// from the centre to its start; lit by each trigger, it darkens over 32 steps and turns as it goes.
#include "effects/spiral.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/raster.h"
#include "raster/trunc.h"

std::int32_t g_spiralBrightness = 0;
float g_spiralAngle = 0.0f;

constexpr std::int32_t kSpiralFullBrightness = 32;
constexpr double kSpiralTurn = 0.11;
constexpr float kSpiralStartRadius = 100.0f;
constexpr float kSpiralRadiusGrowth = 3.0f;
constexpr std::int32_t kSpiralFirstExtra = 3;  // first segment's end over its start, +1 per segment
constexpr double kSpiralSegmentAngle = 0.2;
constexpr double kSpiralCoverage = 25.132741224;  // four turns

namespace {

std::int32_t SpiralX(double radius, double angle) {
    return TruncToInt(radius * Sin(angle) + 320);
}

std::int32_t SpiralY(double radius, double angle) {
    return TruncToInt(radius * Cos(angle) + 240);
}

}  // namespace

std::int32_t FxSpiral(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                      std::int32_t /*volume*/) {
    if (trigger != 0) {
        g_spiralBrightness = kSpiralFullBrightness;
    }
    // The angle turns on every step, also once the brightness has reached 0.
    for (std::int32_t i = 0; i < steps; ++i) {
        if (g_spiralBrightness > 0) {
            g_spiralBrightness -= 1;
        }
        g_spiralAngle = static_cast<float>(g_spiralAngle - kSpiralTurn);
    }
    const std::int32_t b = g_spiralBrightness;
    const Rgb colour = {static_cast<std::uint8_t>(4 * b), 0, static_cast<std::uint8_t>(5 * b)};
    const double start = g_spiralAngle;
    DrawLine(SpiralX(kSpiralStartRadius, start), SpiralY(kSpiralStartRadius, start), 320, 240,
             colour);
    // Each segment ends extra pixels further out than the next one starts; the outer ones run off
    // the screen and are clipped by the line primitive.
    const double end = start + kSpiralCoverage;
    double angle = start;
    float radius = kSpiralStartRadius;
    std::int32_t extra = kSpiralFirstExtra;
    while (angle < end) {
        const double outer = static_cast<double>(radius) + extra;
        const double next = angle + kSpiralSegmentAngle;
        DrawLine(SpiralX(radius, angle), SpiralY(radius, angle), SpiralX(outer, next),
                 SpiralY(outer, next), colour);
        radius = static_cast<float>(radius + kSpiralRadiusGrowth);
        extra += 1;
        angle = next;
    }
    return g_spiralBrightness != 0 ? 1 : 0;
}
