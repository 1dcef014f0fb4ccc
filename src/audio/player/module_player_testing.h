// What the tests read of a module player besides its sound and notes.
#pragma once

#include <cstdint>
#include <string>

#include "audio/player/module_player.h"

// Frames delivered since the start of playback.
std::int64_t ModuleFramesPlayed(const ModulePlayer* player);
// The module's title as libxmp reads it.
std::string ModuleTitle(const ModulePlayer* player);
