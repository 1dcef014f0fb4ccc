// Lightning: the bolt's generation from the random sequence, its depth limit and the reveal of one
// level every two steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas_check.h"
#include "compose/canvas.h"
#include "effects/effects.h"
#include "effects/lightning.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "raster/trunc.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Lit;
using canvas_check::Snapshot;

// The first generator state from which the next values v[i] satisfy wanted[i](v[i]).
template <typename Wanted>
std::uint32_t StateGiving(const std::vector<Wanted>& wanted) {
    for (std::uint32_t state = 1;; ++state) {
        g_randState = state;
        bool all = true;
        for (const Wanted& w : wanted) {
            all = all && w(Rand());
        }
        if (all) {
            return state;
        }
    }
}

bool Forks(int r) {
    return r % 4 != 0;
}
bool Stops(int r) {
    return r % 4 == 0;
}
bool GoesOn(int r) {
    return r % 4 != 0;
}
bool Any(int) {
    return true;
}

// A segment as the bolt defines it: from (x, y) at angle and length, tip 4 pixels further.
LightningSegment Expected(int x, int y, float angle, float length, int depth) {
    const double s = std::sin(static_cast<double>(angle));
    const double c = std::cos(static_cast<double>(angle));
    return {x,
            y,
            TruncToInt(x + length * s),
            TruncToInt(y + length * c),
            TruncToInt(x + (length + 4.0) * s),
            TruncToInt(y + (length + 4.0) * c),
            depth};
}

void ExpectSegment(int index, const LightningSegment& expected) {
    const LightningSegment& s = g_lightningSegments[index];
    EXPECT_EQ(std::vector<int>({s.x1, s.y1, s.x2, s.y2, s.tipX, s.tipY, s.depth}),
              std::vector<int>({expected.x1, expected.y1, expected.x2, expected.y2, expected.tipX,
                                expected.tipY, expected.depth}))
        << "segment " << index;
}

// A bolt of three segments: the first forks (r1, r2), the fork neither forks nor goes on, then
// the first line goes on (r3, r4) into a segment that neither forks nor goes on. The numbers are
// taken a, r1, r2, (the fork's two), r3, r4, (the last segment's two).
TEST(FxLightning, GrowsTheBoltFromTheRandomSequenceDepthFirst) {
    using Test = bool (*)(int);
    const std::uint32_t state =
        StateGiving<Test>({Any, Forks, Any, Stops, Stops, GoesOn, Any, Stops, Stops});
    g_randState = state;
    std::vector<int> v;
    for (int i = 0; i < 9; ++i) {
        v.push_back(Rand());
    }
    const std::uint32_t afterNine = g_randState;

    ResetCoreForTest();
    g_randState = state;
    g_lightningSegmentCount = 100;  // the previous bolt, discarded
    g_lightningTime = 17;
    EXPECT_EQ(FxLightning(1, 1, 0, 0), 1);
    EXPECT_EQ(g_lightningTime, 1);
    ASSERT_EQ(g_lightningSegmentCount, 3);
    EXPECT_EQ(g_randState, afterNine);

    const float start = static_cast<float>((v[0] % 512) * 0.0078125);
    const LightningSegment first = Expected(320, 240, start, 20.0f, 0);
    const float longer = static_cast<float>(20.0f * 1.1);
    const float forkAngle = static_cast<float>(start - (v[2] % 64) * 0.015625 - 0.04);
    const float lineAngle = static_cast<float>(start + (v[6] % 64) * 0.015625 + 0.04);
    ExpectSegment(0, first);
    ExpectSegment(1, Expected(first.x2, first.y2, forkAngle, longer, 1));
    ExpectSegment(2, Expected(first.x2, first.y2, lineAngle, longer, 1));
}

TEST(GrowLightningBranch, MakesNoSegmentOfDepth12) {
    using Test = bool (*)(int);
    // At depth 11 a fork takes its turn but appends nothing, and going on takes r4 all the same.
    const std::uint32_t state = StateGiving<Test>({Forks, Any, GoesOn, Any});
    g_randState = state;
    for (int i = 0; i < 4; ++i) {
        Rand();
    }
    const std::uint32_t afterFour = g_randState;
    g_randState = state;
    g_lightningSegmentCount = 0;
    GrowLightningBranch(320, 240, 0.5f, 40.0f, 11);
    EXPECT_EQ(g_lightningSegmentCount, 1);
    EXPECT_EQ(g_lightningSegments[0].depth, 11);
    EXPECT_EQ(g_randState, afterFour);

    g_randState = state;
    g_lightningSegmentCount = 0;
    GrowLightningBranch(320, 240, 0.5f, 40.0f, 12);
    EXPECT_EQ(g_lightningSegmentCount, 0);
    EXPECT_EQ(g_randState, state);
}

// Over many bolts: no level beyond 11, and every segment grows from the end of an earlier one a
// level up.
TEST(FxLightning, EveryBoltStaysWithinTwelveLevels) {
    ResetCoreForTest();
    for (int bolt = 0; bolt < 300; ++bolt) {
        FxLightning(1, 1, 0, 0);
        ASSERT_GE(g_lightningSegmentCount, 1);
        ASSERT_LE(g_lightningSegmentCount, 4095);
        EXPECT_EQ(g_lightningSegments[0].x1, 320);
        EXPECT_EQ(g_lightningSegments[0].y1, 240);
        for (int i = 0; i < g_lightningSegmentCount; ++i) {
            const LightningSegment& s = g_lightningSegments[i];
            ASSERT_LE(s.depth, 11) << "bolt " << bolt;
            if (i == 0) {
                continue;
            }
            bool grown = false;
            for (int j = i - 1; j >= 0 && !grown; --j) {
                const LightningSegment& parent = g_lightningSegments[j];
                grown = parent.depth == s.depth - 1 && parent.x2 == s.x1 && parent.y2 == s.y1;
            }
            ASSERT_TRUE(grown) << "bolt " << bolt << ", segment " << i;
        }
    }
}

// A hand-made bolt of one horizontal segment per level, from (100, row) to (160, row) with its
// tip at (164, row), so that each level's drawing can be read off its own row.
void LayOutLevels() {
    g_lightningSegmentCount = 12;
    for (int depth = 0; depth < 12; ++depth) {
        const int row = 20 + depth * 36;
        g_lightningSegments[depth] = {100, row, 160, row, 164, row, depth};
    }
}

enum Drawn { kNone, kSolid, kEvery2nd, kEvery3rd };

Drawn HowLevelIsDrawn(const canvas_check::Frame& frame, int depth) {
    const int row = 20 + depth * 36;
    int lit = 0;
    for (int x = 100; x < 160; ++x) {
        lit += frame[row * 640 + x] != 0 ? 1 : 0;
    }
    const bool tipCircle = frame[row * 640 + 168] != 0;
    if (lit == 60 && tipCircle) {
        return kSolid;
    }
    if (!tipCircle && lit == 30) {
        return kEvery2nd;
    }
    if (!tipCircle && lit == 20) {
        return kEvery3rd;
    }
    EXPECT_EQ(lit, 0) << "depth " << depth;
    return kNone;
}

TEST(FxLightning, RevealsTheNewestLevelSolidAndTheTwoBehindItDotted) {
    constexpr int kNo = -1;
    struct Case {
        int time;
        int solid, every2nd, every3rd;
    };
    const Case cases[] = {
        {0, 0, kNo, kNo},   {1, 0, kNo, kNo},   {2, 1, 0, kNo},      {3, 1, 0, kNo},
        {10, 5, 4, 3},      {23, 11, 10, 9},    {24, kNo, 11, 10},   {25, kNo, 11, 10},
        {26, kNo, kNo, 11}, {27, kNo, kNo, 11}, {28, kNo, kNo, kNo},
    };
    for (const Case& c : cases) {
        ResetCoreForTest();
        LayOutLevels();
        g_lightningTime = c.time;
        EXPECT_EQ(FxLightning(0, 0, 0, 0), c.time < 28 ? 1 : 0) << "time " << c.time;
        const canvas_check::Frame frame = Snapshot();
        for (int depth = 0; depth < 12; ++depth) {
            const Drawn expected = depth == c.solid      ? kSolid
                                   : depth == c.every2nd ? kEvery2nd
                                   : depth == c.every3rd ? kEvery3rd
                                                         : kNone;
            EXPECT_EQ(HowLevelIsDrawn(frame, depth), expected)
                << "time " << c.time << ", depth " << depth;
        }
    }
}

TEST(FxLightning, RunLastsTwentyEightStepsWhateverTheirPace) {
    struct Case {
        int steps;
        int calls;  // including the note's call, the last returning 0
    };
    for (const Case& c : {Case{1, 28}, Case{3, 10}, Case{28, 1}}) {
        ResetCoreForTest();
        int calls = 1;
        int result = FxLightning(1, c.steps, 0, 0);
        while (result != 0 && calls < 100) {
            EXPECT_EQ(g_lightningTime, calls * c.steps);
            ClearCanvas();  // as the scheduler does before every frame
            result = FxLightning(0, c.steps, 0, 0);
            ++calls;
        }
        EXPECT_EQ(calls, c.calls) << "steps " << c.steps;
        EXPECT_TRUE(Lit(Snapshot()).empty()) << "steps " << c.steps;
    }
}

TEST(FxLightning, StepsOfZeroOrLessLeaveTheTimeAlone) {
    ResetCoreForTest();
    FxLightning(1, 5, 0, 0);
    FxLightning(0, 0, 0, 0);
    FxLightning(0, -3, 0, 0);
    EXPECT_EQ(g_lightningTime, 5);
}

}  // namespace
