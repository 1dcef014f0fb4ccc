// Effect 13: targets near the screen corners, each framed for 31 steps by four screen-wide dotted
// yellow lines that spread out, jump and close in, the shown targets joined oldest first.
#include "effects/crosshair.h"

#include "effects/effects.h"
#include "raster/random.h"
#include "raster/raster.h"

CrosshairTarget g_crosshairTargets[kCrosshairTargetCount] = {};
std::int32_t g_crosshairNext = 0;
std::int32_t g_crosshairLastCorner = 0;

constexpr std::int32_t kCornerRight = 1;
constexpr std::int32_t kCornerBottom = 2;
constexpr std::int32_t kSpreadAges = 15;    // the lines spread out up to this age
constexpr std::int32_t kJumpDistance = 48;  // then stand at 48 - age: 32 down to 17
constexpr std::int32_t kTargetRadius = 8;
constexpr Rgb kFrameColour = {255, 255, 0};
constexpr Rgb kTargetColour = {255, 255, 255};

void ResetCrosshair() {
    for (CrosshairTarget& target : g_crosshairTargets) {
        target.age = kCrosshairNeverUsed;
    }
}

namespace {

// Puts a new target into the next record, in a corner other than the previous target's. Each
// attempt draws four numbers: side, x offset, top or bottom, y offset.
void PlaceTarget() {
    CrosshairTarget& target = g_crosshairTargets[g_crosshairNext];
    std::int32_t code = 0;
    do {
        code = 0;
        if (Rand() % 2 != 0) {
            target.x = 550 + Rand() % 80;
            code = kCornerRight;
        } else {
            target.x = 10 + Rand() % 80;
        }
        if (Rand() % 2 != 0) {
            target.y = 410 + Rand() % 60;
            code += kCornerBottom;
        } else {
            target.y = 10 + Rand() % 60;
        }
    } while (code == g_crosshairLastCorner);
    g_crosshairLastCorner = code;
    target.age = 0;
    g_crosshairNext = (g_crosshairNext + 1) % kCrosshairTargetCount;
}

}  // namespace

std::int32_t FxCrosshair(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                         std::int32_t /*volume*/) {
    if (trigger != 0) {
        PlaceTarget();
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        for (CrosshairTarget& target : g_crosshairTargets) {
            if (target.age < kCrosshairAgeLimit) {
                target.age += 1;
            }
        }
    }
    // Oldest record first; records that are not shown leave the chain unbroken.
    bool havePrevious = false;
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    for (int i = 0; i < kCrosshairTargetCount; ++i) {
        const CrosshairTarget& target =
            g_crosshairTargets[(g_crosshairNext + i) % kCrosshairTargetCount];
        const std::int32_t age = target.age;
        if (age >= kCrosshairAgeLimit) {
            continue;
        }
        const std::int32_t d = age <= kSpreadAges ? age : kJumpDistance - age;
        const std::int32_t x = target.x;
        const std::int32_t y = target.y;
        DrawLineStep2(x - d, 0, x - d, 479, kFrameColour);
        DrawLineStep2(x + d, 0, x + d, 479, kFrameColour);
        DrawLineStep2(0, y - d, 639, y - d, kFrameColour);
        DrawLineStep2(0, y + d, 639, y + d, kFrameColour);
        if (havePrevious) {
            DrawLine(previousX, previousY, x, y, kTargetColour);
        }
        DrawCircle(x, y, kTargetRadius, kTargetColour);
        havePrevious = true;
        previousX = x;
        previousY = y;
    }
    // Once armed the effect runs to the end of the show, also while no target is shown.
    return 1;
}
