// Effect 9: mirrored chains spreading sideways from the middle (not built yet).
#include "effects/effects.h"

void ResetMirrorChains() {}

std::int32_t FxMirrorChains(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
