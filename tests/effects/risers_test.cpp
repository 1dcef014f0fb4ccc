// The risers: where a point starts, how long it rises on the screen by steps, the ring of 64
// slots and the chain through the live points in spawn order.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/risers.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Frame;
using canvas_check::Lit;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kPink = {255, 0, 132};

// The effect as at program start, after its initialiser.
void StartRisers() {
    ResetCoreForTest();
    for (int k = 0; k < kRiserCount; ++k) {
        g_riserX[k] = 0;
        g_riserY[k] = 0;
    }
    g_riserNext = 0;
    ResetRisers();
}

struct LifeCase {
    std::int32_t steps;  // in every frame
    int frames;          // frames in which the point is drawn
    int lastY;
};

std::ostream& operator<<(std::ostream& out, const LifeCase& c) {
    return out << c.steps << " steps per frame";
}

class RiserLife : public ::testing::TestWithParam<LifeCase> {};

TEST_P(RiserLife, PointRisesEightPixelsPerStepUntilItPassesTheTop) {
    const LifeCase& c = GetParam();
    StartRisers();
    // The placing call already moves the point; from the generator's start its x is 10 + 41.
    EXPECT_EQ(FxRisers(1, c.steps, 0, 0), 1);
    EXPECT_EQ(g_riserNext, 1);
    const Frame first = Snapshot();
    EXPECT_TRUE(SameFrame(first, Drawn([&] { DrawCircle(51, 470 - 8 * c.steps, 4, kPink); })));
    int frames = 1;
    int lastY = g_riserY[0];
    for (int call = 0; call < 100; ++call) {
        ClearCanvas();
        EXPECT_EQ(FxRisers(0, c.steps, 0, 0), 1);
        if (!Lit(Snapshot()).empty()) {
            ++frames;
            lastY = g_riserY[0];
        }
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(lastY, c.lastY);
    // Gone above the top edge, the point is no longer moved.
    EXPECT_EQ(g_riserY[0], -2);
}

INSTANTIATE_TEST_SUITE_P(Steps, RiserLife,
                         ::testing::Values(LifeCase{1, 58, 6}, LifeCase{2, 29, 6},
                                           LifeCase{3, 19, 14}));

TEST(Risers, NoStepLeavesThePointsWhereTheyStand) {
    StartRisers();
    FxRisers(1, 0, 0, 0);
    EXPECT_EQ(g_riserY[0], 470);
    FxRisers(0, -1, 0, 0);
    EXPECT_EQ(g_riserY[0], 470);
}

TEST(Risers, The65thPointOverwritesTheFirstSlot) {
    StartRisers();
    for (int n = 0; n < 64; ++n) {
        FxRisers(1, 1, 0, 0);
    }
    EXPECT_EQ(g_riserNext, 0);
    EXPECT_LT(g_riserY[0], 0);
    FxRisers(1, 0, 0, 0);
    EXPECT_EQ(g_riserNext, 1);
    EXPECT_EQ(g_riserY[0], 470);
}

TEST(Risers, ChainRunsInSpawnOrderAcrossDeadSlots) {
    StartRisers();
    // Slot 0 is the next to be overwritten, so the walk starts at slot 1 and ends with slot 0;
    // slot 2 is dead and does not break the chain.
    g_riserNext = 0;
    g_riserX[1] = 100;
    g_riserY[1] = 100;
    g_riserX[3] = 300;
    g_riserY[3] = 200;
    g_riserX[0] = 500;
    g_riserY[0] = 300;
    EXPECT_EQ(FxRisers(0, 0, 0, 0), 1);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawCircle(100, 100, 4, kPink);
                              DrawCircle(300, 200, 4, kPink);
                              DrawLineStep2(100, 104, 300, 196, kPink);
                              DrawCircle(500, 300, 4, kPink);
                              DrawLineStep2(300, 204, 500, 296, kPink);
                          })));
}

TEST(Risers, NothingLiveDrawsNothingAndKeepsRunning) {
    StartRisers();
    EXPECT_EQ(FxRisers(0, 1, 0, 0), 1);
    EXPECT_TRUE(Lit(Snapshot()).empty());
}

}  // namespace
