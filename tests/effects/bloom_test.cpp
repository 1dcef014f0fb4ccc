// The bloom: which triggers it takes, the turn by accepted trigger, the order of its random draws,
// its rays of dots with their tips, the reach by volume and the fade.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "canvas_check.h"
#include "effects/bloom.h"
#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

using canvas_check::Drawn;
using canvas_check::Frame;
using canvas_check::SameFrame;
using canvas_check::Snapshot;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kYellow = {255, 255, 0};

// The effect as at program start.
void StartBloom() {
    ResetCoreForTest();
    for (BloomRay& ray : g_bloomRays) {
        ray = {};
    }
    g_bloomRadius = 0.0f;
    g_bloomDensity = 0;
    g_bloomTriggerCount = 0;
}

// A figure whose rays all point straight down without bending, at the given density.
void StraightFigure(std::int32_t density) {
    StartBloom();
    for (int j = 0; j < kBloomRayCount; ++j) {
        g_bloomRays[j] = {0.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(80 + j)};
    }
    g_bloomRadius = 60.0f;
    g_bloomDensity = density;
}

// How many numbers the generator gave between the two states.
int DrawsBetween(std::uint32_t before, std::uint32_t after) {
    g_randState = before;
    for (int n = 0; n < 10000; ++n) {
        if (g_randState == after) {
            return n;
        }
        Rand();
    }
    return -1;
}

struct TriggerCase {
    std::int32_t density;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const TriggerCase& c) {
    return out << "density " << c.density;
}

class BloomTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(BloomTrigger, IsTakenOnlyWhileTheDensityIsBelow32) {
    const TriggerCase& c = GetParam();
    StartBloom();
    g_bloomDensity = c.density;
    g_bloomRadius = 60.0f;
    g_bloomTriggerCount = 5;
    const std::uint32_t before = g_randState;
    FxBloom(1, 0, 0, 0);
    const std::uint32_t after = g_randState;
    EXPECT_EQ(g_bloomDensity, c.accepted ? 256 : c.density);
    EXPECT_EQ(g_bloomTriggerCount, c.accepted ? 6u : 5u);
    EXPECT_EQ(g_bloomRays[3].length != 0.0f, c.accepted);
    // Sixteen table numbers and 32 lengths at an accepted trigger; eight octants and one number
    // per ray in every call.
    EXPECT_EQ(DrawsBetween(before, after), c.accepted ? 88 : 40);
}

INSTANTIATE_TEST_SUITE_P(Densities, BloomTrigger,
                         ::testing::Values(TriggerCase{0, true}, TriggerCase{28, true},
                                           TriggerCase{32, false}, TriggerCase{252, false}));

TEST(Bloom, TurnAlternatesByAcceptedTrigger) {
    StartBloom();
    auto turnOfEveryRay = [](float expected) {
        for (const BloomRay& ray : g_bloomRays) {
            if (ray.angleSpeed != expected) {
                return false;
            }
        }
        return true;
    };
    FxBloom(1, 1, 0, 0);
    EXPECT_TRUE(turnOfEveryRay(0.005f));
    EXPECT_EQ(g_bloomDensity, 252);
    FxBloom(1, 1, 0, 0);  // refused at 252
    EXPECT_TRUE(turnOfEveryRay(0.005f));
    FxBloom(0, 54, 0, 0);
    EXPECT_EQ(g_bloomDensity, 32);
    FxBloom(1, 1, 0, 0);  // refused at 32, and the call still steps to 28
    EXPECT_EQ(g_bloomTriggerCount, 1u);
    EXPECT_EQ(g_bloomDensity, 28);
    // 57 steps after the first accepted trigger, the next one is taken and turns the other way.
    FxBloom(1, 1, 0, 0);
    EXPECT_EQ(g_bloomTriggerCount, 2u);
    EXPECT_TRUE(turnOfEveryRay(-0.005f));
    EXPECT_FLOAT_EQ(g_bloomRays[0].angle, -0.005f);
    FxBloom(0, 57, 0, 0);
    FxBloom(1, 1, 0, 0);
    EXPECT_EQ(g_bloomTriggerCount, 3u);
    EXPECT_TRUE(turnOfEveryRay(0.005f));
}

TEST(Bloom, TriggerDrawsTheTableInPairsThenTheLengths) {
    // From the generator's start: 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, ... The
    // pairs give the bend phases (number mod 256, over 512) and the phase speeds (number mod 128,
    // times 0.0003125 as a float, less 0.02); numbers 17 to 48 give the lengths.
    StartBloom();
    FxBloom(1, 0, 0, 0);
    struct RayCase {
        int ray;
        float angle;
        float bendPhase;
        float bendPhaseSpeed;
        float length;
    };
    const std::vector<RayCase> cases = {
        {0, 0.0f, 0.080078125f, -0.0090625007f, 125.0f},
        {1, 0.19634955f, 0.37109375f, -0.01875f, 122.0f},
        {2, 0.3926991f, 0.439453125f, 0.013749999f, 107.0f},
        {3, 0.58904862f, 0.41796875f, -0.005625f, 116.0f},
        {4, 0.7853982f, 0.16015625f, -0.0090625007f, 121.0f},
        {7, 1.3744468f, 0.455078125f, -0.005625f, 83.0f},
        {8, 1.5707964f, 0.080078125f, -0.0090625007f, 122.0f},
        {31, 6.0868363f, 0.455078125f, -0.005625f, 91.0f},
    };
    for (const RayCase& c : cases) {
        const BloomRay& ray = g_bloomRays[c.ray];
        EXPECT_FLOAT_EQ(ray.angle, c.angle) << "ray " << c.ray;
        EXPECT_EQ(ray.angleSpeed, 0.005f) << "ray " << c.ray;
        EXPECT_EQ(ray.bendPhase, c.bendPhase) << "ray " << c.ray;
        EXPECT_EQ(ray.bendPhaseSpeed, c.bendPhaseSpeed) << "ray " << c.ray;
        EXPECT_EQ(ray.length, c.length) << "ray " << c.ray;
    }
    EXPECT_EQ(g_bloomRadius, 60.0f);
}

// The octants take their eight numbers before the rays take theirs: at density 4 only the number
// at the given place of the call's 40 passes, and it shows either one octant or one ray.
struct DrawOrderCase {
    int passing;  // 0: the first octant's number; 8: the first ray's
    bool octant;
};

std::ostream& operator<<(std::ostream& out, const DrawOrderCase& c) {
    return out << "passing number " << c.passing;
}

class BloomDrawOrder : public ::testing::TestWithParam<DrawOrderCase> {};

TEST_P(BloomDrawOrder, OctantNumbersComeBeforeRayNumbers) {
    const DrawOrderCase& c = GetParam();
    // The first generator state from which exactly that one of the next 40 numbers passes.
    std::uint32_t seed = 0;
    for (std::uint32_t candidate = 1; candidate < 1000000 && seed == 0; ++candidate) {
        g_randState = candidate;
        bool only = true;
        for (int n = 0; n < 40 && only; ++n) {
            const int number = Rand();
            const bool passes = n < 8 ? number % 256 < 4 : number % 255 < 4;
            only = passes == (n == c.passing);
        }
        if (only) {
            seed = candidate;
        }
    }
    ASSERT_NE(seed, 0u);
    StraightFigure(4);
    g_randState = seed;
    FxBloom(0, 0, 0, 0);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                              if (c.octant) {
                                  g_randState = seed;
                                  DrawCircleOctants(320, 240, 60, 4, kWhite);
                              } else {
                                  DrawBloomRay(0.0f, 0.0f, 64.0f, 60.0f, kWhite);
                              }
                          })));
}

INSTANTIATE_TEST_SUITE_P(FirstOctantOrFirstRay, BloomDrawOrder,
                         ::testing::Values(DrawOrderCase{0, true}, DrawOrderCase{8, false}));

struct RayCase {
    float reach;
    int lastDotY;  // dots run down column 320 from row 300; -1: no dot
    int tipY;
};

std::ostream& operator<<(std::ostream& out, const RayCase& c) {
    return out << "reach " << c.reach;
}

class BloomRayDots : public ::testing::TestWithParam<RayCase> {};

TEST_P(BloomRayDots, DotsRunFromTheStartAndTheTipFollowsTheLastDot) {
    const RayCase& c = GetParam();
    ResetCoreForTest();
    DrawBloomRay(0.0f, 0.0f, c.reach, 60.0f, kWhite);
    const Frame actual = Snapshot();
    EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                              for (int y = 300; y <= c.lastDotY; ++y) {
                                  PutPixel(320, y, PackRgb(kWhite));
                              }
                              DrawCircle(320, c.tipY, 4, kYellow);
                          })));
}

// Reach 64 gives 321 dots: the distance, a float, is still just below 124 after 320 additions of
// 0.2, so the loop ends at 124.2 and the tip stands at 128.2. No dot for a reach of 0 or less.
INSTANTIATE_TEST_SUITE_P(Reaches, BloomRayDots,
                         ::testing::Values(RayCase{64.0f, 363, 368}, RayCase{128.0f, 427, 432},
                                           RayCase{0.0f, -1, 304}, RayCase{-5.0f, -1, 304}));

TEST(DrawBloomRay, BendTurnsEveryDotAndTwentyMoreForTheTip) {
    // 321 dots turn the direction from 0 to 0.642; the tip is 0.04 further round.
    ResetCoreForTest();
    DrawBloomRay(0.0f, 0.002f, 64.0f, 60.0f, kWhite);
    const Frame actual = Snapshot();
    EXPECT_EQ(actual[339 * 640 + 394], PackRgb(kWhite));  // the last dot
    std::vector<canvas_check::Point> yellow;
    for (int i = 0; i < 640 * 480; ++i) {
        if (actual[i] == PackRgb(kYellow)) {
            yellow.emplace_back(i % 640, i / 640);
        }
    }
    EXPECT_EQ(yellow, canvas_check::Lit(Drawn([] { DrawCircle(400, 339, 4, kYellow); })));
}

TEST(Bloom, ReachFollowsTheVolumeOfEveryCall) {
    // Volume 0: every ray reaches 64 pixels whatever its length; volume 64 with length 112: 128.
    struct VolumeCase {
        std::int32_t volume;
        float length;
        float reach;
    };
    for (const VolumeCase& c : {VolumeCase{0, 0.0f, 64.0f}, VolumeCase{64, 112.0f, 128.0f}}) {
        StraightFigure(256);
        if (c.length != 0.0f) {
            for (BloomRay& ray : g_bloomRays) {
                ray.length = c.length;
            }
        }
        EXPECT_EQ(FxBloom(0, 0, 0, c.volume), 1);
        const Frame actual = Snapshot();
        EXPECT_TRUE(SameFrame(actual, Drawn([&] {
                                  DrawCircle(320, 240, 60, kWhite);
                                  DrawBloomRay(0.0f, 0.0f, c.reach, 60.0f, kWhite);
                              })))
            << "volume " << c.volume;
    }
}

TEST(Bloom, FadesOver64StepsAndStopsAtDensity0) {
    StartBloom();
    EXPECT_EQ(FxBloom(1, 1, 0, 0), 1);
    EXPECT_EQ(g_bloomDensity, 252);
    // No step: the density and the rays stay as they are.
    const float angle = g_bloomRays[5].angle;
    const float phase = g_bloomRays[5].bendPhase;
    EXPECT_EQ(FxBloom(0, 0, 0, 0), 1);
    EXPECT_EQ(FxBloom(0, -4, 0, 0), 1);
    EXPECT_EQ(g_bloomDensity, 252);
    EXPECT_EQ(g_bloomRays[5].angle, angle);
    EXPECT_EQ(g_bloomRays[5].bendPhase, phase);
    EXPECT_EQ(FxBloom(0, 61, 0, 0), 1);
    EXPECT_EQ(g_bloomDensity, 8);
    // The 64th step reaches 0; that call still takes all its numbers but draws nothing. More steps
    // than are left stop at 0.
    ClearCanvas();
    const std::uint32_t before = g_randState;
    EXPECT_EQ(FxBloom(0, 5, 0, 0), 0);
    EXPECT_EQ(g_bloomDensity, 0);
    EXPECT_EQ(DrawsBetween(before, g_randState), 40);
    EXPECT_TRUE(canvas_check::Lit(Snapshot()).empty());
}

}  // namespace
