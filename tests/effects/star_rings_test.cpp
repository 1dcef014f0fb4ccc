// Star rings: the spawn gate, the growth, the retirement window and the dotted outlines and links
// that thin out as rings accumulate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/star_rings.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Point;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kBlue = {0, 96, 192};
constexpr double kPi = 3.141592653;

// The effect as at program start.
void StartStarRings() {
    ResetCoreForTest();
    std::memset(g_starRings, 0, sizeof g_starRings);
    g_starRingNext = 0;
    g_starRingStepsSinceSpawn = 0;
    g_starRingStartAngle = 0.0f;
}

// A hand-made live ring at scale 1 that does not grow: every point at fill on the screen, except
// the listed ones.
void LayRing(int record, Point fill, const std::vector<std::pair<int, Point>>& points = {}) {
    StarRing& ring = g_starRings[record];
    ring.active = 1;
    ring.scale = 1.0f;
    ring.scaleSpeed = 0.0f;
    for (int j = 0; j < 16; ++j) {
        ring.x[j] = static_cast<float>(fill.first - 320);
        ring.y[j] = static_cast<float>(fill.second - 240);
    }
    for (const auto& [j, p] : points) {
        ring.x[j] = static_cast<float>(p.first - 320);
        ring.y[j] = static_cast<float>(p.second - 240);
    }
}

// The generator state after n draws from state 1.
std::uint32_t StateAfterDraws(int n) {
    const std::uint32_t saved = g_randState;
    g_randState = 1;
    for (int i = 0; i < n; ++i) {
        Rand();
    }
    const std::uint32_t after = g_randState;
    g_randState = saved;
    return after;
}

int LiveRings() {
    int live = 0;
    for (const StarRing& ring : g_starRings) {
        live += ring.active != 0 ? 1 : 0;
    }
    return live;
}

TEST(FxStarRings, SpawnsOnlyWhenMoreThanEightStepsHavePassed) {
    struct Case {
        int counted;  // g_starRingStepsSinceSpawn before the call
        int trigger, steps;
        bool spawns;
        int countedAfter;
    };
    const Case cases[] = {
        {0, 1, 1, false, 1},  // the first note after start only arms the effect
        {8, 1, 1, false, 9}, {9, 1, 1, true, 1},    {9, 1, 0, true, 0},
        {9, 1, -2, true, 0}, {30, 0, 1, false, 31},
    };
    for (const Case& c : cases) {
        StartStarRings();
        g_starRingStepsSinceSpawn = c.counted;
        EXPECT_EQ(FxStarRings(c.trigger, c.steps, 0, 0), 1);
        EXPECT_EQ(g_starRings[0].active != 0, c.spawns) << "counted " << c.counted;
        EXPECT_EQ(g_starRingNext, c.spawns ? 1 : 0) << "counted " << c.counted;
        EXPECT_EQ(g_starRingStepsSinceSpawn, c.countedAfter) << "counted " << c.counted;
    }
}

// Eight outer points at radius 15 and eight inner at 10, pi / 8 apart; point i of record d stands
// at pattern position i - d, and each spawn turns the pattern by pi / 32.
TEST(FxStarRings, SpawnedRingsShareOneStarTurnedBySpawn) {
    StartStarRings();
    g_starRingStepsSinceSpawn = 9;
    FxStarRings(1, 0, 0, 0);
    g_starRingStepsSinceSpawn = 9;
    FxStarRings(1, 0, 0, 0);
    struct Case {
        int record, point;
        double radius, angle;
    };
    const Case cases[] = {
        {0, 0, 10, 0},
        {0, 1, 15, kPi / 8},
        {0, 4, 10, kPi / 2},
        {0, 8, 10, kPi},
        {1, 1, 10, kPi / 32},
        {1, 0, 15, -kPi / 8 + kPi / 32},
        {1, 2, 15, kPi / 8 + kPi / 32},
    };
    for (const Case& c : cases) {
        const StarRing& ring = g_starRings[c.record];
        EXPECT_NEAR(ring.x[c.point], c.radius * std::sin(c.angle), 1e-5)
            << "record " << c.record << ", point " << c.point;
        EXPECT_NEAR(ring.y[c.point], c.radius * std::cos(c.angle), 1e-5)
            << "record " << c.record << ", point " << c.point;
    }
    EXPECT_NEAR(g_starRingStartAngle, kPi / 16, 1e-6);
}

TEST(FxStarRings, RingSpawnedWithTwoStepsIsDrawnAlreadyGrown) {
    StartStarRings();
    g_starRingStepsSinceSpawn = 9;
    FxStarRings(1, 2, 0, 0);
    EXPECT_NEAR(g_starRings[0].scale, 1.0 + 0.15 + 0.1501, 1e-6);
    EXPECT_NEAR(g_starRings[0].scaleSpeed, 0.1502, 1e-6);
    EXPECT_EQ(g_starRingStepsSinceSpawn, 2);
}

TEST(FxStarRings, SeventeenthSpawnOverwritesTheOldestLiveRing) {
    StartStarRings();
    for (int spawn = 1; spawn <= 16; ++spawn) {
        g_starRingStepsSinceSpawn = 9;
        FxStarRings(1, 0, 0, 0);
    }
    EXPECT_EQ(LiveRings(), 16);
    EXPECT_EQ(g_starRingNext, 0);
    g_starRings[0].scale = 5.0f;
    g_starRingStepsSinceSpawn = 9;
    FxStarRings(1, 0, 0, 0);
    EXPECT_EQ(g_starRingNext, 1);
    EXPECT_EQ(g_starRings[0].scale, 1.0f);
    // Sixteen turns of pi / 32: point 0 of the new ring points to the right.
    EXPECT_NEAR(g_starRings[0].x[0], 10.0, 1e-4);
    EXPECT_NEAR(g_starRings[0].y[0], 0.0, 1e-4);
}

// A ring stays live while every point lies in x -256 to below 896 and y -256 to below 736, the
// point itself not truncated, even far off the screen.
TEST(FxStarRings, RetiresARingOnceAPointLeavesTheWindow) {
    struct Case {
        float x, y;  // offset of point 5 from the centre, at scale 1
        bool live;
    };
    const Case cases[] = {
        {-576.0f, 0.0f, true}, {-576.25f, 0.0f, false}, {575.75f, 0.0f, true},
        {576.0f, 0.0f, false}, {0.0f, -496.0f, true},   {0.0f, -496.25f, false},
        {0.0f, 495.75f, true}, {0.0f, 496.0f, false},
    };
    for (const Case& c : cases) {
        StartStarRings();
        LayRing(0, {320, 240});
        g_starRings[0].x[5] = c.x;
        g_starRings[0].y[5] = c.y;
        FxStarRings(0, 0, 0, 0);
        EXPECT_EQ(g_starRings[0].active != 0, c.live) << "point (" << c.x << ", " << c.y << ")";
    }
}

// Rings whose even points all lie at A = (100, 240) and odd points at B = (220, 240): every
// outline edge and every link is the line A-B, so the frame shows that line dotted with the step
// of the frame. With step 3 no number is drawn; otherwise one per candidate line: eight per ring
// and sixteen per ring after the oldest.
TEST(FxStarRings, DotStepAndRandomDrawsFollowTheLiveCount) {
    struct Case {
        int records;
        int retired;  // records among them that are out of the window this frame
        int step;
    };
    const Case cases[] = {
        {0, 0, 0},  {1, 0, 3},  {6, 0, 3},  {7, 1, 3},  {7, 0, 4},  {8, 0, 4},  {9, 0, 5},
        {10, 0, 5}, {11, 0, 6}, {12, 0, 6}, {13, 0, 7}, {14, 0, 7}, {15, 0, 8}, {16, 0, 8},
    };
    for (const Case& c : cases) {
        StartStarRings();
        for (int d = 0; d < c.records; ++d) {
            LayRing(d, {100, 240}, {});
            for (int j = 1; j < 16; j += 2) {
                g_starRings[d].x[j] = 220 - 320;
            }
        }
        for (int d = 0; d < c.retired; ++d) {
            g_starRings[d].x[3] = 1000;
        }
        EXPECT_EQ(FxStarRings(0, 0, 0, 0), 1);
        const canvas_check::Frame actual = Snapshot();
        const canvas_check::Frame expected = Drawn([&] {
            if (c.step != 0) {
                DrawLineStepN(100, 240, 220, 240, c.step, kBlue);
            }
        });
        EXPECT_TRUE(SameFrame(actual, expected)) << c.records << " records";
        const int live = c.records - c.retired;
        const int draws = c.step > 3 ? 8 * live + 16 * (live - 1) : 0;
        EXPECT_EQ(g_randState, StateAfterDraws(draws)) << c.records << " records";
    }
}

// Seven live rings (step 4): a candidate is kept when its number mod 8 is above 1. All points lie
// at A = (100, 240) except point 1 of the newest ring, at B = (220, 240); the line A-B comes only
// from that ring's first outline candidate (draw 128 of the frame) and its link from point 1
// (draw 137), every other candidate is the single pixel A.
TEST(FxStarRings, KeepTestDropsCandidatesWhoseNumberMod8IsAtMostStepMinus3) {
    struct Case {
        int outline, link;  // draws 128 and 137, mod 8
        bool shown;
    };
    const Case cases[] = {{1, 1, false}, {2, 1, true}, {1, 2, true}, {0, 0, false}, {7, 7, true}};
    for (const Case& c : cases) {
        std::uint32_t state = 1;
        for (;; ++state) {
            g_randState = state;
            int outline = -1, link = -1;
            for (int i = 0; i < 152; ++i) {
                const int r = Rand() % 8;
                outline = i == 128 ? r : outline;
                link = i == 137 ? r : link;
            }
            if (outline == c.outline && link == c.link) {
                break;
            }
        }
        StartStarRings();
        for (int d = 0; d < 7; ++d) {
            LayRing(d, {100, 240});
        }
        LayRing(6, {100, 240}, {{1, {220, 240}}});
        g_randState = state;
        FxStarRings(0, 0, 0, 0);
        const canvas_check::Frame actual = Snapshot();
        const canvas_check::Frame expected =
            Drawn([&] { DrawLineStepN(100, 240, c.shown ? 220 : 100, 240, 4, kBlue); });
        EXPECT_TRUE(SameFrame(actual, expected)) << "outline " << c.outline << ", link " << c.link;
    }
}

// Fixtures of a few hand-laid rings at A = (100, 240), B = (220, 240) and C = (160, 400), drawn
// with step 3 and no random numbers.
TEST(FxStarRings, DrawsEverySecondEdgeAndLinksToTheNextPointOfTheOlderLiveRing) {
    const Point a = {100, 240}, b = {220, 240}, c = {160, 400};
    struct Ring {
        int record;
        Point fill;
        std::vector<std::pair<int, Point>> points;
        bool retired;
    };
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        std::vector<std::pair<Point, Point>> lines;
    };
    const Case cases[] = {
        // Record 0 links its odd points to the next: 1-2 and 15-0; record 1 its even ones: 0-1.
        {"even record", {{0, c, {{0, a}, {1, b}}, false}}, {{b, c}, {c, c}, {c, a}}},
        {"odd record", {{1, c, {{0, a}, {1, b}}, false}}, {{a, b}, {c, c}}},
        // Point 0 of the newer ring is joined to point 1 of the older one.
        {"link", {{0, a, {{1, c}}, false}, {1, a, {{0, b}}, false}}, {{c, a}, {b, a}, {c, b}}},
        // A retired record between two live ones is skipped, and the chain goes across it.
        {"gap", {{0, a, {}, false}, {1, c, {}, true}, {2, b, {}, false}}, {{a, b}, {b, b}}},
    };
    for (const Case& test : cases) {
        StartStarRings();
        for (const Ring& ring : test.rings) {
            LayRing(ring.record, ring.fill, ring.points);
            g_starRings[ring.record].active = ring.retired ? 0 : 1;
        }
        FxStarRings(0, 0, 0, 0);
        const canvas_check::Frame actual = Snapshot();
        const canvas_check::Frame expected = Drawn([&] {
            for (const auto& [from, to] : test.lines) {
                DrawLineStepN(from.first, from.second, to.first, to.second, 3, kBlue);
            }
        });
        EXPECT_TRUE(SameFrame(actual, expected)) << test.name;
        EXPECT_EQ(g_randState, 1u) << test.name;
    }
}

}  // namespace
