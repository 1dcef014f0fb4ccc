// The mirror star: the base values a trigger draws, the turning and shrinking, the point mirror
// through the centre, and the corner lines and closing cross by level.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/mirror_star.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Frame;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kOrange = {255, 192, 0};

// The effect as at program start.
void StartStar() {
    ResetCoreForTest();
    for (MirrorStarPoint& point : g_mirrorStarPoints) {
        point = {};
    }
    g_mirrorStarLevel = 0;
}

struct LevelCase {
    std::int32_t steps;  // taken by the trigger's call
    std::int32_t level;
    int corner;  // the top left corner point (corner, corner); the others mirror it
    bool cross;
};

std::ostream& operator<<(std::ostream& out, const LevelCase& c) {
    return out << c.steps << " steps, level " << c.level;
}

class MirrorStarLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MirrorStarLevel, CornerLinesAndCrossCloseOnTheCentre) {
    // With volume 0 every base value is 0: the whole star sits on the centre pixel, and only the
    // corner lines and the cross show.
    const LevelCase& c = GetParam();
    StartStar();
    const std::uint32_t before = g_randState;
    EXPECT_EQ(FxMirrorStar(1, c.steps, 0, 0), c.level > 0 ? 1 : 0);
    EXPECT_EQ(g_mirrorStarLevel, c.level);
    const Frame actual = Snapshot();
    // Three numbers per point, whatever the volume.
    const std::uint32_t after = g_randState;
    g_randState = before;
    for (int n = 0; n < 48; ++n) {
        Rand();
    }
    EXPECT_EQ(g_randState, after);
    const int l = c.corner;
    EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                              DrawLineStep2(l, l, 320, 240, kOrange);
                              DrawLineStep2(639 - l, l, 320, 240, kOrange);
                              DrawLineStep2(l, 479 - l, 320, 240, kOrange);
                              DrawLineStep2(639 - l, 479 - l, 320, 240, kOrange);
                              if (c.cross) {
                                  DrawLineStep2(320, l, 320, 240, kOrange);
                                  DrawLineStep2(320, 479 - l, 320, 240, kOrange);
                                  DrawLineStep2(l, 240, 320, 240, kOrange);
                                  DrawLineStep2(639 - l, 240, 320, 240, kOrange);
                              }
                              PutPixel(320, 240, PackRgb(kOrange));
                          })));
}

// Corner points at (128, 128) ... (511, 351) at level 64 and at the screen corners at level 0;
// the cross from level 30 down, reaching the middles of the edges at 0.
INSTANTIATE_TEST_SUITE_P(Levels, MirrorStarLevel,
                         ::testing::Values(LevelCase{0, 64, 128, false},
                                           LevelCase{16, 32, 64, false},
                                           LevelCase{17, 30, 60, true}, LevelCase{32, 0, 0, true},
                                           LevelCase{50, 0, 0, true}));

TEST(MirrorStar, TriggerDrawsBaseValuesFromItsVolume) {
    StartStar();
    // From the generator's start, each number mod 4 x 64 + 1: 41, 18467 mod 257, 6334 mod 257.
    FxMirrorStar(1, 0, 0, 64);
    EXPECT_EQ(g_mirrorStarPoints[0].base[0], 41.0);
    EXPECT_EQ(g_mirrorStarPoints[0].base[1], 220.0);
    EXPECT_EQ(g_mirrorStarPoints[0].base[2], 166.0);
    for (const MirrorStarPoint& point : g_mirrorStarPoints) {
        for (const double value : point.base) {
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 256.0);
        }
    }
    // A note while running takes new values from its own volume and restores the level; the
    // angles turn on.
    FxMirrorStar(0, 5, 0, 64);
    const double angle = g_mirrorStarPoints[7].angle;
    FxMirrorStar(1, 0, 0, 1);
    EXPECT_EQ(g_mirrorStarLevel, 64);
    EXPECT_EQ(g_mirrorStarPoints[7].angle, angle);
    for (const MirrorStarPoint& point : g_mirrorStarPoints) {
        for (const double value : point.base) {
            EXPECT_LE(value, 4.0);
        }
    }
}

TEST(MirrorStar, StepsTurnEachPointAtItsOwnSpeedAndLowerTheLevel) {
    StartStar();
    FxMirrorStar(1, 2, 0, 10);
    EXPECT_EQ(g_mirrorStarLevel, 60);
    EXPECT_DOUBLE_EQ(g_mirrorStarPoints[0].angle, 0.01);
    EXPECT_DOUBLE_EQ(g_mirrorStarPoints[15].angle, 0.16);
    FxMirrorStar(0, 0, 0, 10);
    FxMirrorStar(0, -1, 0, 10);
    EXPECT_EQ(g_mirrorStarLevel, 60);
    EXPECT_DOUBLE_EQ(g_mirrorStarPoints[15].angle, 0.16);
}

struct ProjectionCase {
    double b0, b1, b2;
    double angle;
    std::int32_t level;
    int plusX, plusY;    // the point itself
    int minusX, minusY;  // its mirror through the centre
};

std::ostream& operator<<(std::ostream& out, const ProjectionCase& c) {
    return out << "angle " << c.angle << ", level " << c.level;
}

class MirrorStarProjection : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(MirrorStarProjection, PointAndItsMirrorAreJoinedByDottedLines) {
    // All sixteen points alike: every pair joins the point to itself with white pixels and to its
    // mirror with two dotted lines; the spoke and the corner lines run to the point.
    const ProjectionCase& c = GetParam();
    StartStar();
    for (MirrorStarPoint& point : g_mirrorStarPoints) {
        point.base[0] = c.b0;
        point.base[1] = c.b1;
        point.base[2] = c.b2;
        point.angle = c.angle;
    }
    g_mirrorStarLevel = c.level;
    EXPECT_EQ(FxMirrorStar(0, 0, 0, 0), 1);
    const Frame actual = Snapshot();
    const int l = 2 * c.level;
    EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                              DrawLine(320, 240, c.plusX, c.plusY, kWhite);
                              DrawLineStep2(l, l, c.plusX, c.plusY, kOrange);
                              DrawLineStep2(639 - l, l, c.plusX, c.plusY, kOrange);
                              DrawLineStep2(l, 479 - l, c.plusX, c.plusY, kOrange);
                              DrawLineStep2(639 - l, 479 - l, c.plusX, c.plusY, kOrange);
                              DrawLine(c.plusX, c.plusY, c.plusX, c.plusY, kWhite);
                              DrawLineStep2(c.minusX, c.minusY, c.plusX, c.plusY, kOrange);
                              DrawLine(c.minusX, c.minusY, c.minusX, c.minusY, kWhite);
                              DrawLineStep2(c.plusX, c.plusY, c.minusX, c.minusY, kOrange);
                          })));
}

// Unturned, the point is its base scaled by level / 64. A quarter turn about the three axes takes
// (b0, b1, b2) to (b0, -b2); at level 32 the offset (20.5, -15.5) truncates to (340, 224), and its
// mirror to (299, 255), one pixel off the exact pixel mirror.
INSTANTIATE_TEST_SUITE_P(Rotations, MirrorStarProjection,
                         ::testing::Values(ProjectionCase{40, 30, 7, 0.0, 64, 360, 270, 280, 210},
                                           ProjectionCase{41, 13, 31, 1.5707963267948966, 32, 340,
                                                          224, 299, 255}));

}  // namespace
