// Effect 12: a star of sixteen points turning in three dimensions, mirrored through the centre,
// shrinking into it over 32 steps while dotted lines run in from the corners and a cross closes.
#include "effects/mirror_star.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "raster/trunc.h"

MirrorStarPoint g_mirrorStarPoints[kMirrorStarPointCount] = {};
std::int32_t g_mirrorStarLevel = 0;

constexpr std::int32_t kStarFullLevel = 64;
constexpr std::int32_t kStarLevelFall = 2;
constexpr double kStarTurnUnit = 0.005;  // point i turns by (i + 1) units per step
constexpr double kStarLevelScale = 64.0;
constexpr int kStarPairDistance = 4;  // point i is joined to point i + 4
constexpr int kStarPairRounds = 80;   // k = 0, 3, ..., 78
constexpr int kStarPairStride = 3;
constexpr int kStarCornerRounds = 12;  // rounds 0, 3, 6 and 9 also draw a corner line
constexpr std::int32_t kStarCrossBelowLevel = 32;
constexpr Rgb kStarWhite = {255, 255, 255};
constexpr Rgb kStarOrange = {255, 192, 0};

// A point's own screen position and its mirror through the centre, each truncated from the real
// offset, so the mirror is not always the exact pixel mirror.
struct StarPixel {
    std::int32_t x;
    std::int32_t y;
};

namespace {

StarPixel Plus(const MirrorStarPoint& point) {
    return {TruncToInt(320 + point.x), TruncToInt(240 + point.y)};
}

StarPixel Minus(const MirrorStarPoint& point) {
    return {TruncToInt(320 - point.x), TruncToInt(240 - point.y)};
}

// New base values for every point, each 0 to 4 x volume, three numbers per point.
void StartStar(std::int32_t volume) {
    const std::int64_t range = 4 * static_cast<std::int64_t>(volume) + 1;
    for (MirrorStarPoint& point : g_mirrorStarPoints) {
        for (double& value : point.base) {
            value = static_cast<double>(Rand() % range);
        }
    }
    g_mirrorStarLevel = kStarFullLevel;
}

// Rotation about the z, x and y axes by the point's angle, then scaling by level / 64.
void ProjectPoint(MirrorStarPoint& point, std::int32_t level) {
    double s = 0;
    double c = 0;
    SinCos(point.angle, &s, &c);
    const double b0 = point.base[0];
    const double b1 = point.base[1];
    const double b2 = point.base[2];
    const double x1 = b0 * c - b1 * s;
    const double y1 = b0 * s + b1 * c;
    const double y2 = y1 * c - b2 * s;
    const double z1 = b2 * c + y1 * s;
    const double x2 = x1 * c + z1 * s;
    point.x = level * x2 / kStarLevelScale;
    point.y = level * y2 / kStarLevelScale;
}

}  // namespace

std::int32_t FxMirrorStar(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                          std::int32_t volume) {
    // A note while running draws new base values from its own volume; the angles go on.
    if (trigger != 0) {
        StartStar(volume);
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        for (int p = 0; p < kMirrorStarPointCount; ++p) {
            g_mirrorStarPoints[p].angle += (p + 1) * kStarTurnUnit;
        }
        if (g_mirrorStarLevel > 0) {
            g_mirrorStarLevel -= kStarLevelFall;
        }
    }
    const std::int32_t level = g_mirrorStarLevel;
    for (MirrorStarPoint& point : g_mirrorStarPoints) {
        ProjectPoint(point, level);
    }

    const StarPixel spoke = Plus(g_mirrorStarPoints[0]);
    DrawLine(320, 240, spoke.x, spoke.y, kStarWhite);

    // The first 16 rounds take every point once; the rest go over the pairs of rounds 0 to 30
    // again. The corner points move out to the screen corners as the level falls.
    const std::int32_t l = 2 * level;
    const StarPixel corners[4] = {{l, l}, {639 - l, l}, {l, 479 - l}, {639 - l, 479 - l}};
    for (int k = 0; k < kStarPairRounds; k += kStarPairStride) {
        const MirrorStarPoint& a = g_mirrorStarPoints[k % kMirrorStarPointCount];
        const MirrorStarPoint& b =
            g_mirrorStarPoints[(k + kStarPairDistance) % kMirrorStarPointCount];
        const StarPixel aPlus = Plus(a);
        const StarPixel aMinus = Minus(a);
        const StarPixel bPlus = Plus(b);
        const StarPixel bMinus = Minus(b);
        DrawLine(aPlus.x, aPlus.y, bPlus.x, bPlus.y, kStarWhite);
        DrawLineStep2(aMinus.x, aMinus.y, bPlus.x, bPlus.y, kStarOrange);
        DrawLine(aMinus.x, aMinus.y, bMinus.x, bMinus.y, kStarWhite);
        DrawLineStep2(aPlus.x, aPlus.y, bMinus.x, bMinus.y, kStarOrange);
        if (k < kStarCornerRounds) {
            const StarPixel& corner = corners[k / kStarPairStride];
            DrawLineStep2(corner.x, corner.y, aPlus.x, aPlus.y, kStarOrange);
        }
    }

    // In the second half of the run a cross closes in on the centre from the middles of the edges.
    if (level < kStarCrossBelowLevel) {
        DrawLineStep2(320, l, 320, 240, kStarOrange);
        DrawLineStep2(320, 479 - l, 320, 240, kStarOrange);
        DrawLineStep2(l, 240, 320, 240, kStarOrange);
        DrawLineStep2(639 - l, 240, 320, 240, kStarOrange);
    }
    return g_mirrorStarLevel > 0 ? 1 : 0;
}
