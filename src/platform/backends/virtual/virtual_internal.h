// State shared by the virtual backend's files: the run's configuration and record, the clock,
// and the signals that end a run.
#pragma once

#include <cstdint>

#include "platform/backends/virtual/virtual_platform.h"

extern const VirtualConfig* g_virtualConfig;  // the current run's configuration
extern VirtualRecord g_virtualRecord;

// The virtual clock in milliseconds since program start; timeGetTime is its low 32 bits.
std::uint64_t VirtualNow();

// Thrown by ExitProcess; caught by RunVirtualShow.
struct VirtualProcessExit {
    int code;
};

void ResetVirtualDisplay();
void ResetVirtualAudio();
bool VirtualDisplayAlive();  // a DirectDraw object exists and is not released

// Runs every sync callback due at or before now, in order. Called before each retrieval.
void FireDueSyncs(std::uint64_t now);
// True while the music can still reach its end and so end the show.
bool VirtualMusicCanEnd();
