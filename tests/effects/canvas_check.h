// Canvas comparisons for the effect tests: an effect's frame against the same frame drawn by hand
// through the primitives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "compose/canvas.h"

namespace canvas_check {

using Frame = std::vector<std::uint32_t>;
using Point = std::pair<int, int>;

// The 640 x 480 area of g_canvas, row by row.
inline Frame Snapshot() {
    Frame frame(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            frame[y * 640 + x] = g_canvas.pixels[y * g_canvas.stride + x];
        }
    }
    return frame;
}

// The canvas cleared, then drawn by draw: the expected frame of a test.
template <typename Draw>
Frame Drawn(Draw draw) {
    ClearCanvas();
    draw();
    return Snapshot();
}

// Every pixel that is not black, in row-major order.
inline std::vector<Point> Lit(const Frame& frame) {
    std::vector<Point> points;
    for (int i = 0; i < 640 * 480; ++i) {
        if (frame[i] != 0) {
            points.emplace_back(i % 640, i / 640);
        }
    }
    return points;
}

// Equal frames, or the number of differing pixels and the first of them.
inline ::testing::AssertionResult SameFrame(const Frame& actual, const Frame& expected) {
    int differing = 0;
    int first = -1;
    for (int i = 0; i < 640 * 480; ++i) {
        if (actual[i] != expected[i]) {
            if (first < 0) {
                first = i;
            }
            ++differing;
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << differing << " pixels differ, first at (" << first % 640 << ", " << first / 640
           << "): 0x" << std::hex << actual[first] << " instead of 0x" << expected[first];
}

}  // namespace canvas_check
