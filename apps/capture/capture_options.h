// The command line of linebeat-capture: its options, their parsing and checks, and its manual.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/virtual/virtual_platform.h"

struct CaptureOptions {
    bool help = false;
    bool version = false;                       // --version
    std::string musicPath;                      // --music (module playback), empty when not given
    std::string eventsPath;                     // --events
    bool react = false;                         // --react: the effects follow what is heard
    bool reactLive = false;                     // --react=live: ... as live sound is heard
    std::string map;                            // --map LIST, empty when not given
    bool showMap = false;                       // --show-map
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
    std::uint32_t width = 640;                  // --size, the written frames' size
    std::uint32_t height = 480;
    std::int32_t crf = -1;    // --crf, -1: the encoder's default quality
    bool lossless = false;    // --lossless
    std::string videoFormat;  // --video-format, an extension without its dot; empty: the file's
    // --from, --to / --duration: the clip written, in virtual milliseconds; to 0 is no end.
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 0;
    std::uint32_t durationMs = 0;  // as given; folded into toMs by the parser
    std::uint32_t jobs = 0;        // --jobs: threads hashing and encoding frames; 0: the cores
};

// Parses and checks the arguments after the program name. On an error returns false with a
// one-line message that names the option.
bool ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions* options,
                         std::string* error);

// True when the run writes frames (hash lines, PNG files or a video) and so must draw them.
bool CaptureDrawsFrames(const CaptureOptions& options);

// The music file to play: --music, else vomak.xm in the working directory as the show has it;
// empty with --events.
std::string CaptureMusicPath(const CaptureOptions& options);

// The virtual platform's set-up for the options: timer intervals (60 frames a second for a video
// unless the options set them), keys, display depth and pitch, and whether frames are drawn. The
// music is the caller's.
VirtualConfig CaptureConfig(const CaptureOptions& options);

// The video's frame rate as a fraction: --fps N is N/1, --frame-ms LIST is as many frames as the
// list has in the list's sum of milliseconds (reduced), 60/1 by default.
struct FrameRate {
    std::uint64_t frames;
    std::uint64_t seconds;
};
FrameRate VideoFrameRate(const CaptureOptions& options);

// The name whose extension chooses the video's format: --video's, or "video.<--video-format>".
std::string VideoFormatName(const CaptureOptions& options);

// The manual printed by --help.
const char* CaptureUsage();
