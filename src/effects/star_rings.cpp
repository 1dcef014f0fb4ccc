// Effect 2: star-shaped rings growing out of the centre (not built yet).
#include "effects/effects.h"

void ResetStarRings() {}

std::int32_t FxStarRings(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
