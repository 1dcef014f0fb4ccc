// The spiral: its colour by brightness, the angle that turns on across triggers, and the figure of
// a centre line and 126 ever longer segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/spiral.h"
#include "raster/raster.h"
#include "raster/trunc.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Frame;
using canvas_check::Lit;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

// The effect as at program start.
void StartSpiral() {
    ResetCoreForTest();
    g_spiralBrightness = 0;
    g_spiralAngle = 0.0f;
}

std::uint32_t At(const Frame& frame, int x, int y) {
    return frame[y * 640 + x];
}

// The figure at angle a in the given colour: the line from radius 100 to the centre, and segment
// k from radius 100 + 3k at angle a + 0.2k to radius 103 + 4k at angle a + 0.2(k + 1).
Frame Spiral(double a, const Rgb& colour) {
    auto x = [](double r, double t) { return TruncToInt(r * std::sin(t) + 320); };
    auto y = [](double r, double t) { return TruncToInt(r * std::cos(t) + 240); };
    return Drawn([&] {
        DrawLine(x(100, a), y(100, a), 320, 240, colour);
        for (int k = 0; k < 126; ++k) {
            const double from = a + 0.2 * k;
            const double to = a + 0.2 * (k + 1);
            DrawLine(x(100 + 3 * k, from), y(100 + 3 * k, from), x(103 + 4 * k, to),
                     y(103 + 4 * k, to), colour);
        }
    });
}

TEST(Spiral, TriggerLightsItAndEachStepDarkensItOneLevel) {
    StartSpiral();
    EXPECT_EQ(FxSpiral(1, 1, 0, 0), 1);
    EXPECT_EQ(g_spiralBrightness, 31);
    EXPECT_EQ(At(Snapshot(), 320, 240), 0x7C009Bu);  // (124, 0, 155), the centre line's end
    ClearCanvas();
    EXPECT_EQ(FxSpiral(1, 0, 0, 0), 1);
    EXPECT_EQ(At(Snapshot(), 320, 240), 0x8000A0u);  // a trigger with no step: (128, 0, 160)
    // 31 steps later the brightness is 0: that call draws in black and ends the run.
    EXPECT_EQ(FxSpiral(0, 31, 0, 0), 1);
    EXPECT_EQ(g_spiralBrightness, 1);
    ClearCanvas();
    EXPECT_EQ(FxSpiral(0, 1, 0, 0), 0);
    EXPECT_TRUE(Lit(Snapshot()).empty());
}

TEST(Spiral, AngleTurnsOnEveryStepAndAcrossTriggers) {
    StartSpiral();
    FxSpiral(1, 2, 0, 0);
    EXPECT_FLOAT_EQ(g_spiralAngle, -0.22f);
    // No step: brightness and angle stay.
    FxSpiral(0, 0, 0, 0);
    FxSpiral(0, -5, 0, 0);
    EXPECT_EQ(g_spiralBrightness, 30);
    EXPECT_FLOAT_EQ(g_spiralAngle, -0.22f);
    // The angle goes on falling once the brightness is 0.
    g_spiralBrightness = 1;
    EXPECT_EQ(FxSpiral(0, 3, 0, 0), 0);
    EXPECT_EQ(g_spiralBrightness, 0);
    EXPECT_FLOAT_EQ(g_spiralAngle, -0.55f);
    // A new trigger keeps the angle.
    FxSpiral(1, 0, 0, 0);
    EXPECT_EQ(g_spiralBrightness, 32);
    EXPECT_FLOAT_EQ(g_spiralAngle, -0.55f);
}

TEST(Spiral, FigureIsTheCentreLineAnd126Segments) {
    // The outer segments run off the screen and are clipped; from segment 100 on they start beyond
    // the corners' distance from the centre and never show.
    for (const float angle : {0.0f, -1.1f, -57.75f}) {
        StartSpiral();
        g_spiralAngle = angle;
        g_spiralBrightness = 20;
        EXPECT_EQ(FxSpiral(0, 0, 0, 0), 1);
        const Frame actual = Snapshot();
        EXPECT_TRUE(SameFrame(actual, Spiral(angle, {80, 0, 100}))) << "angle " << angle;
    }
}

}  // namespace
