// Effect 2: star-shaped rings of sixteen points sent out from the screen centre, drawn as dotted
// outlines and a twisted lattice to the next older ring that thins out as rings accumulate.
#include "effects/star_rings.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/random.h"
#include "raster/raster.h"
#include "raster/trunc.h"

StarRing g_starRings[kStarRingCount];
std::int32_t g_starRingNext = 0;
std::int32_t g_starRingStepsSinceSpawn = 0;
float g_starRingStartAngle = 0.0f;

constexpr Rgb kStarRingBlue = {0, 96, 192};
constexpr double kStarRingPointAngle = 0.392699081625;      // pi / 8
constexpr double kStarRingAngleAdvance = 0.09817477040625;  // pi / 32, per spawn
constexpr std::int32_t kStarRingSpawnGap = 8;  // a spawn needs more steps than this since the last
constexpr double kStarRingAcceleration = 0.0001;

void ResetStarRings() {
    for (StarRing& ring : g_starRings) {
        ring.active = 0;
    }
}

namespace {

// Fills the next record with the star pattern turned by the start angle. Point i of record d
// stands at pattern position i - d; the outer points are those where d + i is odd.
void SpawnStarRing() {
    const std::int32_t d = g_starRingNext;
    StarRing& ring = g_starRings[d];
    for (std::int32_t i = 0; i < kStarRingPoints; ++i) {
        const double radius = (d + i) % 2 != 0 ? 15.0 : 10.0;
        const double angle = (i - d) * kStarRingPointAngle + g_starRingStartAngle;
        ring.x[i] = static_cast<float>(radius * Sin(angle));
        ring.y[i] = static_cast<float>(radius * Cos(angle));
    }
    ring.active = 1;
    ring.scale = 1.0f;
    ring.scaleSpeed = 0.15f;
    g_starRingNext = (d + 1) % kStarRingCount;
    g_starRingStepsSinceSpawn = 0;
    g_starRingStartAngle = static_cast<float>(g_starRingStartAngle + kStarRingAngleAdvance);
}

bool StarRingInWindow(const StarRing& ring) {
    // The window reaches 256 pixels beyond every edge of the screen.
    for (std::int32_t j = 0; j < kStarRingPoints; ++j) {
        const double x = static_cast<double>(ring.x[j]) * ring.scale + 320;
        const double y = static_cast<double>(ring.y[j]) * ring.scale + 240;
        if (x < -256 || x >= 896 || y < -256 || y >= 736) {
            return false;
        }
    }
    return true;
}

std::int32_t StarRingScreenX(const StarRing& ring, std::int32_t j) {
    return TruncToInt(static_cast<double>(ring.x[j]) * ring.scale + 320);
}

std::int32_t StarRingScreenY(const StarRing& ring, std::int32_t j) {
    return TruncToInt(static_cast<double>(ring.y[j]) * ring.scale + 240);
}

// Whether one candidate line is drawn: always with step 3 (no random number), otherwise with a
// chance of (10 - step) in 8.
bool KeepStarRingLink(std::int32_t step) {
    if (step == 3) {
        return true;
    }
    return Rand() % 8 > step - 3;
}

void DrawStarRingLine(const StarRing& from, std::int32_t i, const StarRing& to, std::int32_t j,
                      std::int32_t step) {
    DrawLineStepN(StarRingScreenX(from, i), StarRingScreenY(from, i), StarRingScreenX(to, j),
                  StarRingScreenY(to, j), step, kStarRingBlue);
}

}  // namespace

std::int32_t FxStarRings(std::int32_t trigger, std::int32_t steps, std::int32_t, std::int32_t) {
    // The first note after start only arms the effect: no steps have been counted yet. A spawn
    // overwrites the oldest record, live or not.
    if (trigger != 0 && g_starRingStepsSinceSpawn > kStarRingSpawnGap) {
        SpawnStarRing();
    }
    if (steps > 0) {
        g_starRingStepsSinceSpawn += steps;
        // Retired and never-spawned records are stepped too; a spawn sets them back.
        for (std::int32_t step = 0; step < steps; ++step) {
            for (StarRing& ring : g_starRings) {
                ring.scale = static_cast<float>(static_cast<double>(ring.scale) + ring.scaleSpeed);
                ring.scaleSpeed = static_cast<float>(static_cast<double>(ring.scaleSpeed) +
                                                     kStarRingAcceleration);
            }
        }
    }
    std::int32_t live = 0;
    for (StarRing& ring : g_starRings) {
        if (ring.active != 0 && !StarRingInWindow(ring)) {
            ring.active = 0;
        }
        if (ring.active != 0) {
            ++live;
        }
    }
    // The more rings are live, the wider the dots and the more links are dropped: step 3 for up
    // to six rings, up to 8 for sixteen.
    std::int32_t step = (1 + live) / 2;
    if (step <= 2) {
        step = 3;
    }
    // Oldest first; each ring is joined point by point to the next point of the older live ring,
    // across any retired records between them.
    const StarRing* previous = nullptr;
    for (std::int32_t i = 0; i < kStarRingCount; ++i) {
        const std::int32_t d = (g_starRingNext + i) % kStarRingCount;
        const StarRing& ring = g_starRings[d];
        if (ring.active == 0) {
            continue;
        }
        // Every second edge of the outline, from an outer point to the next inner one.
        for (std::int32_t m = 0; m < kStarRingPoints; ++m) {
            if ((d + m) % 2 != 0 && KeepStarRingLink(step)) {
                DrawStarRingLine(ring, m, ring, (m + 1) % kStarRingPoints, step);
            }
        }
        if (previous != nullptr) {
            for (std::int32_t m = 0; m < kStarRingPoints; ++m) {
                if (KeepStarRingLink(step)) {
                    DrawStarRingLine(*previous, (m + 1) % kStarRingPoints, ring, m, step);
                }
            }
        }
        previous = &ring;
    }
    return 1;
}
