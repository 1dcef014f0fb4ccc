// The snake's path and state: the red snake (effect 1) crawls along the path, and the sparks
// (effect 3) read and nudge its head.
#pragma once

#include <cstdint>

struct PathPoint {
    std::int32_t x;
    std::int32_t y;
};

// Room for a million points; only the first g_snakePathLength are written and read. The table is
// zero storage, so the pages that are never written cost no memory.
constexpr std::int32_t kSnakePathCapacity = 1000000;

extern PathPoint g_snakePath[kSnakePathCapacity];
extern std::int32_t g_snakePathFill;    // next free entry while SubdividePath appends
extern std::int32_t g_snakePathLength;  // points of the closed path, 5461 after BuildSnakePath
extern std::int32_t g_snakeIndex;       // path position where the drawn window starts
extern std::int32_t g_snakeBrightness;  // 0 to 32; the snake is drawn in red 6 x this
// End point of the last segment drawn. Written by every FxSnake call; FxSparks, which runs after
// the snake in each frame, throws its sparks from here and may move it by one pixel.
extern PathPoint g_snakeHead;

// Appends the midpoints of the rectangle (x1, y1)-(x2, y2) and of its quarters, depth levels deep,
// at g_snakePathFill. Called by BuildSnakePath; points beyond the table's room are dropped.
void SubdividePath(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::int32_t depth);
