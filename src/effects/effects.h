// Entries and start-up initialisers of the intro logo and the eleven music-driven effects.
#pragma once

#include <cstdint>

// Called once per intro frame by RenderFrame with the intro phase's tick; clears the canvas itself.
void IntroLogo(std::int32_t tick);

// Start-up initialisers, run once by InitEffects in this order.
void BuildSnakePath();
void ResetCrosshair();
void ResetRisers();
void ResetMirrorChains();
void ResetStarRings();
void ResetSparks();

// Effect entries, called by the scheduler while their slot is active. Each takes a steps value of
// 0 or less as no simulation step and returns nonzero to keep running.
std::int32_t FxSnake(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                     std::int32_t volume);
std::int32_t FxStarRings(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                         std::int32_t volume);
std::int32_t FxSparks(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                      std::int32_t volume);
std::int32_t FxSpiral(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                      std::int32_t volume);
std::int32_t FxRisers(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                      std::int32_t volume);
std::int32_t FxBloom(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                     std::int32_t volume);
std::int32_t FxCircleFractal(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                             std::int32_t volume);
std::int32_t FxMirrorChains(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                            std::int32_t volume);
std::int32_t FxLightning(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                         std::int32_t volume);
std::int32_t FxMirrorStar(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                          std::int32_t volume);
std::int32_t FxCrosshair(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                         std::int32_t volume);
