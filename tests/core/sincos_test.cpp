// SinCos, the one call the effects take both values of an angle from, gives Sin's and Cos's
// values bit for bit: at the edges of musl's branches (the small angles its sin and cos return
// unreduced, the octant bounds of the reduction, large and non-finite angles) and over a million
// angles of the range the effects turn through.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "libm/libm.h"

namespace {

void ExpectSameBits(double x) {
    double sine = 0;
    double cosine = 0;
    SinCos(x, &sine, &cosine);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(sine), std::bit_cast<std::uint64_t>(Sin(x))) << x;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(cosine), std::bit_cast<std::uint64_t>(Cos(x))) << x;
}

TEST(SinCosTest, SameBitsAsSinAndCos) {
    std::vector<double> edges = {0.0,
                                 -0.0,
                                 1e-300,
                                 0x1p-27,
                                 1.5 * 0x1p-27,
                                 0x1p-26,
                                 0.7853981633974483,
                                 0.7853981633974484,
                                 2.356194490192345,
                                 3.141592653589793,
                                 1e6,
                                 1e22,
                                 -1e22,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min()};
    for (double x = 0x1p-28; x < 0x1p-25; x *= 1.0001) {
        edges.push_back(x);
    }
    for (const double x : edges) {
        ExpectSameBits(x);
        ExpectSameBits(-x);
    }
    // Floats, as most angles are, across a few turns either way.
    std::uint32_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float angle = static_cast<float>((state >> 8) * (40.0 / 16777216.0) - 20.0);
        ExpectSameBits(static_cast<double>(angle));
    }
}

}  // namespace
