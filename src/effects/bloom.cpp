// Effect 7: broken circle with bending rays (not built yet).
#include "effects/effects.h"

std::int32_t FxBloom(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
