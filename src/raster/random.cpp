// The program-wide random generator shared by the intro, the effects and the octant circles.
#include "raster/random.h"

std::uint32_t g_randState = 1;

int Rand() {
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFFu);
}
