// Clipped pixel store and midpoint circle outlines, whole or by random octants.
#include "compose/canvas.h"
#include "raster/random.h"
#include "raster/raster.h"

namespace {

// The midpoint walk shared by both outlines: start value 1 - radius, with the east and diagonal
// increments carried along so that no point needs a multiplication. keep[k] says whether the k-th
// of the eight symmetric points is plotted.
void TraceCircle(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::uint32_t value,
                 const bool keep[8]) {
    std::int32_t x = 0;
    std::int32_t y = radius;
    std::int32_t d = 1 - radius;
    std::int32_t east = 3;
    std::int32_t diagonal = 2 * radius - 2;
    do {
        if (keep[0]) {
            PutPixel(cx + x, cy + y, value);
        }
        if (keep[1]) {
            PutPixel(cx - x, cy + y, value);
        }
        if (keep[2]) {
            PutPixel(cx - x, cy - y, value);
        }
        if (keep[3]) {
            PutPixel(cx + x, cy - y, value);
        }
        if (keep[4]) {
            PutPixel(cx + y, cy + x, value);
        }
        if (keep[5]) {
            PutPixel(cx - y, cy + x, value);
        }
        if (keep[6]) {
            PutPixel(cx - y, cy - x, value);
        }
        if (keep[7]) {
            PutPixel(cx + y, cy - x, value);
        }
        if (d >= 0) {
            d -= diagonal;
            diagonal -= 2;
            y -= 1;
        }
        d += east;
        east += 2;
        x += 1;
    } while (x <= y);
}

}  // namespace

void DrawCircle(std::int32_t cx, std::int32_t cy, std::int32_t radius, const Rgb& colour) {
    const std::uint32_t value = PackRgb(colour);
    if (radius < 0) {
        return;
    }
    static constexpr bool kAll[8] = {true, true, true, true, true, true, true, true};
    TraceCircle(cx, cy, radius, value, kAll);
}

void DrawCircleOctants(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t density,
                       const Rgb& colour) {
    const std::uint32_t value = PackRgb(colour);
    bool keep[8];
    for (bool& k : keep) {
        k = Rand() % 256 < density;
    }
    if (radius < 0) {
        return;
    }
    TraceCircle(cx, cy, radius, value, keep);
}
