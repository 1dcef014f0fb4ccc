// The crosshair: where its targets land, the distance of the framing lines by age, and the chain
// that joins the shown targets oldest first.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "canvas_check.h"
#include "effects/crosshair.h"
#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Frame;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kYellow = {255, 255, 0};
constexpr Rgb kWhite = {255, 255, 255};

// The effect as at program start, after its initialiser.
void StartCrosshair() {
    ResetCoreForTest();
    for (CrosshairTarget& target : g_crosshairTargets) {
        target = {0, 0, 0};
    }
    g_crosshairNext = 0;
    g_crosshairLastCorner = 0;
    ResetCrosshair();
}

// A target at (x, y) framed at distance d, as the effect draws it.
void DrawTarget(int x, int y, int d) {
    DrawLineStep2(x - d, 0, x - d, 479, kYellow);
    DrawLineStep2(x + d, 0, x + d, 479, kYellow);
    DrawLineStep2(0, y - d, 639, y - d, kYellow);
    DrawLineStep2(0, y + d, 639, y + d, kYellow);
}

TEST(Crosshair, TargetsLandInACornerOtherThanThePreviousOne) {
    StartCrosshair();
    for (const CrosshairTarget& target : g_crosshairTargets) {
        EXPECT_EQ(target.age, 255);
    }
    struct Placed {
        int x;
        int y;
        int corner;    // bit 0 right, bit 1 bottom
        int attempts;  // four numbers each; the target keeps the last attempt's position
    };
    // From the generator's start. The first target is never top left, since the previous corner
    // starts at 0; a corner may come back after one other (the 8th and the 10th).
    const std::vector<Placed> expected = {
        {617, 50, 1, 1},  {74, 415, 2, 2},  {577, 421, 3, 1}, {594, 43, 1, 2}, {72, 466, 2, 1},
        {568, 462, 3, 2}, {601, 43, 1, 2},  {574, 441, 3, 1}, {47, 429, 2, 2}, {611, 468, 3, 1},
        {85, 52, 0, 1},   {71, 418, 2, 4},  {613, 44, 1, 1},  {10, 66, 0, 1},  {618, 49, 1, 1},
        {53, 468, 2, 1},  {625, 428, 3, 2},
    };
    for (int t = 0; t < static_cast<int>(expected.size()); ++t) {
        const std::uint32_t before = g_randState;
        EXPECT_EQ(FxCrosshair(1, 0, 0, 0), 1);
        const std::uint32_t after = g_randState;
        g_randState = before;
        for (int n = 0; n < 4 * expected[t].attempts; ++n) {
            Rand();
        }
        EXPECT_EQ(g_randState, after) << "target " << t;
        g_randState = after;
        const CrosshairTarget& target = g_crosshairTargets[t % 16];
        EXPECT_EQ(target.x, expected[t].x) << "target " << t;
        EXPECT_EQ(target.y, expected[t].y) << "target " << t;
        EXPECT_EQ(target.age, 0) << "target " << t;
        EXPECT_EQ(g_crosshairLastCorner, expected[t].corner) << "target " << t;
        EXPECT_EQ(g_crosshairNext, (t + 1) % 16) << "target " << t;
    }
    // The seventeenth target has overwritten the first record.
    EXPECT_EQ(g_crosshairTargets[0].x, 625);
    EXPECT_EQ(g_crosshairTargets[1].x, 74);
}

struct AgeCase {
    std::int32_t ageBefore;
    std::int32_t steps;
    std::int32_t distance;  // -1: not drawn
};

std::ostream& operator<<(std::ostream& out, const AgeCase& c) {
    return out << "age " << c.ageBefore << " with " << c.steps << " steps";
}

class CrosshairAge : public ::testing::TestWithParam<AgeCase> {};

TEST_P(CrosshairAge, FramingLinesSpreadJumpAndCloseIn) {
    const AgeCase& c = GetParam();
    StartCrosshair();
    g_crosshairTargets[0] = {300, 200, c.ageBefore};
    g_crosshairNext = 1;
    EXPECT_EQ(FxCrosshair(0, c.steps, 0, 0), 1);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                              if (c.distance >= 0) {
                                  DrawTarget(300, 200, c.distance);
                                  DrawCircle(300, 200, 8, kWhite);
                              }
                          })));
}

// Ages 1 to 15 stand the lines that far out, 16 to 31 at 48 - age; from 32 on, and for a record
// that never held a target, nothing is drawn.
INSTANTIATE_TEST_SUITE_P(Ages, CrosshairAge,
                         ::testing::Values(AgeCase{0, 1, 1}, AgeCase{5, 0, 5}, AgeCase{5, -2, 5},
                                           AgeCase{14, 1, 15}, AgeCase{15, 1, 32},
                                           AgeCase{15, 2, 31}, AgeCase{30, 1, 17},
                                           AgeCase{31, 1, -1}, AgeCase{20, 40, -1},
                                           AgeCase{255, 1, -1}));

TEST(Crosshair, AgesAreHeldAt32AndNeverUsedRecordsStay) {
    StartCrosshair();
    g_crosshairTargets[0] = {300, 200, 20};
    FxCrosshair(0, 40, 0, 0);
    EXPECT_EQ(g_crosshairTargets[0].age, 32);
    EXPECT_EQ(g_crosshairTargets[1].age, 255);
}

TEST(Crosshair, ShownTargetsAreJoinedOldestFirstAcrossHiddenRecords) {
    StartCrosshair();
    // Record 1 is the oldest; record 2 has aged out and record 3 never held a target, so the
    // chain runs 1, 5, 0.
    g_crosshairNext = 1;
    g_crosshairTargets[1] = {50, 30, 3};
    g_crosshairTargets[2] = {600, 450, 32};
    g_crosshairTargets[5] = {600, 40, 20};
    g_crosshairTargets[0] = {40, 440, 1};
    EXPECT_EQ(FxCrosshair(0, 0, 0, 0), 1);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawTarget(50, 30, 3);
                              DrawCircle(50, 30, 8, kWhite);
                              DrawTarget(600, 40, 28);
                              DrawLine(50, 30, 600, 40, kWhite);
                              DrawCircle(600, 40, 8, kWhite);
                              DrawTarget(40, 440, 1);
                              DrawLine(600, 40, 40, 440, kWhite);
                              DrawCircle(40, 440, 8, kWhite);
                          })));
}

}  // namespace
