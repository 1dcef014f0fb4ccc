// Effect 9: chains of points spreading sideways from the middle of the screen, mirrored about its
// vertical centre line, each point a small circle joined to the next row's by dotted lines.
#include "effects/mirror_chains.h"

#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"

ChainPoint g_chainPoints[kChainPointCount] = {};
std::int32_t g_chainNext = 0;

constexpr std::int32_t kChainStartX = 288;  // its mirror image starts at 351
constexpr std::int32_t kChainRowSpacing = 32;
constexpr std::int32_t kChainTopRow = 16;
constexpr std::int32_t kChainMirror = 639;
constexpr std::int32_t kChainRadius = 4;  // also where the joining lines end above and below
constexpr Rgb kChainColour = {255, 0, 132};

void ResetMirrorChains() {
    for (ChainPoint& point : g_chainPoints) {
        point.x = -1;
    }
}

std::int32_t FxMirrorChains(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                            std::int32_t /*volume*/) {
    if (trigger != 0) {
        const std::int32_t k = g_chainNext;
        ChainPoint& point = g_chainPoints[k];
        point.x = kChainStartX;
        point.y = (k % kChainLength) * kChainRowSpacing + kChainTopRow;
        point.speed = Rand() % 5 + 1;
        g_chainNext = (k + 1) % kChainPointCount;
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        for (ChainPoint& point : g_chainPoints) {
            if (point.x >= 0) {
                point.x -= point.speed;
            }
        }
    }
    // Chains in table order, each from its top row down; a dead record leaves its chain unbroken,
    // and no line crosses from one chain to the next.
    for (int c = 0; c < kChainCount; ++c) {
        bool havePrevious = false;
        std::int32_t previousX = 0;
        std::int32_t previousY = 0;
        for (int row = 0; row < kChainLength; ++row) {
            const ChainPoint& point = g_chainPoints[c * kChainLength + row];
            if (point.x < 0) {
                continue;
            }
            const std::int32_t x = point.x;
            const std::int32_t y = point.y;
            if (havePrevious) {
                DrawLineStep2(previousX, previousY + kChainRadius, x, y - kChainRadius,
                              kChainColour);
                DrawLineStep2(kChainMirror - previousX, previousY + kChainRadius, kChainMirror - x,
                              y - kChainRadius, kChainColour);
            }
            DrawCircle(x, y, kChainRadius, kChainColour);
            DrawCircle(kChainMirror - x, y, kChainRadius, kChainColour);
            havePrevious = true;
            previousX = x;
            previousY = y;
        }
    }
    // Once armed the effect runs to the end of the show, also while no point is on the screen.
    return 1;
}
