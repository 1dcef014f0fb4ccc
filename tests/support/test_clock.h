// A clock that core tests set by hand; it stands in for the platform's timeGetTime.
#pragma once

#include <cstdint>

extern std::uint32_t g_testClockMs;

// Puts the composer back into its program-start state (flags, clock, slots, generator) and sets
// up a zeroed 640 x 480 canvas of the given stride for a test.
void ResetCoreForTest(std::int32_t stride = 640);
