// Effect 5: turning, fading spiral beneath the other effects (not built yet).
#include "effects/effects.h"

std::int32_t FxSpiral(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
