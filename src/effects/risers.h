// Risers (effect 6): its ring of rising points, for the effect and its tests.
#pragma once

#include <cstdint>

constexpr int kRiserCount = 64;

extern std::int32_t g_riserY[kRiserCount];  // y of each point; negative: no point on the screen
extern std::int32_t g_riserX[kRiserCount];
extern std::int32_t g_riserNext;  // slot the next point overwrites, the oldest point's
