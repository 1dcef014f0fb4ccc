// What the tests read of the real-time transport.
#pragma once

#include <cstdint>

// How many notes of the block hook reached the mixer after their frame had begun to play (since
// the program started): they fire at once instead of when heard. Stays 0 while the decoder thread
// keeps ahead of the hook's lag.
std::uint64_t StreamNotesHeardLate();
