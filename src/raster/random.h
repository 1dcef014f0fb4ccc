// The program-wide random generator: the C library's rand contract, one sequence for everything.
#pragma once

#include <cstdint>

// Generator state; 1 at program start and never reseeded by the show. Tests may set it.
extern std::uint32_t g_randState;

// Next value 0 to 32767: state = state * 214013 + 2531011 (mod 2^32), result (state >> 16) &
// 0x7FFF.
int Rand();
