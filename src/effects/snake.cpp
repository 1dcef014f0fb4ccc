// Effect 1: a red snake of 300 segments crawling along a path through the midpoints of a
// recursive subdivision of the screen; each note throws it 200 points ahead and lights it up.
#include "effects/snake.h"

#include "effects/effects.h"
#include "raster/raster.h"

PathPoint g_snakePath[kSnakePathCapacity];
std::int32_t g_snakePathFill = 0;
std::int32_t g_snakePathLength = 0;
std::int32_t g_snakeIndex = 0;
std::int32_t g_snakeBrightness = 0;
PathPoint g_snakeHead = {0, 0};

constexpr std::int32_t kSnakeSegments = 300;
constexpr std::int32_t kSnakeJump = 200;  // path points skipped ahead by each note
constexpr std::int32_t kSnakeFullBrightness = 32;

void SubdividePath(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                   std::int32_t depth) {
    std::int32_t mx = (a + c) / 2;
    std::int32_t my = (b + d) / 2;
    std::int32_t e = depth - 1;
    for (std::int32_t level = 0; level < depth; ++level) {
        if (g_snakePathFill < kSnakePathCapacity) {
            g_snakePath[g_snakePathFill] = {mx, my};
            ++g_snakePathFill;
        }
        SubdividePath(a, b, mx, my, e);  // upper left quarter
        SubdividePath(mx, my, c, d, e);  // lower right quarter
        SubdividePath(mx, b, c, my, e);  // upper right quarter
        // The lower left quarter is taken by this loop itself, one level shallower.
        c = mx;
        b = my;
        mx = (a + c) / 2;
        my = (b + d) / 2;
        e = e - 1;
    }
}

void BuildSnakePath() {
    g_snakePathFill = 0;
    SubdividePath(0, 0, 640, 480, 7);
    g_snakePathLength = g_snakePathFill;
}

std::int32_t FxSnake(std::int32_t trigger, std::int32_t steps, std::int32_t, std::int32_t) {
    const std::int32_t n = g_snakePathLength;
    if (trigger != 0) {
        g_snakeIndex = (g_snakeIndex + kSnakeJump) % n;
        g_snakeBrightness = kSnakeFullBrightness;
    }
    for (std::int32_t step = 0; step < steps; ++step) {
        g_snakeIndex = (g_snakeIndex + 1) % n;
        if (g_snakeBrightness != 0) {
            --g_snakeBrightness;
        }
    }
    // The call that reaches brightness 0 still draws, in black, and still moves the head.
    const Rgb colour = {static_cast<std::uint8_t>(6 * g_snakeBrightness), 0, 0};
    // The path is closed: the segment from its last point runs back to the first.
    for (std::int32_t k = 0; k < kSnakeSegments; ++k) {
        const std::int32_t p = (g_snakeIndex + k) % n;
        const PathPoint& from = g_snakePath[p];
        const PathPoint& to = g_snakePath[(p + 1) % n];
        DrawLine(from.x, from.y, to.x, to.y, colour);
    }
    g_snakeHead = g_snakePath[(g_snakeIndex + kSnakeSegments) % n];
    return g_snakeBrightness != 0 ? 1 : 0;
}
