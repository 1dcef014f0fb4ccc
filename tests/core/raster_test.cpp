// Pixels, circles and clipped lines: the exact pixels each primitive stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "compose/canvas.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using Point = std::pair<int, int>;
// Three different channel values, so a swapped channel changes the packed number, and not black,
// so InkedPixels can see it.
constexpr Rgb kInk = {1, 2, 3};
constexpr std::uint32_t kInkValue = 0x010203;

// Every pixel of the 640 x 480 area that is not black, in row-major order.
std::vector<Point> InkedPixels() {
    std::vector<Point> points;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Rows start at multiples of the stride, but the scan stops at column 639: a store
            // into the padding of a wide row does not appear in the result.
            if (g_canvas.pixels[y * g_canvas.stride + x] != 0) {
                points.emplace_back(x, y);
            }
        }
    }
    return points;
}

// Puts an expected list into the order InkedPixels returns, by y and then x, and drops duplicates,
// because a pixel stored twice is still found once. Cases can therefore list their points in any
// order.
std::vector<Point> Sorted(std::vector<Point> points) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

TEST(PackRgb, PutsRedHighAndBlueLow) {
    EXPECT_EQ(PackRgb({0x12, 0x34, 0x56}), 0x123456u);
    EXPECT_EQ(PackRgb({255, 255, 255}), 0xFFFFFFu);
}

// These are the first outputs of the well-known generator state = state * 214013 + 2531011 that
// returns bits 16 to 30: from 1 the state becomes 2745024, and 2745024 >> 16 is 41. The octant
// tests below rely on the same seed giving the same numbers.
TEST(Rand, FollowsTheCLibraryContract) {
    g_randState = 1;
    EXPECT_EQ(Rand(), 41);
    EXPECT_EQ(Rand(), 18467);
    EXPECT_EQ(Rand(), 6334);
    EXPECT_EQ(Rand(), 26500);
}

TEST(PutPixel, StoresInsideAndIgnoresOutside) {
    // A stride of 700 leaves 60 padding columns, so a missing check on x = 640 would store at
    // index 640 without touching the next row.
    ResetCoreForTest(700);
    PutPixel(0, 0, 7);
    PutPixel(639, 479, 8);
    for (const auto& [x, y] : std::vector<Point>{{-1, 0}, {640, 0}, {0, -1}, {0, 480}}) {
        PutPixel(x, y, 9);
    }
    EXPECT_EQ(InkedPixels(), (std::vector<Point>{{0, 0}, {639, 479}}));
    EXPECT_EQ(g_canvas.pixels[479 * 700 + 639], 8u);
    // Nothing landed beyond column 639 of a wide row either.
    for (int i = 0; i < 700 * 480; ++i) {
        // Scans the full stride, since InkedPixels would not report a 9 in the padding.
        if (g_canvas.pixels[i] == 9) {
            ADD_FAILURE() << "stray store at " << i;
        }
    }
}

// The offsets are relative to the centre; an empty list means that the radius must draw nothing.
struct CircleCase {
    int radius;
    std::vector<Point> offsets;
};

void PrintTo(const CircleCase& c, std::ostream* os) {
    *os << "radius " << c.radius;
}

class DrawCircleTest : public ::testing::TestWithParam<CircleCase> {};

TEST_P(DrawCircleTest, StoresExactlyTheOutline) {
    ResetCoreForTest();
    const CircleCase& c = GetParam();
    DrawCircle(100, 100, c.radius, kInk);
    std::vector<Point> expected;
    for (const auto& [dx, dy] : c.offsets) {
        expected.emplace_back(100 + dx, 100 + dy);
    }
    // Comparing complete lists fails on an extra pixel as well as on a missing one.
    EXPECT_EQ(InkedPixels(), Sorted(expected));
}

// Each list is unchanged by swapping dx and dy or flipping a sign, as eight-way symmetry demands.
// Radius 0 collapses to the centre alone, radius 2 has 12 points without the corners (2, 2), and a
// negative radius has none.
INSTANTIATE_TEST_SUITE_P(Radii, DrawCircleTest,
                         ::testing::Values(CircleCase{0, {{0, 0}}},
                                           CircleCase{1, {{0, -1}, {0, 1}, {-1, 0}, {1, 0}}},
                                           CircleCase{2,
                                                      {{0, 2},
                                                       {0, -2},
                                                       {2, 0},
                                                       {-2, 0},
                                                       {1, 2},
                                                       {-1, 2},
                                                       {1, -2},
                                                       {-1, -2},
                                                       {2, 1},
                                                       {-2, 1},
                                                       {2, -1},
                                                       {-2, -1}}},
                                           CircleCase{3,
                                                      {{0, 3},
                                                       {0, -3},
                                                       {3, 0},
                                                       {-3, 0},
                                                       {1, 3},
                                                       {-1, 3},
                                                       {1, -3},
                                                       {-1, -3},
                                                       {3, 1},
                                                       {-3, 1},
                                                       {3, -1},
                                                       {-3, -1},
                                                       {2, 2},
                                                       {-2, 2},
                                                       {2, -2},
                                                       {-2, -2}}},
                                           CircleCase{-1, {}}));

TEST(DrawCircle, OffScreenCentreKeepsOnlyVisiblePoints) {
    ResetCoreForTest();
    DrawCircle(-1, 0, 1, kInk);
    // Of (-1, -1), (-1, 1), (-2, 0) and (0, 0) only the last lies on the canvas.
    EXPECT_EQ(InkedPixels(), (std::vector<Point>{{0, 0}}));
}

// Each call must use up exactly eight random numbers, even when it draws nothing, so that what
// later code gets from Rand does not depend on the radius or density passed here. The pairs are
// radius first, then density.
TEST(DrawCircleOctants, DrawsEightNumbersWhateverTheDensityOrRadius) {
    for (const auto& [radius, density] : std::vector<Point>{{10, 0}, {-5, 256}, {10, 256}}) {
        ResetCoreForTest();
        g_randState = 1234;
        DrawCircleOctants(320, 240, radius, density, kInk);
        const std::uint32_t after = g_randState;
        // Replays eight calls from the same seed to get the state the drawing should have left
        // behind.
        g_randState = 1234;
        for (int i = 0; i < 8; ++i) {
            Rand();
        }
        EXPECT_EQ(after, g_randState) << "radius " << radius << " density " << density;
        if (density == 0 || radius < 0) {
            EXPECT_TRUE(InkedPixels().empty());
        }
    }
}

// An octant is kept when Rand() % 256 is below the density; at 256 that holds for every number, so
// the outline must be complete.
TEST(DrawCircleOctants, FullDensityMatchesDrawCircle) {
    ResetCoreForTest();
    DrawCircle(300, 200, 37, kInk);
    const std::vector<Point> whole = InkedPixels();
    ResetCoreForTest();
    DrawCircleOctants(300, 200, 37, 256, kInk);
    EXPECT_EQ(InkedPixels(), whole);
}

TEST(DrawCircleOctants, KeepsOnlyTheOctantsItsNumbersChose) {
    ResetCoreForTest();
    // The seed is set twice: first to predict the eight choices, then so that the drawing meets
    // the same numbers. Octant k must use the k-th number.
    g_randState = 99;
    std::vector<bool> keep;
    for (int k = 0; k < 8; ++k) {
        keep.push_back(Rand() % 256 < 128);
    }
    g_randState = 99;
    DrawCircleOctants(320, 240, 20, 128, kInk);
    // Octant 0 holds the point straight below the centre, octant 4 the point straight right,
    // octant 2 the point straight above, octant 6 the point straight left.
    auto inked = [](int x, int y) { return g_canvas.pixels[y * 640 + x] == kInkValue; };
    // The probed points, 5 and 19 from the centre along the two axes, lie well inside their
    // octants, away from the axes and diagonals where neighbouring octants meet.
    EXPECT_EQ(inked(320 + 5, 240 + 19), keep[0]);
    EXPECT_EQ(inked(320 - 5, 240 + 19), keep[1]);
    EXPECT_EQ(inked(320 - 5, 240 - 19), keep[2]);
    EXPECT_EQ(inked(320 + 5, 240 - 19), keep[3]);
    EXPECT_EQ(inked(320 + 19, 240 + 5), keep[4]);
    EXPECT_EQ(inked(320 - 19, 240 + 5), keep[5]);
    EXPECT_EQ(inked(320 - 19, 240 - 5), keep[6]);
    EXPECT_EQ(inked(320 + 19, 240 - 5), keep[7]);
}

// Selects the line function that Draw calls; kStep4 goes through the general DrawLineStepN with a
// step of 4, the others have functions of their own.
enum class Walk { kSolid, kStep2, kStep3, kStep4 };

// The name becomes part of the GoogleTest test name, so it must be unique and made of letters,
// digits or underscores. The pixels may be listed in any order.
struct LineCase {
    const char* name;
    Walk walk;
    int x1, y1, x2, y2;
    std::vector<Point> pixels;
};

void Draw(Walk walk, int x1, int y1, int x2, int y2) {
    switch (walk) {
        case Walk::kSolid:
            DrawLine(x1, y1, x2, y2, kInk);
            break;
        case Walk::kStep2:
            DrawLineStep2(x1, y1, x2, y2, kInk);
            break;
        case Walk::kStep3:
            DrawLineStep3(x1, y1, x2, y2, kInk);
            break;
        case Walk::kStep4:
            DrawLineStepN(x1, y1, x2, y2, 4, kInk);
            break;
    }
}

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, StoresTheListedPixels) {
    const LineCase& c = GetParam();
    ResetCoreForTest();
    Draw(c.walk, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(InkedPixels(), Sorted(c.pixels));
    // A segment inside the screen gives the same pixels from either end; the clipper is not
    // symmetric, so only those are compared swapped.
    if (OutCode(c.x1, c.y1) != 0 || OutCode(c.x2, c.y2) != 0) {
        return;
    }
    // With a step this is a strict demand: Step2 from 0 to 5 stores 0, 2, 4, and drawn from 5 to 0
    // it must store the same, not 5, 3, 1. The walk may therefore not simply start at the first
    // endpoint given.
    ResetCoreForTest();
    Draw(c.walk, c.x2, c.y2, c.x1, c.y1);
    EXPECT_EQ(InkedPixels(), Sorted(c.pixels)) << "endpoints swapped";
}

// Both ends are included; from greater than to gives an empty list.
std::vector<Point> Row(int y, int from, int to) {
    std::vector<Point> points;
    for (int x = from; x <= to; ++x) {
        points.emplace_back(x, y);
    }
    return points;
}

// A line need not reach the row of its far endpoint: (0, 0) to (3, 1) stays in row 0. ClippedLeft
// shows that the slope is taken after clipping: the left end becomes (0, 2), and 3 rows over 10
// columns enter row 3 at x = 4 and row 4 at x = 7, where the unclipped slope of 1/4 would reach
// row 4 at x = 6. Stepped walks store the last point only when the length is a multiple of the
// step, as with 6 but not 5 for a step of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTest,
    ::testing::Values(
        LineCase{"SinglePoint", Walk::kSolid, 5, 5, 5, 5, {{5, 5}}},
        LineCase{"TieIsYMajor", Walk::kSolid, 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        LineCase{"ShortOfFarRow", Walk::kSolid, 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        LineCase{"Rising", Walk::kSolid, 0, 1, 3, 0, {{0, 1}, {1, 0}, {2, 0}, {3, 0}}},
        LineCase{"ClippedBothSides", Walk::kSolid, -100, 240, 700, 240, Row(240, 0, 639)},
        LineCase{"ClippedLeft",
                 Walk::kSolid,
                 -10,
                 0,
                 10,
                 5,
                 {{0, 2},
                  {1, 2},
                  {2, 2},
                  {3, 2},
                  {4, 3},
                  {5, 3},
                  {6, 3},
                  {7, 4},
                  {8, 4},
                  {9, 4},
                  {10, 4}}},
        LineCase{"BothLeft", Walk::kSolid, -10, 5, -1, 300, {}},
        LineCase{"BothAbove", Walk::kSolid, 5, -10, 300, -1, {}},
        LineCase{"BothBelowRight", Walk::kSolid, 650, 490, 700, 900, {}},
        LineCase{"CornerOnlyInThirdPass", Walk::kSolid, 99, -775, -241, 1865, {}},
        LineCase{"Step2", Walk::kStep2, 0, 0, 5, 0, {{0, 0}, {2, 0}, {4, 0}}},
        LineCase{"Step3Even", Walk::kStep3, 0, 0, 6, 0, {{0, 0}, {3, 0}, {6, 0}}},
        LineCase{"Step3Short", Walk::kStep3, 0, 0, 5, 0, {{0, 0}, {3, 0}}},
        LineCase{"Step4", Walk::kStep4, 0, 0, 8, 0, {{0, 0}, {4, 0}, {8, 0}}},
        LineCase{"Step2Vertical", Walk::kStep2, 7, 10, 7, 15, {{7, 10}, {7, 12}, {7, 14}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Both ends are left of the canvas, so the line is rejected before any clipping; -1 means
// rejected, and the arguments, passed by reference, keep their values.
TEST(ClipLine, MovesNothingWhenRejectedOnOneSide) {
    int x1 = -10, y1 = 5, x2 = -1, y2 = 300;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2), -1);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({-10, 5, -1, 300}));
}

// The exact line crosses y = 0 at about x = -0.81 and so misses the corner, but integer arithmetic
// moves both ends to (0, 0). Callers must go by the return value: coordinates inside the canvas do
// not mean that there is something to draw.
TEST(ClipLine, ThirdPassSettlesInsideYetRejects) {
    int x1 = 99, y1 = -775, x2 = -241, y2 = 1865;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2), -1);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 0, 0}));
}

TEST(ClipLine, ClipsLeftEdgeAlongTheSegment) {
    // The left edge is half way along the segment: y = 0 + 10 * 5 / 20 = 2.5, cut to 2. The right
    // end is already inside and stays.
    int x1 = -10, y1 = 0, x2 = 10, y2 = 5;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2), 0);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 2, 10, 5}));
}

TEST(DrawLine, FarOffEndpointsAreSafe) {
    ResetCoreForTest();
    // The coordinate differences reach 4294967295, and 4000000000 in the next call; neither fits a
    // 32-bit int.
    DrawLine(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, kInk);
    DrawLine(-2000000000, 240, 2000000000, 240, kInk);
    // Whatever the clipper settles on, every store stays on the canvas.
    for (const auto& [x, y] : InkedPixels()) {
        EXPECT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480);
    }
}

// A step of 0 would never advance and a negative one would move away from the end, so both must
// return before the walk begins.
TEST(DrawLineStepN, StepBelowOneDrawsNothing) {
    ResetCoreForTest();
    DrawLineStepN(0, 0, 10, 0, 0, kInk);
    DrawLineStepN(0, 0, 10, 0, -3, kInk);
    EXPECT_TRUE(InkedPixels().empty());
}

TEST(DrawLine, WideStrideStoresIntoTheRightRow) {
    ResetCoreForTest(768);
    DrawLine(600, 10, 639, 10, kInk);
    // The right end is included: column 639 is inked, while 640, the first padding column, stays
    // black.
    EXPECT_EQ(g_canvas.pixels[10 * 768 + 639], kInkValue);
    EXPECT_EQ(g_canvas.pixels[10 * 768 + 640], 0u);
}

}  // namespace
