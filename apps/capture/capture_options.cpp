// Option parsing and checking for linebeat-capture, and its manual.
#include "capture/capture_options.h"

#include <limits>
#include <numeric>

namespace {

constexpr std::uint32_t kDefaultVideoFps = 60;
constexpr std::uint32_t kMaxVideoFps = 1000;  // a video frame per virtual millisecond at most

bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t* value) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    std::uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result > max) {
        return false;
    }
    *value = result;
    return true;
}

bool ParseIntervals(const std::string& text, std::vector<std::uint32_t>* intervals) {
    std::vector<std::uint32_t> parsed;
    std::uint64_t sum = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        std::uint64_t value = 0;
        if (!ParseUnsigned(item, 60000, &value)) {
            return false;
        }
        parsed.push_back(static_cast<std::uint32_t>(value));
        sum += value;
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (sum == 0) {
        return false;  // time would never move on
    }
    *intervals = parsed;
    return true;
}

}  // namespace

bool ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions* options,
                         std::string* error) {
    CaptureOptions parsed;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const std::size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            continue;
        }
        const bool flag = name == "--hash";
        const bool known = flag || name == "--music" || name == "--events" ||
                           name == "--frame-ms" || name == "--fps" || name == "--frames" ||
                           name == "--key" || name == "--pixel-kind" || name == "--pitch" ||
                           name == "--png" || name == "--wav" || name == "--video" ||
                           name == "--events-out";
        if (!known) {
            *error = name.rfind("-", 0) == 0 ? "unknown option '" + name + "'"
                                             : "unexpected argument '" + name + "'";
            return false;
        }
        if (name != "--key") {
            for (const std::string& earlier : seen) {
                if (earlier == name) {
                    *error = name + " is given more than once";
                    return false;
                }
            }
            seen.push_back(name);
        }
        if (flag) {
            if (hasValue) {
                *error = name + " takes no value";
                return false;
            }
            parsed.hash = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }

        std::uint64_t number = 0;
        if (name == "--music") {
            parsed.musicPath = value;
        } else if (name == "--events") {
            parsed.eventsPath = value;
        } else if (name == "--frame-ms") {
            if (!ParseIntervals(value, &parsed.frameIntervals)) {
                *error = "--frame-ms: '" + value +
                         "' is not a comma list of milliseconds (0 to 60000, not all 0)";
                return false;
            }
        } else if (name == "--fps") {
            if (!ParseUnsigned(value, 100000, &number) || number == 0) {
                *error = "--fps: '" + value + "' is not a frame rate from 1 to 100000";
                return false;
            }
            parsed.framesPerSecond = static_cast<std::uint32_t>(number);
        } else if (name == "--frames") {
            if (!ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max(), &number) ||
                number == 0) {
                *error = "--frames: '" + value + "' is not a frame count of 1 or more";
                return false;
            }
            parsed.frames = static_cast<std::uint32_t>(number);
        } else if (name == "--key") {
            const std::size_t colon = value.find(':');
            VirtualInput key{};
            if (colon == std::string::npos ||
                !ParseUnsigned(value.substr(0, colon), std::numeric_limits<std::uint32_t>::max(),
                               &number) ||
                !MakeKeyInput(static_cast<DWORD>(number), value.substr(colon + 1), &key)) {
                *error = "--key: '" + value + "' is not MS:NAME with NAME escape, alt or f10";
                return false;
            }
            parsed.keys.push_back(key);
        } else if (name == "--pixel-kind") {
            if (value != "0" && value != "1" && value != "2") {
                *error = "--pixel-kind: '" + value + "' is not 0, 1 or 2";
                return false;
            }
            parsed.pixelKind = value[0] - '0';
        } else if (name == "--pitch") {
            if (!ParseUnsigned(value, 65536, &number)) {
                *error = "--pitch: '" + value + "' is not a byte count up to 65536";
                return false;
            }
            parsed.pitch = static_cast<std::int32_t>(number);
        } else if (name == "--png") {
            parsed.pngDir = value;
        } else if (name == "--wav") {
            parsed.wavPath = value;
        } else if (name == "--video") {
            parsed.videoPath = value;
        } else if (name == "--events-out") {
            parsed.eventsOutPath = value;
        }
        if (value.empty()) {
            *error = name + " needs a value";
            return false;
        }
    }

    if (!parsed.musicPath.empty() && !parsed.eventsPath.empty()) {
        *error = "--music and --events exclude each other";
        return false;
    }
    if (!parsed.frameIntervals.empty() && parsed.framesPerSecond != 0) {
        *error = "--frame-ms and --fps exclude each other";
        return false;
    }
    if (!parsed.videoPath.empty()) {
        const FrameRate rate = VideoFrameRate(parsed);
        if (rate.frames > kMaxVideoFps * rate.seconds) {
            *error = std::string(parsed.framesPerSecond != 0 ? "--fps" : "--frame-ms") +
                     ": a video takes at most " + std::to_string(kMaxVideoFps) +
                     " frames per second";
            return false;
        }
        const std::size_t slash = parsed.videoPath.find_last_of('/');
        const std::size_t dot = parsed.videoPath.find_last_of('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
            dot + 1 == parsed.videoPath.size() || dot == slash + 1 || dot == 0) {
            *error = "--video: '" + parsed.videoPath +
                     "' has no extension to choose the video format by (e.g. show.mp4)";
            return false;
        }
    }
    if (parsed.pitch != 0) {
        // Each row must hold the 640 pixels of the mode; 32-bit rows are whole pixels.
        const std::int32_t bytesPerPixel = parsed.pixelKind == 0   ? 4
                                           : parsed.pixelKind == 1 ? 3
                                                                   : 2;
        if (parsed.pitch < 640 * bytesPerPixel ||
            (parsed.pixelKind == 0 && parsed.pitch % 4 != 0)) {
            *error = "--pitch: " + std::to_string(parsed.pitch) + " bytes cannot hold a row of " +
                     std::to_string(640 * bytesPerPixel) + " bytes" +
                     (parsed.pixelKind == 0 ? " (a multiple of 4)" : "") + " for pixel kind " +
                     std::to_string(parsed.pixelKind);
            return false;
        }
    }
    *options = parsed;
    return true;
}

std::string CaptureMusicPath(const CaptureOptions& options) {
    if (!options.eventsPath.empty()) {
        return "";
    }
    return options.musicPath.empty() ? "vomak.xm" : options.musicPath;
}

VirtualConfig CaptureConfig(const CaptureOptions& options) {
    VirtualConfig config;
    if (!options.frameIntervals.empty()) {
        config.frameIntervals = options.frameIntervals;
    }
    config.framesPerSecond = options.framesPerSecond;
    if (!options.videoPath.empty() && options.frameIntervals.empty() &&
        options.framesPerSecond == 0) {
        config.framesPerSecond = kDefaultVideoFps;
    }
    config.input = options.keys;
    if (options.pixelKind >= 1) {
        config.displayMode32Result = kVirtualFailure;
    }
    if (options.pixelKind >= 2) {
        config.displayMode24Result = kVirtualFailure;
    }
    config.pitch = options.pitch;
    config.frameLimit = options.frames;
    config.messageBoxesToStderr = true;
    return config;
}

FrameRate VideoFrameRate(const CaptureOptions& options) {
    if (options.framesPerSecond != 0) {
        return {options.framesPerSecond, 1};
    }
    if (options.frameIntervals.empty()) {
        return {kDefaultVideoFps, 1};
    }
    std::uint64_t sum = 0;
    for (const std::uint32_t interval : options.frameIntervals) {
        sum += interval;
    }
    const std::uint64_t frames = 1000 * options.frameIntervals.size();
    const std::uint64_t common = std::gcd(frames, sum);
    return {frames / common, sum / common};
}

const char* CaptureUsage() {
    return R"(linebeat-capture: plays the linebeat show offline, frame-exact, on a virtual platform.

The unchanged show runs with a virtual clock: the program starts at 0 ms, set-up takes no
time, and the 10 ms frame timer's messages come at the virtual times the options set. The
music is rendered whole by the same module player as the show's (or read whole, for a
sampled sound file), so every note fires its sync at its exact time: a note at sample
position p fires before the first message at or after music start + p * 1000 / 44100 ms.

Usage:
  linebeat-capture [--music FILE | --events FILE] [--frame-ms LIST | --fps N]
                   [--frames N] [--key MS:NAME]... [--pixel-kind 0|1|2] [--pitch BYTES]
                   [--hash] [--png DIR] [--wav FILE] [--video FILE] [--events-out FILE]

Options:
  --music FILE      the module or sampled sound file (WAV, FLAC, Ogg, ...) to play, opened
                    as the show opens it: as a stream first, else as a module. Default:
                    vomak.xm in the working directory, as the show. A file that is neither is
                    an error here (the show itself would run silent).
  --events FILE     the notes instead of music, no sound. One note per line,
                    "<ms> <instrument> <note> <volume>" in music time (0 is when the music
                    starts, after the intro), times non-decreasing; an optional "end <ms>"
                    line, the music's end, which ends the show; "#" comments, blank lines.
                    Notes of instruments above 31 arm nothing. note and volume: 0 to 65535.
  --frame-ms LIST   comma list of virtual milliseconds between timer messages, taken in
                    turn and repeated (default 10, or 60 frames a second with --video).
  --fps N           timer message k at floor(k * 1000 / N) ms instead.
  --frames N        stop after N rendered frames (the last --hash line is then "exit none").
  --key MS:NAME     a key at virtual time MS: escape, alt or f10. May be repeated.
  --pixel-kind K    the display depth the show gets: 0 = 32 bits, 1 = 24 (32 refused),
                    2 = 16 (32 and 24 refused). Default 0.
  --pitch BYTES     the back buffer's row pitch (default 640 times the bytes per pixel).
  --hash            print one line per rendered frame, "<n> <T> <crc>": n counts frames from
                    1, T is the frame's timeGetTime(), crc the zlib CRC-32 (8 lowercase hex
                    digits) of the 640 x 480 canvas row by row, each pixel the 4 little-endian
                    bytes of 0x00RRGGBB. The last line is "exit <code>", the show's exit code,
                    or "exit none" when --frames stopped it.
  --png DIR         write every rendered frame as the screen shows it, converted back from the
                    surface format, to DIR/frame-000001.png, ... (DIR is made if missing).
  --wav FILE        the sound as the run played it, from music time 0 until it stopped (the
                    music's end, Escape or a system key, or the end of the run): 16-bit stereo
                    at 44,100 Hz. An events script has no sound: its WAV is silent.
  --events-out FILE the notes the show was given, in the --events format: one line per note
                    sync that ran, at the note's music time rounded up to whole milliseconds,
                    and an "end <ms>" line when the end sync ran. Played back with --events and
                    the same timer options, it gives the same frames.
  --video FILE      the show as a video with its sound, through the ffmpeg program, which
                    picks the format and codecs by the file name's extension (.mp4, .mkv,
                    .webm, ...). A progress bar goes to standard error.
  -h, --help        print this manual.

The video's timeline is the virtual clock: it starts at program start (0 ms) with black and
runs at the timer's rate (N frames a second for --fps N, 60 by default, as many frames as the
--frame-ms list holds in its sum of milliseconds otherwise). The frame rendered at virtual time
T is video frame ceil(T * rate / 1000) and stays until the next rendered frame; a timer message
that draws nothing (the one that ends the intro, the one that sees the music's end) repeats the
frame before. The sound track is silent through the intro and starts at the play call's virtual
time, so notes and frames keep the show's own timing.

The show's message boxes are written to standard error as "linebeat: <text>".
A show that nothing would end (no "end" line, no key, no --frames) is refused.

Exit status: 0 when the capture ran (the show's own exit code is the "exit" line); 2 for bad
options or input, music that is neither a stream nor a module, an output that cannot be made,
or no ffmpeg for --video (nothing is written); 3 when an output could not be written during
the run (the files of the run are removed). Every output file is written under a temporary
name beside it and renamed when complete.

Examples:
  linebeat-capture --events notes.txt --fps 60 --hash --png frames
  linebeat-capture --music vomak.xm --video show.mp4
)";
}
