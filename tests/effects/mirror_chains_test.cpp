// The mirror chains: where a point starts, how long it lives by speed, the reuse of the table,
// and chains drawn on both sides, unbroken by dead records and never joined to each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/mirror_chains.h"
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
void StartChains() {
    ResetCoreForTest();
    for (ChainPoint& point : g_chainPoints) {
        point = {0, 0, 0};
    }
    g_chainNext = 0;
    ResetMirrorChains();
}

void DrawPointPair(int x, int y) {
    DrawCircle(x, y, 4, kPink);
    DrawCircle(639 - x, y, 4, kPink);
}

TEST(MirrorChains, TriggerStartsThePointJustLeftOfTheMiddle) {
    StartChains();
    // From the generator's start: 41 mod 5 + 1 gives speed 2, and the placing call moves it once.
    EXPECT_EQ(FxMirrorChains(1, 1, 0, 0), 1);
    EXPECT_EQ(g_chainPoints[0].x, 286);
    EXPECT_EQ(g_chainPoints[0].y, 16);
    EXPECT_EQ(g_chainPoints[0].speed, 2);
    EXPECT_EQ(g_chainNext, 1);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] { DrawPointPair(286, 16); })));
}

TEST(MirrorChains, PointsFillTheRowsChainByChainAndThe241stReusesTheFirst) {
    StartChains();
    for (int n = 0; n < 240; ++n) {
        FxMirrorChains(1, 0, 0, 0);
    }
    EXPECT_EQ(g_chainNext, 0);
    EXPECT_EQ(g_chainPoints[14].y, 464);  // bottom row of chain 0
    EXPECT_EQ(g_chainPoints[15].y, 16);   // top row of chain 1
    EXPECT_EQ(g_chainPoints[239].y, 464);
    g_chainPoints[0].x = -5;
    FxMirrorChains(1, 0, 0, 0);
    EXPECT_EQ(g_chainNext, 1);
    EXPECT_EQ(g_chainPoints[0].x, 288);
    EXPECT_EQ(g_chainPoints[0].y, 16);
}

struct SpeedCase {
    std::int32_t speed;
    int frames;  // with one step per frame, the placing call's included
    int lastX;
};

std::ostream& operator<<(std::ostream& out, const SpeedCase& c) {
    return out << "speed " << c.speed;
}

class ChainLife : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ChainLife, PointIsDrawnUntilItsXGoesBelowZero) {
    const SpeedCase& c = GetParam();
    StartChains();
    // As a trigger would place it, with the speed chosen.
    g_chainPoints[0] = {288, 16, c.speed};
    g_chainNext = 1;
    int frames = 0;
    int lastX = -1;
    Frame lastFrame;
    for (int call = 0; call < 400; ++call) {
        ClearCanvas();
        EXPECT_EQ(FxMirrorChains(0, 1, 0, 0), 1);
        Frame frame = Snapshot();
        if (!Lit(frame).empty()) {
            ++frames;
            lastX = g_chainPoints[0].x;
            lastFrame = std::move(frame);
        }
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(lastX, c.lastX);
    // The last frame shows the point and its mirror image at 639 - x.
    EXPECT_TRUE(SameFrame(lastFrame, Drawn([&] { DrawPointPair(c.lastX, 16); })));
}

INSTANTIATE_TEST_SUITE_P(Speeds, ChainLife,
                         ::testing::Values(SpeedCase{1, 288, 0}, SpeedCase{2, 144, 0},
                                           SpeedCase{3, 96, 0}, SpeedCase{4, 72, 0},
                                           SpeedCase{5, 57, 3}));

TEST(MirrorChains, LargerStepsMoveSpeedTimesSteps) {
    StartChains();
    g_chainPoints[0] = {288, 16, 3};
    FxMirrorChains(0, 4, 0, 0);
    EXPECT_EQ(g_chainPoints[0].x, 276);
    FxMirrorChains(0, 0, 0, 0);
    FxMirrorChains(0, -2, 0, 0);
    EXPECT_EQ(g_chainPoints[0].x, 276);
}

TEST(MirrorChains, ChainsJoinTheirOwnPointsAcrossDeadRecords) {
    StartChains();
    // Chain 0: rows 0 and 2 live, row 1 dead. Chain 1: its top and bottom rows live.
    g_chainPoints[0] = {200, 16, 1};
    g_chainPoints[2] = {150, 80, 1};
    g_chainPoints[15] = {100, 16, 1};
    g_chainPoints[29] = {50, 464, 1};
    EXPECT_EQ(FxMirrorChains(0, 0, 0, 0), 1);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawPointPair(200, 16);
                              DrawLineStep2(200, 20, 150, 76, kPink);
                              DrawLineStep2(439, 20, 489, 76, kPink);
                              DrawPointPair(150, 80);
                              DrawPointPair(100, 16);
                              DrawLineStep2(100, 20, 50, 460, kPink);
                              DrawLineStep2(539, 20, 589, 460, kPink);
                              DrawPointPair(50, 464);
                          })));
}

TEST(MirrorChains, NothingLiveDrawsNothingAndKeepsRunning) {
    StartChains();
    EXPECT_EQ(FxMirrorChains(0, 1, 0, 0), 1);
    EXPECT_TRUE(Lit(Snapshot()).empty());
}

}  // namespace
