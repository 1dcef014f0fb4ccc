// Effect 12: point-mirrored spinning star with corner lines and cross (not built yet).
#include "effects/effects.h"

std::int32_t FxMirrorStar(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
