// Effect 8: circles nested six levels deep about the centre, growing and turning, threaded by one
// white line through the centres of a seventh, undrawn level.
#include "effects/circle_fractal.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/trunc.h"

float g_fractalRadius = 0.0f;
float g_fractalGrowth = 0.0f;
float g_fractalDivisor = 0.0f;
float g_fractalSpin = 0.0f;
std::int32_t g_fractalSpinReversed = 0;
std::int32_t g_fractalPrevX = 0;
std::int32_t g_fractalPrevY = 0;
std::int32_t g_fractalCurX = 0;
std::int32_t g_fractalCurY = 0;
std::int32_t g_fractalBranches = 3;

constexpr std::int32_t kFractalLevels = 6;
constexpr double kFullTurn = 6.283185306;
constexpr double kGrowthFloor = 5.0;
constexpr double kGrowthDecrement = 0.5;
constexpr double kDivisorFloor = 2.0;
constexpr double kDivisorDecrement = 0.025;
constexpr double kSpinChange = 0.005;
constexpr float kRadiusLimit = 400.0f;
constexpr Rgb kCircleColour = {128, 255, 0};
constexpr Rgb kLineColour = {255, 255, 255};

void DrawFractalNode(std::int32_t x, std::int32_t y, std::int32_t radius, const Rgb& colour,
                     float spin, float divisor, std::int32_t branches, std::int32_t depth) {
    if (depth <= 0) {
        return;
    }
    DrawCircle(x, y, radius, colour);
    // The children touch this circle from inside: radius r / divisor, centred r - r / divisor away.
    const double share = radius / static_cast<double>(divisor);
    const std::int32_t childRadius = TruncToInt(share);
    const float orbit = static_cast<float>(radius - share);
    const double step = kFullTurn / branches;
    float offset = 0.0f;
    double sum = 0.0;
    do {
        double sine = 0;
        double cosine = 0;
        SinCos(static_cast<double>(offset) + spin, &sine, &cosine);
        g_fractalCurX = TruncToInt(x + orbit * sine);
        g_fractalCurY = TruncToInt(y + orbit * cosine);
        DrawFractalNode(g_fractalCurX, g_fractalCurY, childRadius, colour, spin, divisor, branches,
                        depth - 1);
        // The child's own calls have moved both shared points to the last centre its deepest level
        // reached; for a child of depth 1 or more this line is that single pixel.
        DrawLine(g_fractalPrevX, g_fractalPrevY, g_fractalCurX, g_fractalCurY, kLineColour);
        g_fractalPrevX = g_fractalCurX;
        g_fractalPrevY = g_fractalCurY;
        // The unrounded sum decides whether another child follows; the offset itself is a float.
        sum = offset + step;
        offset = static_cast<float>(sum);
    } while (sum < kFullTurn);
}

std::int32_t FxCircleFractal(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                             std::int32_t /*volume*/) {
    if (trigger != 0) {
        g_fractalRadius = 0.0f;
        g_fractalGrowth = 8.0f;
        g_fractalDivisor = 4.0f;
        g_fractalSpinReversed = g_fractalSpinReversed == 0 ? 1 : 0;
    }
    if (steps > 0) {
        const double spinChange = g_fractalSpinReversed != 0 ? -kSpinChange : kSpinChange;
        // A call's steps are carried in double and stored once, when they are all done.
        double radius = g_fractalRadius;
        double growth = g_fractalGrowth;
        double spin = g_fractalSpin;
        double divisor = g_fractalDivisor;
        for (std::int32_t i = 0; i < steps; ++i) {
            radius += growth;
            if (growth > kGrowthFloor) {
                growth -= kGrowthDecrement;
            }
            spin += spinChange;
            if (divisor > kDivisorFloor) {
                divisor -= kDivisorDecrement;
            }
        }
        g_fractalRadius = static_cast<float>(radius);
        g_fractalGrowth = static_cast<float>(growth);
        g_fractalSpin = static_cast<float>(spin);
        g_fractalDivisor = static_cast<float>(divisor);
    }
    g_fractalPrevX = 320;
    g_fractalPrevY = 240;
    DrawFractalNode(320, 240, TruncToInt(g_fractalRadius), kCircleColour, g_fractalSpin,
                    g_fractalDivisor, g_fractalBranches, kFractalLevels);
    // The frame in which the radius reaches the limit is still drawn in full.
    return g_fractalRadius < kRadiusLimit ? 1 : 0;
}
