// Conversion of the work buffer into 24-bit and 16-bit surface rows.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "compose/canvas.h"
#include "compose/convert.h"
#include "support/test_clock.h"

namespace {

// One work-buffer pixel with the bytes expected in the surface, in memory order: kind1 is blue,
// green, red; kind2 is a 5-6-5 value with its low byte first.
struct PixelCase {
    std::uint32_t pixel;
    std::vector<std::uint8_t> kind1;
    std::vector<std::uint8_t> kind2;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PixelCase; a failing case is then named by its pixel in hex.
void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << "pixel 0x" << std::hex << c.pixel;
}

class ConvertFrameTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(ConvertFrameTest, WritesTheListedBytes) {
    const PixelCase& c = GetParam();
    std::vector<std::uint32_t> work(640 * 480, 0);
    work[5 * 640 + 7] = c.pixel;
    // The global only borrows the local vector's storage, so it is set back to null before the
    // vector goes out of scope.
    g_workBuffer = work.data();
    for (const int kind : {1, 2}) {
        const int bytes = kind == 1 ? 3 : 2;
        g_surfacePitch = 640 * bytes;
        std::vector<std::uint8_t> surface(g_surfacePitch * 480, 0x55);
        ConvertFrame(surface.data(), kind);
        const std::uint8_t* at = surface.data() + 5 * g_surfacePitch + 7 * bytes;
        EXPECT_EQ(std::vector<std::uint8_t>(at, at + bytes), kind == 1 ? c.kind1 : c.kind2)
            << "kind " << kind;
        // The surface was filled with 0x55, so a zero here shows that black pixels are written too
        // and not skipped.
        EXPECT_EQ(surface[0], 0u);
    }
    g_workBuffer = nullptr;
}

// For 0xFF8040, kind 2 gives 31 * 2048 + 32 * 32 + 8 = 64520 = 0xFC08, stored as 08 FC. In
// 0x070307 each channel lies below the lowest bit that 5-6-5 keeps, so both bytes are zero.
INSTANTIATE_TEST_SUITE_P(Channels, ConvertFrameTest,
                         ::testing::Values(PixelCase{0xFFFFFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
                                           PixelCase{0xFF8040, {0x40, 0x80, 0xFF}, {0x08, 0xFC}},
                                           PixelCase{0x00FC00, {0x00, 0xFC, 0x00}, {0xE0, 0x07}},
                                           PixelCase{0x123456, {0x56, 0x34, 0x12}, {0xAA, 0x11}},
                                           PixelCase{0x070307, {0x07, 0x03, 0x07}, {0x00, 0x00}}));

TEST(ConvertFrame, LeavesTheBytesPastEachRowAlone) {
    std::vector<std::uint32_t> work(640 * 480, 0xFFFFFF);
    g_workBuffer = work.data();
    // used is 640 pixels times 3 or 2 bytes; the pitches leave 80 and 20 bytes of padding after
    // each row.
    for (const auto& [kind, pitch, used] : {std::tuple{1, 2000, 1920}, std::tuple{2, 1300, 1280}}) {
        g_surfacePitch = pitch;
        std::vector<std::uint8_t> surface(pitch * 480, 0x55);
        ConvertFrame(surface.data(), kind);
        for (int r = 0; r < 480; ++r) {
            ASSERT_EQ(surface[r * pitch + used - 1], 0xFF) << "kind " << kind << " row " << r;
            ASSERT_EQ(surface[r * pitch + used], 0x55) << "kind " << kind << " row " << r;
            ASSERT_EQ(surface[r * pitch + pitch - 1], 0x55) << "kind " << kind << " row " << r;
        }
    }
    g_workBuffer = nullptr;
}

// Every pixel a different colour (some with the top byte set, which no channel takes), rows at an
// odd pitch: each pixel's bytes are those of the rules, wherever it lies in the row, with the
// processor's widest registers and without AVX2.
TEST(ConvertFrame, EveryPixelOfAFullFrame) {
    std::vector<std::uint32_t> work(640 * 480);
    for (std::size_t i = 0; i < work.size(); ++i) {
        // The multiplier is odd, so different i give different low 24 bits; the XOR changes the
        // top byte alone.
        work[i] = static_cast<std::uint32_t>(i * 2654435761u) ^ (i % 7 == 0 ? 0xFF000000u : 0);
    }
    g_workBuffer = work.data();
    // The wide cases use the flag's value at entry instead of forcing true, and the same value is
    // put back at the end.
    const bool withAvx2 = g_convertWithAvx2;
    for (const auto& [kind, pitch, avx2] :
         {std::tuple{1, 1923, withAvx2}, std::tuple{2, 1283, withAvx2}, std::tuple{1, 1923, false},
          std::tuple{2, 1283, false}}) {
        g_convertWithAvx2 = avx2;
        g_surfacePitch = pitch;
        // The 16 bytes after the last row keep 0x55 in the expected copy as well, so the
        // whole-vector comparison also catches a wide store that runs past the end.
        std::vector<std::uint8_t> surface(pitch * 480 + 16, 0x55);
        ConvertFrame(surface.data(), kind);
        std::vector<std::uint8_t> expected(surface.size(), 0x55);
        for (int r = 0; r < 480; ++r) {
            for (int x = 0; x < 640; ++x) {
                const std::uint32_t pixel = work[r * 640 + x];
                const unsigned red = (pixel >> 16) & 0xFF;
                const unsigned green = (pixel >> 8) & 0xFF;
                const unsigned blue = pixel & 0xFF;
                if (kind == 1) {
                    std::uint8_t* at = &expected[r * pitch + 3 * x];
                    at[0] = blue;
                    at[1] = green;
                    at[2] = red;
                } else {
                    const unsigned value = (red >> 3) * 2048 + (green >> 2) * 32 + (blue >> 3);
                    expected[r * pitch + 2 * x] = value & 0xFF;
                    expected[r * pitch + 2 * x + 1] = value >> 8;
                }
            }
        }
        EXPECT_TRUE(surface == expected) << "kind " << kind << (avx2 ? " with AVX2" : "");
    }
    g_convertWithAvx2 = withAvx2;
    g_workBuffer = nullptr;
}

// No work buffer is set up here: kind 0 is the 32-bit surface, which is drawn in place and needs
// no conversion.
TEST(ConvertFrame, Kind0WritesNothing) {
    std::vector<std::uint8_t> surface(2560 * 480, 0x55);
    ConvertFrame(surface.data(), 0);
    EXPECT_EQ(surface[0], 0x55);
}

}  // namespace
