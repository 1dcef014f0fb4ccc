// Clipped solid and dotted lines: an out-code clipper that slides endpoints along the segment in
// real arithmetic, then a 16.16 fixed-point walk along the major axis.
#include <cstdlib>
#include <utility>

#include "compose/canvas.h"
#include "raster/raster.h"
#include "raster/trunc.h"

int OutCode(std::int32_t x, std::int32_t y) {
    int code = 0;
    if (x < 0) {
        code += kOutLeft;
    }
    if (x >= kClipWidth) {
        code += kOutRight;
    }
    if (y < 0) {
        code += kOutTop;
    }
    if (y >= kClipHeight) {
        code += kOutBottom;
    }
    return code;
}

void ClipEndpoint(std::int32_t& x, std::int32_t& y, std::int32_t dx, std::int32_t dy, int code) {
    // The bits are those passed in: an endpoint outside two sides is moved onto both edges in turn,
    // the second move starting where the first left it.
    if (code & kOutRight) {
        const double oldX = x;
        x = kClipWidth - 1;
        y = TruncToInt(dy * ((kClipWidth - 1 - oldX) / dx) + y);
    }
    if (code & kOutLeft) {
        const double oldX = x;
        x = 0;
        y = TruncToInt(dy * ((0 - oldX) / dx) + y);
    }
    if (code & kOutTop) {
        const double oldY = y;
        y = 0;
        x = TruncToInt(dx * ((0 - oldY) / dy) + x);
    }
    if (code & kOutBottom) {
        const double oldY = y;
        y = kClipHeight - 1;
        x = TruncToInt(dx * ((kClipHeight - 1 - oldY) / dy) + x);
    }
}

int ClipLine(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
    // The deltas of the segment as passed in, held in single precision (exact up to 2^24) and
    // turned back into integers for every move; they are not recomputed after a move. The
    // difference is taken in 64 bits so that far-off endpoints cannot overflow it.
    const float dx = static_cast<float>(static_cast<std::int64_t>(x2) - x1);
    const float dy = static_cast<float>(static_cast<std::int64_t>(y2) - y1);
    for (int pass = 0; pass < 3; ++pass) {
        int c1 = OutCode(x1, y1);
        int c2 = OutCode(x2, y2);
        if (c1 == 0 && c2 == 0) {
            return 0;
        }
        if ((c1 & c2) != 0) {
            return -1;
        }
        if (c1 != 0) {
            ClipEndpoint(x1, y1, TruncToInt(dx), TruncToInt(dy), c1);
        }
        c1 = OutCode(x1, y1);
        c2 = OutCode(x2, y2);
        if (c1 == 0 && c2 == 0) {
            return 0;
        }
        if ((c1 & c2) != 0) {
            return -1;
        }
        if (c2 != 0) {
            ClipEndpoint(x2, y2, TruncToInt(dx), TruncToInt(dy), c2);
        }
    }
    // A segment that the third pass settles inside is still rejected.
    return -1;
}

void OrderEndpointsByX(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
}

void OrderEndpointsByY(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
}

namespace {

// Clips, picks the major axis (y on a tie), orders the endpoints and plots every step-th pixel
// from the smaller major coordinate. The slope is truncated once, so the minor coordinate never
// passes the far endpoint's and the last pixel may fall one short of it.
void WalkLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t step,
              std::uint32_t value) {
    if (ClipLine(x1, y1, x2, y2) == -1) {
        return;
    }
    std::uint32_t* const pixels = g_canvas.pixels;
    const std::intptr_t stride = g_canvas.stride;
    if (std::abs(x2 - x1) > std::abs(y2 - y1)) {
        OrderEndpointsByX(x1, y1, x2, y2);
        const std::int32_t len = x2 - x1;
        const std::int32_t slope = ((y2 - y1) * 65536) / len;
        const std::int32_t increment = step * slope;
        std::int32_t acc = y1 * 65536;
        for (std::int32_t k = 0; k <= len; k += step) {
            pixels[(acc >> 16) * stride + x1 + k] = value;
            acc += increment;
        }
    } else {
        OrderEndpointsByY(x1, y1, x2, y2);
        const std::int32_t len = y2 - y1;
        const std::int32_t slope = len == 0 ? 0 : ((x2 - x1) * 65536) / len;
        const std::int32_t increment = step * slope;
        std::int32_t acc = x1 * 65536;
        for (std::int32_t k = 0; k <= len; k += step) {
            pixels[(y1 + k) * stride + (acc >> 16)] = value;
            acc += increment;
        }
    }
}

}  // namespace

void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              const Rgb& colour) {
    WalkLine(x1, y1, x2, y2, 1, PackRgb(colour));
}

void DrawLineStep2(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   const Rgb& colour) {
    WalkLine(x1, y1, x2, y2, 2, PackRgb(colour));
}

void DrawLineStep3(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   const Rgb& colour) {
    WalkLine(x1, y1, x2, y2, 3, PackRgb(colour));
}

void DrawLineStepN(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::int32_t n, const Rgb& colour) {
    const std::uint32_t value = PackRgb(colour);
    // A step below 1 would never reach the end of the line; no caller passes one.
    if (n < 1) {
        return;
    }
    WalkLine(x1, y1, x2, y2, n, value);
}
