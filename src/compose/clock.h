// The composer's only view of time, supplied by whoever links the core.
#pragma once

#include <cstdint>

// Milliseconds of a 32-bit counter that may wrap (timeGetTime on the platform). Each backend's
// platform layer defines it; core tests define a clock they can set.
std::uint32_t ClockMilliseconds();
