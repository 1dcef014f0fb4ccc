// Sparks: the spawn at the snake's head, the flight away from the centre, the freeing at the screen
// edge and the drawing of circles and links.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/snake.h"
#include "effects/sparks.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Lit;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kAmber = {255, 192, 0};

void StartSparks(PathPoint head) {
    ResetCoreForTest();
    ResetSparks();
    g_snakeHead = head;
}

std::vector<int> LiveSlots() {
    std::vector<int> slots;
    for (int i = 0; i < kSparkCount; ++i) {
        if (g_sparks[i].age != -1) {
            slots.push_back(i);
        }
    }
    return slots;
}

TEST(ResetSparks, FreesEverySlot) {
    for (Spark& spark : g_sparks) {
        spark.age = 5;
    }
    ResetSparks();
    EXPECT_TRUE(LiveSlots().empty());
}

TEST(FxSparks, SparkSpeedsAwayFromTheCentreUntilItLeavesTheScreen) {
    struct Position {
        int frame;
        int x, y;
    };
    const std::vector<Position> expected = {
        {1, 400, 300}, {3, 400, 300}, {4, 401, 300}, {10, 413, 308}};
    StartSparks({400, 300});
    EXPECT_EQ(FxSparks(1, 1, 0, 0), 1);
    const std::vector<int> slots = LiveSlots();
    ASSERT_EQ(slots.size(), 1u);
    const Spark& spark = g_sparks[slots[0]];
    for (int frame = 1; frame <= 28; ++frame) {
        if (frame > 1) {
            EXPECT_EQ(FxSparks(0, 1, 0, 0), 1);
        }
        for (const Position& p : expected) {
            if (p.frame == frame) {
                EXPECT_EQ(std::make_pair(spark.x, spark.y), std::make_pair(p.x, p.y))
                    << "frame " << frame;
            }
        }
        // Freed by the move of frame 28, which would take it to x = 648.
        EXPECT_EQ(spark.age == -1, frame == 28) << "frame " << frame;
    }
}

// Offsets are scaled with truncation toward zero: (321, 239) stays put while (256 + age) / 256 is
// below 2, also on the side where the offset is negative.
TEST(FxSparks, SparkBesideTheCentreWaitsUntilAge256) {
    StartSparks({321, 239});
    FxSparks(1, 255, 0, 0);
    const Spark& spark = g_sparks[LiveSlots().at(0)];
    EXPECT_EQ(std::make_pair(spark.x, spark.y), std::make_pair(321, 239));
    FxSparks(0, 1, 0, 0);
    EXPECT_EQ(spark.age, 256);
    EXPECT_EQ(std::make_pair(spark.x, spark.y), std::make_pair(322, 238));
}

TEST(FxSparks, NudgesAHeadOnTheCentresRowOrColumn) {
    struct Case {
        PathPoint head, nudged;
    };
    const Case cases[] = {
        {{320, 240}, {321, 239}},
        {{320, 100}, {321, 100}},
        {{100, 240}, {100, 239}},
        {{100, 100}, {100, 100}},
    };
    for (const Case& c : cases) {
        StartSparks(c.head);
        FxSparks(0, 1, 0, 0);
        EXPECT_EQ(std::make_pair(g_snakeHead.x, g_snakeHead.y),
                  std::make_pair(c.nudged.x, c.nudged.y))
            << "head (" << c.head.x << ", " << c.head.y << ")";
    }
}

TEST(FxSparks, SpawnFromTheCentreStartsBesideIt) {
    StartSparks({320, 240});
    FxSparks(1, 1, 0, 0);
    const canvas_check::Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawCircle(321, 239, 32, kWhite);
                              DrawCircle(321, 239, 4, kWhite);
                          })));
    EXPECT_EQ(std::make_pair(g_snakeHead.x, g_snakeHead.y), std::make_pair(321, 239));
}

// Before the snake has ever run the head is (0, 0): the flash shows there, and the first move
// takes the spark to x = -1, so it is freed before it is drawn.
TEST(FxSparks, SpawnFromTheCornerOnlyFlashes) {
    StartSparks({0, 0});
    FxSparks(1, 1, 0, 0);
    const canvas_check::Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] { DrawCircle(0, 0, 32, kWhite); })));
    EXPECT_TRUE(LiveSlots().empty());
}

TEST(FxSparks, SpawnTakesTheFirstFreeSlotFromARandomStart) {
    g_randState = 1;
    const int start = Rand() % 64;  // 41
    struct Case {
        std::vector<int> live;
        int spawned;
    };
    std::vector<int> toTheEnd;
    for (int i = start; i < 64; ++i) {
        toTheEnd.push_back(i);
    }
    const Case cases[] = {{{}, start}, {{start, start + 1}, start + 2}, {toTheEnd, 0}};
    for (const Case& c : cases) {
        StartSparks({400, 300});
        for (const int slot : c.live) {
            g_sparks[slot] = {400, 300, 1};
        }
        FxSparks(1, 0, 0, 0);
        EXPECT_EQ(g_sparks[c.spawned].age, 0) << "with " << c.live.size() << " live";
        EXPECT_EQ(LiveSlots().size(), c.live.size() + 1);
    }
}

TEST(FxSparks, WithEverySlotLiveANoteTakesOneNumberAndSpawnsNothing) {
    g_randState = 1;
    Rand();
    const std::uint32_t afterOneDraw = g_randState;
    StartSparks({400, 300});
    for (Spark& spark : g_sparks) {
        spark = {330, 250, 0};
    }
    FxSparks(1, 0, 0, 0);
    EXPECT_EQ(g_randState, afterOneDraw);
    for (const Spark& spark : g_sparks) {
        EXPECT_EQ(spark.age, 0);  // no spark was spawned over a live one
    }
}

// The chain links live sparks in slot order; each link is drawn after the circle of the spark it
// reaches, so it crosses that circle's outline.
TEST(FxSparks, DrawsTheLiveSparksAndLinksThemInSlotOrder) {
    StartSparks({400, 300});
    g_sparks[10] = {500, 400, 16};
    g_sparks[3] = {200, 100, 40};
    EXPECT_EQ(FxSparks(0, 0, 0, 0), 1);
    // Moved once, the offsets scaled by 272 / 256 and 296 / 256 and truncated toward zero.
    EXPECT_EQ(std::make_pair(g_sparks[10].x, g_sparks[10].y), std::make_pair(511, 410));
    EXPECT_EQ(std::make_pair(g_sparks[3].x, g_sparks[3].y), std::make_pair(182, 79));
    const canvas_check::Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([] {
                              DrawCircle(182, 79, 9, kWhite);
                              DrawCircle(511, 410, 6, kWhite);
                              DrawLine(182, 79, 511, 410, kAmber);
                          })));
}

TEST(FxSparks, WithoutLiveSparksDrawsNothingAndKeepsRunning) {
    StartSparks({400, 300});
    EXPECT_EQ(FxSparks(0, 1, 0, 0), 1);
    EXPECT_TRUE(Lit(Snapshot()).empty());
    EXPECT_EQ(g_randState, 1u);
}

}  // namespace
