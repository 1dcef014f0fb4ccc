// Effect 6: chain of points rising up the screen (not built yet).
#include "effects/effects.h"

void ResetRisers() {}

std::int32_t FxRisers(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
