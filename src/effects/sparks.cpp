// Effect 3: sparks thrown from the head of the snake (not built yet).
#include "effects/effects.h"

void ResetSparks() {}

std::int32_t FxSparks(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
