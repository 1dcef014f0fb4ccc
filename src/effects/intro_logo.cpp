// Silent intro: the green vector logo (not drawn yet).
#include "effects/effects.h"

void IntroLogo(std::int32_t) {}
