// Real-to-integer conversion: the one place where a double becomes a pixel coordinate.
#pragma once

#include <cstdint>
#include <limits>

// Truncates toward zero, as a C cast does, but is defined for every input: NaN gives 0 and values
// beyond the 32-bit range saturate at its ends (a cast would be undefined behaviour there).
inline std::int32_t TruncToInt(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}
