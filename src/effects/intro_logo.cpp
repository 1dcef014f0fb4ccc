// Silent intro: the green vector title grows out of the screen centre, then from tick 100 its
// strokes flicker out, some bursting into circles, until the screen is black from tick 200.
#include "effects/intro_logo.h"

#include "compose/canvas.h"
#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "raster/trunc.h"

// "linebeat" in lower case: x-height from row 6 to the baseline at row 16, ascenders from row 0,
// corners cut at 45 degrees.
const std::int32_t kLogoSegments[kLogoSegmentCount + 1][4] = {
    // l
    {11, 0, 13, 0},
    {13, 0, 13, 14},
    {13, 14, 15, 16},
    // i, its dot a small diamond
    {20, 6, 20, 16},
    {20, 1, 21, 2},
    {21, 2, 20, 3},
    {20, 3, 19, 2},
    {19, 2, 20, 1},
    // n
    {25, 6, 25, 16},
    {25, 9, 28, 6},
    {28, 6, 34, 6},
    {34, 6, 37, 9},
    {37, 9, 37, 16},
    // e
    {42, 11, 54, 11},
    {54, 11, 54, 9},
    {54, 9, 51, 6},
    {51, 6, 45, 6},
    {45, 6, 42, 9},
    {42, 9, 42, 13},
    {42, 13, 45, 16},
    {45, 16, 52, 16},
    {52, 16, 54, 14},
    // b
    {59, 0, 59, 16},
    {59, 9, 62, 6},
    {62, 6, 68, 6},
    {68, 6, 71, 9},
    {71, 9, 71, 13},
    {71, 13, 68, 16},
    {68, 16, 59, 16},
    // e
    {76, 11, 88, 11},
    {88, 11, 88, 9},
    {88, 9, 85, 6},
    {85, 6, 79, 6},
    {79, 6, 76, 9},
    {76, 9, 76, 13},
    {76, 13, 79, 16},
    {79, 16, 86, 16},
    {86, 16, 88, 14},
    // a
    {94, 6, 102, 6},
    {102, 6, 105, 9},
    {105, 9, 105, 16},
    {105, 11, 95, 11},
    {95, 11, 93, 13},
    {93, 13, 93, 14},
    {93, 14, 95, 16},
    {95, 16, 105, 16},
    // t
    {113, 1, 113, 14},
    {113, 14, 115, 16},
    {115, 16, 117, 16},
    {110, 6, 117, 6},
    {-1, 0, 0, 0},
};

constexpr Rgb kLogoGreen = {0, 255, 0};

void DrawLogo(const std::int32_t segments[][4], std::int32_t tick) {
    ClearCanvas();
    // The single-precision value nearest 1/15; grid point (64, 8) stays on the screen centre.
    const float scale = static_cast<float>(tick * static_cast<double>(0.06666667f));
    for (std::int32_t i = 0; segments[i][0] != -1; ++i) {
        const std::int32_t x1 =
            TruncToInt((segments[i][0] - 64) * static_cast<double>(scale) + 320);
        const std::int32_t y1 = TruncToInt((segments[i][1] - 8) * static_cast<double>(scale) + 240);
        const std::int32_t x2 =
            TruncToInt((segments[i][2] - 64) * static_cast<double>(scale) + 320);
        const std::int32_t y2 = TruncToInt((segments[i][3] - 8) * static_cast<double>(scale) + 240);
        if (tick < 100) {
            DrawLine(x1, y1, x2, y2, kLogoGreen);
            continue;
        }
        // From tick 100 every segment takes one, two or three random numbers, drawn or not; the
        // intro's frame rate thus shapes the sequence the show's effects receive later.
        if (tick - 100 < (Rand() % 3) * 50) {
            DrawLine(x1, y1, x2, y2, kLogoGreen);
            continue;
        }
        if (Rand() % 8 != 7) {
            continue;
        }
        // The burst compares the tick itself, not the time since tick 100.
        if (tick < (Rand() % 5) * 50) {
            const std::int32_t radius = (tick - 100) / 3 + 8;
            DrawCircle(x1, y1, radius, kLogoGreen);
            DrawCircle(x2, y2, radius, kLogoGreen);
        }
    }
}

void IntroLogo(std::int32_t tick) {
    DrawLogo(kLogoSegments, tick);
}
