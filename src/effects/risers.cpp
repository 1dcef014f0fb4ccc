// Effect 6: points placed near the bottom edge that rise 8 pixels per step, drawn as small
// circles joined by dotted lines into one chain climbing the screen.
#include "effects/risers.h"

#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"

std::int32_t g_riserY[kRiserCount] = {};
std::int32_t g_riserX[kRiserCount] = {};
std::int32_t g_riserNext = 0;

constexpr std::int32_t kRiserStartY = 470;
constexpr std::int32_t kRiserRise = 8;
constexpr std::int32_t kRiserRadius = 4;  // also where the joining lines end above and below
constexpr Rgb kRiserColour = {255, 0, 132};

void ResetRisers() {
    for (std::int32_t& y : g_riserY) {
        y = -1;
    }
}

std::int32_t FxRisers(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                      std::int32_t /*volume*/) {
    if (trigger != 0) {
        const std::int32_t k = g_riserNext;
        g_riserY[k] = kRiserStartY;
        g_riserX[k] = 10 + Rand() % 620;
        g_riserNext = (k + 1) % kRiserCount;
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        for (std::int32_t& y : g_riserY) {
            if (y >= 0) {
                y -= kRiserRise;
            }
        }
    }
    // Spawn order, from the slot after the oldest to the oldest itself; the point in that last slot
    // left the screen long ago. Dead slots leave the chain unbroken.
    bool havePrevious = false;
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    for (int i = 0; i < kRiserCount; ++i) {
        const int k = (g_riserNext + 1 + i) % kRiserCount;
        const std::int32_t x = g_riserX[k];
        const std::int32_t y = g_riserY[k];
        if (y < 0) {
            continue;
        }
        DrawCircle(x, y, kRiserRadius, kRiserColour);
        if (havePrevious) {
            DrawLineStep2(previousX, previousY + kRiserRadius, x, y - kRiserRadius, kRiserColour);
        }
        havePrevious = true;
        previousX = x;
        previousY = y;
    }
    // Once armed the effect runs to the end of the show, also while no point is on the screen.
    return 1;
}
