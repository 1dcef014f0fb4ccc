// Effect 1: the red snake crawling along the subdivision path (not built yet).
#include "effects/effects.h"

void BuildSnakePath() {}

std::int32_t FxSnake(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
