// The circle fractal: its run of radii, the alternating turn, the carried steps, and the figure of
// nested circles with the line that shares its points across the recursion.
#include <gtest/gtest.h>

#include <vector>

#include "canvas_check.h"
#include "effects/circle_fractal.h"
#include "effects/effects.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kGreen = {128, 255, 0};
constexpr Rgb kWhite = {255, 255, 255};

// The effect as at program start.
void StartFractal() {
    ResetCoreForTest();
    g_fractalRadius = 0.0f;
    g_fractalGrowth = 0.0f;
    g_fractalDivisor = 0.0f;
    g_fractalSpin = 0.0f;
    g_fractalSpinReversed = 0;
    g_fractalPrevX = 0;
    g_fractalPrevY = 0;
    g_fractalCurX = 0;
    g_fractalCurY = 0;
    g_fractalBranches = 3;
}

TEST(CircleFractal, RadiusGrowsByShrinkingStepsAndTheRunEndsAt400) {
    StartFractal();
    const std::vector<float> firstRadii = {8.0f, 15.5f, 22.5f, 29.0f, 35.0f, 40.5f, 45.5f, 50.5f};
    int calls = 0;
    std::int32_t result = 1;
    while (result != 0 && calls < 200) {
        result = FxCircleFractal(calls == 0 ? 1 : 0, 1, 0, 0);
        if (calls < static_cast<int>(firstRadii.size())) {
            EXPECT_EQ(g_fractalRadius, firstRadii[calls]) << "call " << calls + 1;
        }
        ++calls;
    }
    // The 78th step brings the radius to 400.5; that call still draws and returns 0.
    EXPECT_EQ(calls, 78);
    EXPECT_EQ(g_fractalRadius, 400.5f);
    EXPECT_EQ(g_fractalGrowth, 5.0f);
    // The divisor never reaches its floor within a run.
    EXPECT_GT(g_fractalDivisor, 2.04f);
    EXPECT_LT(g_fractalDivisor, 2.06f);
}

TEST(CircleFractal, EachTriggerReversesTheTurnFromWhereItStood) {
    StartFractal();
    // First run: the flag turns to 1 and the spin falls.
    FxCircleFractal(1, 1, 0, 0);
    EXPECT_EQ(g_fractalSpinReversed, 1);
    EXPECT_FLOAT_EQ(g_fractalSpin, -0.005f);
    FxCircleFractal(0, 1, 0, 0);
    EXPECT_FLOAT_EQ(g_fractalSpin, -0.010f);
    // A trigger during the run restarts the growth and turns the other way from -0.010.
    FxCircleFractal(1, 1, 0, 0);
    EXPECT_EQ(g_fractalSpinReversed, 0);
    EXPECT_EQ(g_fractalRadius, 8.0f);
    EXPECT_FLOAT_EQ(g_fractalSpin, -0.005f);
    FxCircleFractal(0, 2, 0, 0);
    EXPECT_FLOAT_EQ(g_fractalSpin, 0.005f);
    // Third run: falling again.
    FxCircleFractal(1, 1, 0, 0);
    EXPECT_EQ(g_fractalSpinReversed, 1);
    EXPECT_NEAR(g_fractalSpin, 0.0f, 1e-6);
}

TEST(CircleFractal, StepsOfACallAreCarriedInDoubleAndNoStepChangesNothing) {
    StartFractal();
    FxCircleFractal(1, 0, 0, 0);
    EXPECT_EQ(g_fractalRadius, 0.0f);
    EXPECT_EQ(g_fractalSpin, 0.0f);
    FxCircleFractal(0, -3, 0, 0);
    EXPECT_EQ(g_fractalRadius, 0.0f);
    EXPECT_EQ(g_fractalGrowth, 8.0f);
    EXPECT_EQ(g_fractalDivisor, 4.0f);
    EXPECT_EQ(g_fractalSpin, 0.0f);
    // A hundred steps in one call: the spin sums to -0.5 in double and is rounded once. Rounding
    // after every step would leave it at -0.49999967.
    EXPECT_EQ(FxCircleFractal(0, 100, 0, 0), 0);
    EXPECT_EQ(g_fractalSpin, -0.5f);
    EXPECT_EQ(g_fractalRadius, 510.5f);
    EXPECT_EQ(g_fractalGrowth, 5.0f);
    // 4 less 80 times 0.025 is a hair above 2 in double, so one more decrement passes the floor.
    EXPECT_FLOAT_EQ(g_fractalDivisor, 1.975f);
}

TEST(DrawFractalNode, DepthOneDrawsItsCircleAndThreadsItsThreeChildren) {
    StartFractal();
    g_fractalPrevX = 320;
    g_fractalPrevY = 240;
    DrawFractalNode(320, 240, 40, kGreen, 0.0f, 4.0f, 3, 1);
    const canvas_check::Frame actual = Snapshot();
    // Children of radius 10, 30 pixels out at 0, 2.0943952 and 4.1887903 radians; the depth-0
    // children draw nothing, and the line visits their centres.
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawCircle(320, 240, 40, kGreen);
                              DrawLine(320, 240, 320, 270, kWhite);
                              DrawLine(320, 270, 345, 224, kWhite);
                              DrawLine(345, 224, 294, 225, kWhite);
                          })));
    EXPECT_EQ(g_fractalPrevX, 294);
    EXPECT_EQ(g_fractalPrevY, 225);
    EXPECT_EQ(g_fractalCurX, 294);
    EXPECT_EQ(g_fractalCurY, 225);
}

TEST(DrawFractalNode, DeeperNodesLeaveTheSharedPointsAtTheirLastDeepestCentre) {
    StartFractal();
    g_fractalPrevX = 320;
    g_fractalPrevY = 240;
    DrawFractalNode(320, 240, 40, kGreen, 0.0f, 4.0f, 3, 2);
    const canvas_check::Frame actual = Snapshot();
    // Each child circle comes before its sub-figure; the line runs on from one child's last
    // centre into the next child's, and after each child the root draws the single pixel where
    // the shared points stand.
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawCircle(320, 240, 40, kGreen);
                              DrawCircle(320, 270, 10, kGreen);
                              DrawLine(320, 240, 320, 277, kWhite);
                              DrawLine(320, 277, 326, 266, kWhite);
                              DrawLine(326, 266, 313, 266, kWhite);
                              DrawLine(313, 266, 313, 266, kWhite);
                              DrawCircle(345, 224, 10, kGreen);
                              DrawLine(313, 266, 345, 231, kWhite);
                              DrawLine(345, 231, 351, 220, kWhite);
                              DrawLine(351, 220, 338, 220, kWhite);
                              DrawLine(338, 220, 338, 220, kWhite);
                              DrawCircle(294, 225, 10, kGreen);
                              DrawLine(338, 220, 294, 232, kWhite);
                              DrawLine(294, 232, 300, 221, kWhite);
                              DrawLine(300, 221, 287, 221, kWhite);
                              DrawLine(287, 221, 287, 221, kWhite);
                          })));
    EXPECT_EQ(g_fractalCurX, 287);
    EXPECT_EQ(g_fractalCurY, 221);
}

TEST(CircleFractal, FrameIsSixLevelsOfCirclesAboutTheCentre) {
    // A divisor of 1.25 keeps every level's children well apart from their parents, so the last
    // centre that the line reaches tells how many levels were visited: (201, 171) after five,
    // (189, 164) after six, (180, 158) after seven. Six levels of three children are 364 circles;
    // each of them draws a line after each child, 1,092 lines.
    StartFractal();
    g_fractalRadius = 200.0f;
    g_fractalDivisor = 1.25f;
    g_fractalSpin = 0.0f;
    EXPECT_EQ(FxCircleFractal(0, 0, 0, 0), 1);
    const canvas_check::Frame actual = Snapshot();
    EXPECT_EQ(g_fractalCurX, 189);
    EXPECT_EQ(g_fractalCurY, 164);
    // The frame starts its line at the centre and draws in the effect's green.
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              g_fractalPrevX = 320;
                              g_fractalPrevY = 240;
                              DrawFractalNode(320, 240, 200, kGreen, 0.0f, 1.25f, 3, 6);
                          })));
}

}  // namespace
