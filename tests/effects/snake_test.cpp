// The snake: its subdivision path, the window of 300 segments along it, the head and the fading.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "canvas_check.h"
#include "effects/effects.h"
#include "effects/snake.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Lit;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

// Returns a pair because pairs compare directly in EXPECT_EQ and sort in a std::set. It reads the
// shared path table, so the path must be built before any expected value is taken from it.
std::pair<int, int> At(int position) {
    return {g_snakePath[position].x, g_snakePath[position].y};
}

std::pair<int, int> Head() {
    return {g_snakeHead.x, g_snakeHead.y};
}

// The path built as at start-up and the snake as it is before its first note.
void StartSnake() {
    ResetCoreForTest();
    // The SubdividePath test overwrites the first points of the shared path, so each run rebuilds
    // it instead of relying on test order.
    BuildSnakePath();
    g_snakeIndex = 0;
    g_snakeBrightness = 0;
    g_snakeHead = {0, 0};
}

// The frame of segments from the given path positions, in the given red.
canvas_check::Frame Window(const std::vector<int>& starts, std::uint8_t red) {
    return Drawn([&] {
        for (const int p : starts) {
            // The modulo closes the path: position 5460 joins to position 0.
            const PathPoint& to = g_snakePath[(p + 1) % 5461];
            DrawLine(g_snakePath[p].x, g_snakePath[p].y, to.x, to.y, {red, 0, 0});
        }
    });
}

// Both ends are included, so 201 to 500 gives 300 positions.
std::vector<int> Positions(int from, int to) {
    std::vector<int> positions;
    for (int p = from; p <= to; ++p) {
        positions.push_back(p);
    }
    return positions;
}

TEST(SubdividePath, AppendsMidpointsQuarterByQuarter) {
    g_snakePathFill = 0;
    SubdividePath(0, 0, 640, 480, 2);
    ASSERT_EQ(g_snakePathFill, 5);
    // Depth 2 gives the centre and then one midpoint per quarter: top left, bottom right, top
    // right, bottom left.
    const std::vector<std::pair<int, int>> expected = {
        {320, 240}, {160, 120}, {480, 360}, {480, 120}, {160, 360}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(At(i), expected[i]) << "point " << i;
    }
    // Depth 0 ends the recursion and must append nothing.
    g_snakePathFill = 0;
    SubdividePath(0, 0, 640, 480, 0);
    EXPECT_EQ(g_snakePathFill, 0);
}

TEST(BuildSnakePath, BuildsAClosedPathOf5461DistinctPointsOnScreen) {
    BuildSnakePath();
    // Seven levels of quartering give 1 + 4 + 16 + 64 + 256 + 1024 + 4096 = 5461 points.
    ASSERT_EQ(g_snakePathLength, 5461);
    // The first seven points go down through the top left quarters, halving with truncation (15 to
    // 7, 7 to 3), before the walk turns to the sibling quarters.
    const std::vector<std::pair<int, int>> start = {{320, 240}, {160, 120}, {80, 60}, {40, 30},
                                                    {20, 15},   {10, 7},    {5, 3},   {15, 11},
                                                    {15, 3},    {5, 11},    {30, 22}, {25, 18}};
    for (int i = 0; i < static_cast<int>(start.size()); ++i) {
        EXPECT_EQ(At(i), start[i]) << "point " << i;
    }
    EXPECT_EQ(At(5460), std::make_pair(5, 476));
    // The set drops duplicates, so its size reaches 5461 only if no two points coincide.
    std::set<std::pair<int, int>> distinct;
    for (int i = 0; i < 5461; ++i) {
        distinct.insert(At(i));
        ASSERT_TRUE(At(i).first >= 5 && At(i).first <= 635 && At(i).second >= 3 &&
                    At(i).second <= 476)
            << "point " << i;
    }
    EXPECT_EQ(distinct.size(), 5461u);
}

TEST(FxSnake, FirstNoteJumpsAheadAndDrawsThreeHundredSegments) {
    StartSnake();
    EXPECT_EQ(FxSnake(1, 1, 0, 0), 1);
    // The note adds 200 and the step 1. Brightness starts at 32 and loses 1, and the expected red
    // 186 is 6 x 31.
    EXPECT_EQ(g_snakeIndex, 201);
    EXPECT_EQ(g_snakeBrightness, 31);
    const canvas_check::Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Window(Positions(201, 500), 186)));
    // The head sits at the end of the last segment, which starts at 500.
    EXPECT_EQ(Head(), At(501));
}

// The window wraps around the closed path: the segment from the last point runs back to the
// first, (320, 240).
TEST(FxSnake, WindowWrapsAroundTheEndOfThePath) {
    struct Case {
        int start;  // g_snakeIndex before a note with steps 1
        std::vector<int> segments;
        std::pair<int, int> head;
    };
    // From 5099 the window starts at 5300: 161 segments up to 5460 and 139 from 0 to 138 make 300.
    std::vector<int> wrapped = Positions(5300, 5460);
    for (int p = 0; p <= 138; ++p) {
        wrapped.push_back(p);
    }
    StartSnake();  // the path, for the expected heads
    const Case cases[] = {
        {5099, wrapped, At(139)},
        {4960, Positions(5161, 5460), {320, 240}},
    };
    for (const Case& c : cases) {
        StartSnake();
        g_snakeIndex = c.start;
        FxSnake(1, 1, 0, 0);
        const canvas_check::Frame actual = Snapshot();
        EXPECT_TRUE(SameFrame(actual, Window(c.segments, 186))) << "from " << c.start;
        EXPECT_EQ(Head(), c.head) << "from " << c.start;
    }
}

TEST(FxSnake, NoteWrapsTheIndexBeforeTheSteps) {
    StartSnake();
    g_snakeIndex = 5400;
    FxSnake(1, 0, 0, 0);
    // 5400 + 200 = 5600, less 5461 is 139.
    EXPECT_EQ(g_snakeIndex, 139);
    EXPECT_EQ(g_snakeBrightness, 32);
    FxSnake(1, 3, 0, 0);
    EXPECT_EQ(g_snakeIndex, 342);
}

TEST(FxSnake, FadesOneLevelPerStepAndStopsWhenDark) {
    StartSnake();
    EXPECT_EQ(FxSnake(1, 30, 0, 0), 1);
    EXPECT_EQ(g_snakeBrightness, 2);
    // Steps of 0 or less move nothing.
    EXPECT_EQ(FxSnake(0, 0, 0, 0), 1);
    EXPECT_EQ(FxSnake(0, -5, 0, 0), 1);
    // 200 for the note plus 30 steps; the two calls before this added nothing.
    EXPECT_EQ(g_snakeIndex, 230);
    EXPECT_EQ(FxSnake(0, 1, 0, 0), 1);
    EXPECT_EQ(FxSnake(0, 1, 0, 0), 0);
    EXPECT_EQ(g_snakeBrightness, 0);
    // A note continues from where the snake stopped.
    EXPECT_EQ(FxSnake(1, 1, 0, 0), 1);
    // The two single steps moved the index to 232, then the note adds 200 and its step 1.
    EXPECT_EQ(g_snakeIndex, 433);
}

TEST(FxSnake, CallThatGoesDarkDrawsInBlackButStillMovesTheHead) {
    StartSnake();
    EXPECT_EQ(FxSnake(1, 40, 0, 0), 0);
    EXPECT_EQ(g_snakeBrightness, 0);
    EXPECT_TRUE(Lit(Snapshot()).empty());
    // Brightness stops at 0 after 32 of the 40 steps, yet the index takes all 40: 200 + 40.
    EXPECT_EQ(g_snakeIndex, 240);
    EXPECT_EQ(Head(), At(540));
}

}  // namespace
