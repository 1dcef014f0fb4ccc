// The command line of linebeat-capture: its options, their parsing and checks, and its manual.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/virtual/virtual_platform.h"

struct CaptureOptions {
    bool help = false;
    std::string musicPath;                      // --music (module playback), empty when not given
    std::string eventsPath;                     // --events
    std::vector<std::uint32_t> frameIntervals;  // --frame-ms, empty when not given
    std::uint32_t framesPerSecond = 0;          // --fps, 0 when not given
    std::uint32_t frames = 0;                   // --frames, 0: no limit
    std::vector<VirtualInput> keys;             // --key, in the order given
    std::int32_t pixelKind = 0;                 // --pixel-kind
    std::int32_t pitch = 0;                     // --pitch, 0: the mode's own
    bool hash = false;                          // --hash
    std::string pngDir;                         // --png
    std::string wavPath;                        // --wav
    std::string videoPath;                      // --video
    std::string eventsOutPath;                  // --events-out
};

// Parses and checks the arguments after the program name. On an error returns false with a
// one-line message that names the option.
bool ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions* options,
                         std::string* error);

// What the options ask for that this build cannot do yet (module playback and what needs it),
// or an empty string.
std::string UnavailableCaptureFeature(const CaptureOptions& options);

// The virtual platform's set-up for the options: timer intervals, keys, display depth and pitch.
VirtualConfig CaptureConfig(const CaptureOptions& options);

// The manual printed by --help.
const char* CaptureUsage();
