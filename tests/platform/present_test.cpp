// Frame presentation on the virtual display: failed and mismatched locks, flip retries and lost
// surfaces, and the 24- and 16-bit conversions with their byte values and a wide pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "compose/canvas.h"
#include "compose/convert.h"
#include "show_fixture.h"

namespace {

// A run of the silent intro that stops after frame `frames`, which is still flipped.
const VirtualRecord& RunFrames(VirtualConfig config, std::uint32_t frames) {
    config.frameIntervals = {10};
    config.frameLimit = frames;
    RunVirtualShow(config);
    return VirtualRecordOfRun();
}

TEST(PresentTest, FailedLockSkipsDrawingAndUnlockButStillFlips) {
    VirtualConfig config;
    config.lockResults = {DD_OK, kVirtualFailure, DD_OK};
    const VirtualRecord& record = RunFrames(config, 2);
    EXPECT_EQ(record.frameTimes, (std::vector<DWORD>{10, 30}));
    EXPECT_EQ(record.locks, 3u);
    EXPECT_EQ(record.unlocks, 2u);
    EXPECT_EQ(record.flips, 3u);  // the two drawn frames' and the one whose lock failed
    EXPECT_TRUE(record.misuse.empty());
}

TEST(PresentTest, LockWithAnotherPitchIsNotDrawnButUnlockedAndFlipped) {
    VirtualConfig config;
    config.lockPitches = {0, 4096, 1280};  // wider, then narrower than the 2560 of set-up
    const VirtualRecord& record = RunFrames(config, 2);
    EXPECT_EQ(record.frameTimes, (std::vector<DWORD>{10, 40}));
    EXPECT_EQ(record.unlocks, 4u);
    EXPECT_EQ(record.flips, 4u);
}

struct FlipCase {
    const char* name;
    std::vector<HRESULT> flips;
    std::vector<HRESULT> restores;
    std::uint32_t flipCalls;     // in the three frames
    std::uint32_t restoreCalls;  // likewise
};

// How a case shows in the test's name and messages.
void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << c.name;
}

class FlipTest : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlipTest, RetriesWhileDrawingAndRestoresLostSurfaces) {
    VirtualConfig config;
    config.flipResults = GetParam().flips;
    config.restoreResults = GetParam().restores;
    const VirtualRecord& record = RunFrames(config, 3);
    EXPECT_EQ(record.flips, GetParam().flipCalls);
    EXPECT_EQ(record.restores, GetParam().restoreCalls);
    EXPECT_EQ(record.frameTimes.size(), 3u);  // nothing here disturbs the frames
}

const HRESULT kDrawing = DDERR_WASSTILLDRAWING;
const HRESULT kLost = DDERR_SURFACELOST;

INSTANTIATE_TEST_SUITE_P(
    Results, FlipTest,
    ::testing::Values(FlipCase{"Accepted", {}, {}, 3, 0},
                      FlipCase{"StillDrawingThrice", {kDrawing, kDrawing, kDrawing}, {}, 6, 0},
                      FlipCase{"LostAndRestored", {kLost}, {DD_OK}, 3, 1},
                      FlipCase{
                          "LostAndNotRestored", {kLost, kLost}, {kVirtualFailure, DD_OK}, 3, 2},
                      FlipCase{"OtherResult", {kVirtualFailure}, {}, 3, 0},
                      FlipCase{"DrawingThenLost", {kDrawing, kLost}, {DD_OK}, 4, 1}),
    [](const ::testing::TestParamInfo<FlipCase>& info) { return info.param.name; });

// ConvertFrame on a one-pixel fixture: the first pixel of the work buffer, written to a surface
// of the given pitch.
struct ConvertCase {
    std::int32_t kind;
    std::uint32_t pixel;
    std::vector<std::uint8_t> bytes;
};

// How a case shows in the test's name and messages.
void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << "kind " << c.kind << ", pixel 0x" << std::hex << c.pixel;
}

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, WritesTheDisplayBytesOfAPixel) {
    ResetVirtualPlatform(VirtualConfig{});  // frees the work buffer of an earlier run
    static std::vector<std::uint32_t> work(640 * 480);
    std::fill(work.begin(), work.end(), 0u);
    work[0] = GetParam().pixel;
    g_workBuffer = work.data();
    g_surfacePitch = 2048;
    std::vector<std::uint8_t> surface(2048 * 480, 0xEE);
    ConvertFrame(surface.data(), GetParam().kind);
    const std::vector<std::uint8_t> first(surface.begin(),
                                          surface.begin() + GetParam().bytes.size());
    EXPECT_EQ(first, GetParam().bytes);
    g_workBuffer = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ByteValues, ConvertTest,
                         ::testing::Values(ConvertCase{1, 0x123456, {0x56, 0x34, 0x12}},
                                           ConvertCase{2, 0xFFFFFF, {0xFF, 0xFF}},
                                           ConvertCase{2, 0xFF8040, {0x08, 0xFC}},
                                           ConvertCase{2, 0x00FC00, {0xE0, 0x07}},
                                           ConvertCase{2, 0x123456, {0xAA, 0x11}},
                                           ConvertCase{2, 0x070307, {0x00, 0x00}}));

// With a pitch wider than the converted row, the bytes after it keep the zeros of the
// first-frames clear in both buffers of the flip chain, whatever the memory held before.
TEST(PresentTest, WidePitchKeepsTheRowTailsCleared) {
    for (const std::int32_t kind : {1, 2}) {
        VirtualConfig config;
        config.displayMode32Result = kVirtualFailure;
        config.displayMode24Result = kind == 2 ? kVirtualFailure : DD_OK;
        config.pitch = 2100;
        const std::int32_t rowBytes = kind == 1 ? 1920 : 1280;
        std::vector<bool> tailsClear;
        config.onFrame = [&](const VirtualFrame& frame) {
            bool clear = true;
            for (std::int32_t row = 0; row < 480; ++row) {
                for (std::int32_t x = rowBytes; x < frame.pitch; ++x) {
                    clear = clear && frame.surface[row * frame.pitch + x] == 0;
                }
            }
            tailsClear.push_back(clear);
        };
        RunFrames(config, 4);
        EXPECT_EQ(tailsClear, (std::vector<bool>{true, true, true, true})) << "kind " << kind;
        EXPECT_EQ(g_surfacePitch, 2100);
    }
}

// A frame whose surface the observer keeps stays as it was drawn until it is released, while the
// show draws on in spare buffers: every frame, row tails included, is the one a run that keeps
// nothing draws, at 32 bits (the canvas is the surface) and at 16 (converted), with wide pitches.
TEST(PresentTest, KeptFramesStayUnwrittenUntilReleased) {
    constexpr std::uint32_t kFrames = 60;
    constexpr std::size_t kHeld = 5;  // frames kept at once: the oldest is released at each frame
    for (const std::int32_t kind : {0, 2}) {
        VirtualConfig config;
        config.displayMode32Result = kind == 0 ? DD_OK : kVirtualFailure;
        config.displayMode24Result = kVirtualFailure;
        config.pitch = kind == 0 ? 2600 : 1300;
        std::vector<std::vector<std::uint8_t>> drawn;
        config.onFrame = [&](const VirtualFrame& frame) {
            drawn.emplace_back(frame.surface, frame.surface + frame.pitch * 480);
        };
        RunFrames(config, kFrames);
        ASSERT_EQ(drawn.size(), kFrames);

        std::vector<VirtualFrame> kept;
        std::uint32_t seen = 0;
        std::uint32_t unchanged = 0;
        const auto release = [&] {
            const VirtualFrame& oldest = kept.front();
            const std::vector<std::uint8_t>& bytes = drawn[oldest.number - 1];
            unchanged += std::equal(bytes.begin(), bytes.end(), oldest.surface) ? 1 : 0;
            ReleaseVirtualFrame(oldest.surface);
            kept.erase(kept.begin());
        };
        config.onFrame = [&](const VirtualFrame& frame) {
            const std::vector<std::uint8_t>& bytes = drawn[frame.number - 1];
            seen += std::equal(bytes.begin(), bytes.end(), frame.surface) ? 1 : 0;
            KeepVirtualFrame(frame);
            kept.push_back(frame);
            if (kept.size() > kHeld) {
                release();
            }
        };
        const VirtualRecord& record = RunFrames(config, kFrames);
        while (!kept.empty()) {
            release();
        }
        EXPECT_EQ(seen, kFrames) << "kind " << kind << ": frames drawn as without keeping";
        EXPECT_EQ(unchanged, kFrames) << "kind " << kind << ": kept frames left as drawn";
        EXPECT_TRUE(record.misuse.empty());
    }
}

}  // namespace
