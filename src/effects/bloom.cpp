// Effect 7: a broken white circle about the centre with 32 bending dotted rays ending in yellow
// circles; it turns one way or the other by trigger and fades out over 64 steps.
#include "effects/bloom.h"

#include "effects/effects.h"
#include "libm/libm.h"
#include "raster/random.h"
#include "raster/trunc.h"

BloomRay g_bloomRays[kBloomRayCount] = {};
float g_bloomRadius = 0.0f;
std::int32_t g_bloomDensity = 0;
std::uint32_t g_bloomTriggerCount = 0;

constexpr std::int32_t kAcceptBelowDensity = 32;
constexpr std::int32_t kFullDensity = 256;
constexpr std::int32_t kDensityFall = 4;
constexpr float kBloomRadius = 60.0f;
constexpr int kPhaseCount = 8;      // random bend phases, drawn in pairs with their speeds
constexpr int kUsedSpeedCount = 4;  // the rays use only the first four speeds
// Float constants: the scales of the random bend phases and speeds and of the reach.
constexpr float kPhaseScale = 1.0f / 512.0f;
constexpr float kPhaseSpeedScale = 0.0003125f;
constexpr float kReachScale = 1.0f / 112.0f;
// Double constants.
constexpr double kPhaseSpeedOffset = 0.02;
constexpr double kTurnSpeed = 0.005;
constexpr double kBendScale = 0.002;
constexpr double kDotSpacing = 0.2;
constexpr double kRaySpacing = 0.1963495408125;
constexpr double kBaseReach = 64.0;
constexpr double kTipBends = 20.0;
constexpr double kTipGap = 4.0;
constexpr std::int32_t kTipRadius = 4;
constexpr Rgb kBloomWhite = {255, 255, 255};

void DrawBloomRay(float angle, float bend, float reach, float start, const Rgb& colour) {
    const std::uint32_t value = PackRgb(colour);
    const float end = static_cast<float>(static_cast<double>(start) + reach);
    float distance = start;
    float direction = angle;
    // The test comes first: a reach of 0 or less gives no dot, only the tip.
    while (distance < end) {
        double sine = 0;
        double cosine = 0;
        SinCos(static_cast<double>(direction), &sine, &cosine);
        PutPixel(TruncToInt(sine * distance + 320), TruncToInt(cosine * distance + 240), value);
        distance = static_cast<float>(distance + kDotSpacing);
        direction = static_cast<float>(direction + static_cast<double>(bend));
    }
    const double tipAngle = direction + kTipBends * bend;
    const double tipDistance = distance + kTipGap;
    DrawCircle(TruncToInt(Sin(tipAngle) * tipDistance + 320),
               TruncToInt(Cos(tipAngle) * tipDistance + 240), kTipRadius,
               Rgb{colour.red, colour.green, 0});
}

namespace {

// A new figure: random bend phases and speeds shared out over the rays, fresh lengths, and the
// turn opposite to the previous figure's.
void StartBloom() {
    float phases[kPhaseCount];
    float phaseSpeeds[kPhaseCount];
    // All eight pairs are drawn, though the rays use only four of the speeds.
    for (int i = 0; i < kPhaseCount; ++i) {
        phases[i] = static_cast<float>((Rand() % 256) * static_cast<double>(kPhaseScale));
        phaseSpeeds[i] = static_cast<float>((Rand() % 128) * static_cast<double>(kPhaseSpeedScale) -
                                            kPhaseSpeedOffset);
    }
    const float turn = static_cast<float>(g_bloomTriggerCount % 2 == 0 ? kTurnSpeed : -kTurnSpeed);
    for (int j = 0; j < kBloomRayCount; ++j) {
        BloomRay& ray = g_bloomRays[j];
        ray.angle = static_cast<float>(j * kRaySpacing);
        ray.angleSpeed = turn;
        ray.bendPhase = phases[j % kPhaseCount];
        ray.bendPhaseSpeed = phaseSpeeds[j % kUsedSpeedCount];
        ray.length = static_cast<float>(80 + Rand() % 50);
    }
    g_bloomTriggerCount += 1;
    g_bloomDensity = kFullDensity;
    g_bloomRadius = kBloomRadius;
}

}  // namespace

std::int32_t FxBloom(std::int32_t trigger, std::int32_t steps, std::int32_t /*note*/,
                     std::int32_t volume) {
    // A note is taken only once the previous figure has almost faded; others are dropped.
    if (trigger != 0 && g_bloomDensity < kAcceptBelowDensity) {
        StartBloom();
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        for (BloomRay& ray : g_bloomRays) {
            ray.angle = static_cast<float>(static_cast<double>(ray.angle) + ray.angleSpeed);
            ray.bendPhase =
                static_cast<float>(static_cast<double>(ray.bendPhase) + ray.bendPhaseSpeed);
        }
        g_bloomDensity -= kDensityFall;
        if (g_bloomDensity < 0) {
            g_bloomDensity = 0;
        }
    }
    DrawCircleOctants(320, 240, TruncToInt(g_bloomRadius), g_bloomDensity, kBloomWhite);
    // One random number per ray, whether or not the ray is drawn. The volume is that of the latest
    // note, also of a note whose trigger was dropped.
    for (const BloomRay& ray : g_bloomRays) {
        if (Rand() % 255 < g_bloomDensity) {
            const float bend =
                static_cast<float>(Sin(static_cast<double>(ray.bendPhase)) * kBendScale);
            const float reach = static_cast<float>(static_cast<double>(volume) * ray.length *
                                                       static_cast<double>(kReachScale) +
                                                   kBaseReach);
            DrawBloomRay(ray.angle, bend, reach, g_bloomRadius, kBloomWhite);
        }
    }
    return g_bloomDensity != 0 ? 1 : 0;
}
