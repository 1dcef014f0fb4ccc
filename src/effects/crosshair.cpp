// Effect 13: corner targets framed by screen-wide dotted lines (not built yet).
#include "effects/effects.h"

void ResetCrosshair() {}

std::int32_t FxCrosshair(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
