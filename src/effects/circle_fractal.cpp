// Effect 8: nested circle fractal with its threading line (not built yet).
#include "effects/effects.h"

std::int32_t FxCircleFractal(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
