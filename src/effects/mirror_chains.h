// Mirror chains (effect 9): its table of chain points, for the effect and its tests.
#pragma once

#include <cstdint>

// One point; its mirror image lies at (639 - x, y).
struct ChainPoint {
    std::int32_t x;      // left-hand copy, only decreasing; negative: no point on the screen
    std::int32_t y;      // row, fixed when placed
    std::int32_t speed;  // pixels x loses per step, 1 to 5
};

constexpr int kChainLength = 15;  // points per chain, one per row
constexpr int kChainCount = 16;
constexpr int kChainPointCount = kChainLength * kChainCount;

extern ChainPoint g_chainPoints[kChainPointCount];  // chain c: records 15c to 15c + 14
extern std::int32_t g_chainNext;                    // record the next point overwrites, 0 to 239
