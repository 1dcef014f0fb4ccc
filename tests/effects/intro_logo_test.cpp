// The intro logo: its table, the growth from the centre, the flicker and burst rules from tick
// 100 and the black frames from tick 200.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas_check.h"
#include "canvas_png.h"
#include "compose/canvas.h"
#include "effects/effects.h"
#include "effects/intro_logo.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Lit;
using canvas_check::Point;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kGreen = {0, 255, 0};

// The number of Rand() calls that take the generator from state from to state to.
int DrawsBetween(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t saved = g_randState;
    g_randState = from;
    int draws = 0;
    while (g_randState != to && draws < 100000) {
        Rand();
        ++draws;
    }
    g_randState = saved;
    return draws;
}

TEST(LogoTable, HoldsFiftySegmentsOnTheGridCentredOnItsMiddle) {
    int minX = 127, maxX = 0, minY = 18, maxY = 0;
    for (int i = 0; i < kLogoSegmentCount; ++i) {
        for (int k = 0; k < 4; k += 2) {
            const int x = kLogoSegments[i][k];
            const int y = kLogoSegments[i][k + 1];
            ASSERT_TRUE(x >= 0 && x <= 127 && y >= 0 && y <= 18) << "segment " << i;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    EXPECT_EQ(kLogoSegments[kLogoSegmentCount][0], -1);
    EXPECT_EQ((minX + maxX) / 2, 64);
    EXPECT_EQ((minY + maxY) / 2, 8);
}

TEST(IntroLogo, TickZeroShowsOneGreenPixelAtTheCentre) {
    ResetCoreForTest();
    IntroLogo(0);
    const canvas_check::Frame frame = Snapshot();
    EXPECT_EQ(Lit(frame), (std::vector<Point>{{320, 240}}));
    EXPECT_EQ(frame[240 * 640 + 320], PackRgb(kGreen));
}

TEST(IntroLogo, GrowsWithoutRandomNumbersBeforeTick100) {
    ResetCoreForTest();
    for (const int tick : {1, 15, 50, 99}) {
        IntroLogo(tick);
        EXPECT_FALSE(Lit(Snapshot()).empty()) << "tick " << tick;
        EXPECT_EQ(g_randState, 1u) << "tick " << tick;
    }
}

// The grid is mapped with the single-precision scale tick x 0.06666667: exactly 1 at tick 15,
// 3.0000002 at tick 45, which puts grid column 0 at x 127, not 128.
TEST(DrawLogo, MapsTheGridAboutTheScreenCentre) {
    struct Case {
        int tick;
        std::int32_t segment[4];
        std::int32_t screen[4];
    };
    const Case cases[] = {
        {15, {0, 0, 127, 18}, {256, 232, 383, 250}},
        {45, {0, 8, 64, 8}, {127, 240, 320, 240}},
        {45, {64, 0, 64, 18}, {320, 215, 320, 270}},
    };
    for (const Case& c : cases) {
        ResetCoreForTest();
        const std::int32_t table[][4] = {{c.segment[0], c.segment[1], c.segment[2], c.segment[3]},
                                         {-1, 0, 0, 0}};
        DrawLogo(table, c.tick);
        const canvas_check::Frame actual = Snapshot();
        EXPECT_TRUE(SameFrame(
            actual,
            Drawn([&] { DrawLine(c.screen[0], c.screen[1], c.screen[2], c.screen[3], kGreen); })))
            << "tick " << c.tick << ", segment from (" << c.segment[0] << ", " << c.segment[1]
            << ")";
    }
}

// One segment from the centre, (64, 8)-(74, 12), from generator states chosen so that its three
// numbers r1 = Rand() % 3, r2 = Rand() % 8, r3 = Rand() % 5 take the values of each case.
TEST(DrawLogo, FlickersAndBurstsByItsRandomNumbersFromTick100) {
    enum Shows { kNothing, kLine, kCircles };
    constexpr int kAny = -1, kNot7 = -2;
    struct Case {
        int tick;
        int r1, r2, r3;
        Shows shows;
        int draws;
        Point end;  // where (74, 12) lands at this tick
        int radius;
    };
    const Case cases[] = {
        {120, 1, kAny, kAny, kLine, 1, {400, 272}, 0},
        {120, 0, kNot7, kAny, kNothing, 2, {400, 272}, 0},
        {120, 0, 7, 3, kCircles, 3, {400, 272}, 14},
        // The burst compares the tick itself with r3 x 50: at tick 120 r3 = 2 shows nothing.
        {120, 0, 7, 2, kNothing, 3, {400, 272}, 0},
        {160, 1, kNot7, kAny, kNothing, 2, {426, 282}, 0},
        {160, 2, kAny, kAny, kLine, 1, {426, 282}, 0},
        {160, 0, 7, 4, kCircles, 3, {426, 282}, 28},
        {160, 0, 7, 3, kNothing, 3, {426, 282}, 0},
    };
    const auto matches = [](int wanted, int value) {
        return wanted == kAny || (wanted == kNot7 ? value != 7 : value == wanted);
    };
    const std::int32_t table[][4] = {{64, 8, 74, 12}, {-1, 0, 0, 0}};
    for (const Case& c : cases) {
        ResetCoreForTest();
        std::uint32_t state = 1;
        for (;; ++state) {
            g_randState = state;
            const int r1 = Rand() % 3, r2 = Rand() % 8, r3 = Rand() % 5;
            if (matches(c.r1, r1) && matches(c.r2, r2) && matches(c.r3, r3)) {
                break;
            }
        }
        g_randState = state;
        DrawLogo(table, c.tick);
        const canvas_check::Frame actual = Snapshot();
        const canvas_check::Frame expected = Drawn([&] {
            if (c.shows == kLine) {
                DrawLine(320, 240, c.end.first, c.end.second, kGreen);
            } else if (c.shows == kCircles) {
                DrawCircle(320, 240, c.radius, kGreen);
                DrawCircle(c.end.first, c.end.second, c.radius, kGreen);
            }
        });
        EXPECT_TRUE(SameFrame(actual, expected)) << "tick " << c.tick << ", r1 " << c.r1;
        EXPECT_EQ(DrawsBetween(state, g_randState), c.draws)
            << "tick " << c.tick << ", r1 " << c.r1;
    }
}

TEST(IntroLogo, IsBlackFromTick200ButStillDrawsTwoOrThreeNumbersPerSegment) {
    for (const int tick : {200, 251}) {
        ResetCoreForTest();
        IntroLogo(tick);
        EXPECT_TRUE(Lit(Snapshot()).empty()) << "tick " << tick;
        const std::uint32_t after = g_randState;
        // Per segment r1 and r2, and r3 when r2 is 7.
        g_randState = 1;
        for (int i = 0; i < kLogoSegmentCount; ++i) {
            Rand();
            if (Rand() % 8 == 7) {
                Rand();
            }
        }
        EXPECT_EQ(g_randState, after) << "tick " << tick;
    }
}

TEST(DrawLogo, EmptyTableLeavesACleanBlackFrame) {
    ResetCoreForTest();
    DrawCircle(320, 240, 50, kGreen);
    const std::int32_t empty[][4] = {{-1, 0, 0, 0}};
    DrawLogo(empty, 150);
    EXPECT_TRUE(Lit(Snapshot()).empty());
    EXPECT_EQ(g_randState, 1u);
}

// Not a check of behaviour: frames for a person to look at, written to the build tree.
TEST(IntroLogo, WritesPreviewFrames) {
    ResetCoreForTest();
    for (const int tick : {15, 50, 99}) {
        IntroLogo(tick);
        const std::string path =
            std::string(LINEBEAT_PREVIEW_DIR) + "/intro-" + std::to_string(tick) + ".png";
        EXPECT_TRUE(WriteCanvasPng(path)) << path;
    }
}

}  // namespace
