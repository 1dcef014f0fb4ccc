// Effect 3: sparks thrown from the snake's head that fly away from the screen centre ever faster,
// growing as they age, joined in slot order by a chain of amber lines.
#include "effects/sparks.h"

#include "effects/effects.h"
#include "effects/snake.h"
#include "raster/random.h"
#include "raster/raster.h"

Spark g_sparks[kSparkCount];

constexpr Rgb kSparkWhite = {255, 255, 255};
constexpr Rgb kSparkLinkAmber = {255, 192, 0};
constexpr std::int32_t kSparkFlashRadius = 32;

void ResetSparks() {
    for (Spark& spark : g_sparks) {
        spark.age = -1;
    }
}

namespace {

// Takes the first free slot at or after start, wrapping from the last slot to the first, and
// flashes a large circle there. With every slot live nothing is spawned.
void SpawnSpark(std::int32_t start) {
    for (std::int32_t t = 0; t < kSparkCount; ++t) {
        Spark& spark = g_sparks[(start + t) % kSparkCount];
        if (spark.age == -1) {
            spark.x = g_snakeHead.x;
            spark.y = g_snakeHead.y;
            spark.age = 0;
            DrawCircle(spark.x, spark.y, kSparkFlashRadius, kSparkWhite);
            return;
        }
    }
}

}  // namespace

std::int32_t FxSparks(std::int32_t trigger, std::int32_t steps, std::int32_t, std::int32_t) {
    // A spark's offset from the centre is only ever scaled, so a head on the centre's row or column
    // would throw a spark that never leaves it. The head itself is moved, until the snake next
    // writes it.
    if (g_snakeHead.x == 320) {
        g_snakeHead.x = 321;
    }
    if (g_snakeHead.y == 240) {
        g_snakeHead.y = 239;
    }
    if (trigger != 0) {
        // The start is drawn even when every slot turns out to be live.
        SpawnSpark(Rand() % kSparkCount);
    }
    if (steps > 0) {
        for (Spark& spark : g_sparks) {
            if (spark.age != -1) {
                spark.age += steps;
            }
        }
    }
    // Once per call whatever the steps: the offset from the centre grows by age / 256, truncated
    // toward zero, so a young spark barely moves and an old one races.
    for (Spark& spark : g_sparks) {
        if (spark.age == -1) {
            continue;
        }
        const std::int32_t f = spark.age + 256;
        const std::int32_t nx = ((spark.x - 320) * f) / 256 + 320;
        const std::int32_t ny = ((spark.y - 240) * f) / 256 + 240;
        if (nx < 0 || nx >= 640 || ny < 0 || ny >= 480) {
            spark.age = -1;
        } else {
            spark.x = nx;
            spark.y = ny;
        }
    }
    const Spark* previous = nullptr;
    for (const Spark& spark : g_sparks) {
        if (spark.age == -1) {
            continue;
        }
        DrawCircle(spark.x, spark.y, spark.age / 8 + 4, kSparkWhite);
        if (previous != nullptr) {
            DrawLine(previous->x, previous->y, spark.x, spark.y, kSparkLinkAmber);
        }
        previous = &spark;
    }
    return 1;
}
