// Effect 10: branching lightning bolt revealed level by level (not built yet).
#include "effects/effects.h"

std::int32_t FxLightning(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
