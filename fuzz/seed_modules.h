// Small modules of the formats libxmp loads beside XM, written byte by byte for the music
// fuzzer's seeds: ProTracker MOD, Scream Tracker 3 S3M and Impulse Tracker IT, each with a few
// samples (one looped), notes, effects and a second pattern in the order list.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> SeedMod();
std::vector<std::uint8_t> SeedS3m();
std::vector<std::uint8_t> SeedIt();
