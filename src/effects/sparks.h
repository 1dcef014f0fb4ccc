// The spark slots of effect 3: where each live spark is and how old it is.
#pragma once

#include <cstdint>

struct Spark {
    std::int32_t x;
    std::int32_t y;
    std::int32_t age;  // steps since the spawn; -1 marks a free slot
};

constexpr std::int32_t kSparkCount = 64;

// Used as a ring: a spawn takes the first free slot at or after a random start.
extern Spark g_sparks[kSparkCount];
