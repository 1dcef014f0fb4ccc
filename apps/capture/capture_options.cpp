// Option parsing and checking for linebeat-capture, one table row per option, and its manual made
// from the same rows (output/option_table.h).
#include "capture/capture_options.h"

#include "audio/analysis/reaction_setup.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "capture/video_output.h"
#include "output/option_table.h"

namespace {

constexpr std::uint32_t kDefaultVideoFps = 60;
constexpr std::uint32_t kMaxVideoFps = 1000;  // a video frame per virtual millisecond at most
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

bool ParseIntervals(const std::string& text, std::vector<std::uint32_t>* intervals) {
    std::vector<std::uint32_t> parsed;
    std::uint64_t sum = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        std::uint64_t value = 0;
        if (!ParseDecimal(item, 60000, &value)) {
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

// A number from min to max into *out; else the message says what the option takes.
template <typename T>
bool ParseInRange(const std::string& value, std::uint64_t min, std::uint64_t max, T* out,
                  std::string* error, const char* what) {
    std::uint64_t number = 0;
    if (!ParseDecimal(value, max, &number) || number < min) {
        *error = "'" + value + "' is not " + what;
        return false;
    }
    *out = static_cast<T>(number);
    return true;
}

bool ParseSize(const std::string& value, CaptureOptions* options, std::string* error) {
    const std::size_t x = value.find('x');
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (x == std::string::npos || !ParseDecimal(value.substr(0, x), 7680, &width) ||
        !ParseDecimal(value.substr(x + 1), 4320, &height) || width < 640 || height < 480 ||
        width % 2 != 0 || height % 2 != 0) {
        *error = "'" + value +
                 "' is not WIDTHxHEIGHT with even sides from 640x480 to 7680x4320 (e.g. 1920x1080)";
        return false;
    }
    options->width = static_cast<std::uint32_t>(width);
    options->height = static_cast<std::uint32_t>(height);
    return true;
}

// The rows of a flag and of an option that takes its value as it stands (a path).
template <bool CaptureOptions::*kField>
bool SetFlag(const std::string&, CaptureOptions* options, std::string*) {
    options->*kField = true;
    return true;
}
template <std::string CaptureOptions::*kField>
bool SetText(const std::string& value, CaptureOptions* options, std::string*) {
    options->*kField = value;
    return true;
}

// Every option, in the order the manual lists them (the headings between its parts are rows
// without a name).
const OptionRow<CaptureOptions> kOptions[] = {
    {.name = "--music",
     .takes = OptionValue::kRequired,
     .value = "FILE",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::musicPath>,
     .help = "the module or sampled sound file (WAV, FLAC, Ogg, ...) to play, opened\n"
             "as the show opens it: as a stream first, else as a module. Default:\n"
             "vomak.xm in the working directory, as the show. A file that is neither is\n"
             "an error here (the show itself would run silent)."},
    {.name = "--react",
     .repeatable = false,
     .apply = SetFlag<&CaptureOptions::react>,
     .help = "the effects follow what is heard in the music, as with linebeat\n"
             "--react: a sampled sound file's notes are heard in its sound (kicks,\n"
             "snares, hats, bass notes, chords and melody arm the effects that fit\n"
             "them, at the sample where each sound begins); a module keeps its notes\n"
             "and their times, and each instrument arms the effect its sound and its\n"
             "part fit."},
    {.name = "--map",
     .takes = OptionValue::kRequired,
     .value = "LIST",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             o->map = v;
             return CheckNoteMapList(v, e);
         },
     .help = "a module's instruments arm the effects LIST gives them, over --react\n"
             "or over their own numbers: INSTRUMENT=EFFECT,... (1=5,4=10,17=3;\n"
             "effect 0: none)."},
    {.name = "--show-map",
     .alias = "-v",
     .repeatable = false,
     .apply = SetFlag<&CaptureOptions::showMap>,
     .help = "print each instrument of the module and the effects it arms, one line\n"
             "each, on standard error before the run."},
    {.name = "--react=live",
     .repeatable = false,
     .apply = SetFlag<&CaptureOptions::reactLive>,
     .help = "the same, as linebeat --listen hears live sound: each sound is known\n"
             "from its first 23 ms, and its note fires where that is decided, about\n"
             "20 to 35 ms after the sound begins (the show adds the recording's own\n"
             "latency)."},
    {.name = "--events",
     .takes = OptionValue::kRequired,
     .value = "FILE",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::eventsPath>,
     .help = "the notes instead of music, no sound. One note per line,\n"
             "\"<ms> <instrument> <note> <volume>\" in music time (0 is when the music\n"
             "starts, after the intro), times non-decreasing; an optional \"end <ms>\"\n"
             "line, the music's end, which ends the show; \"#\" comments, blank lines.\n"
             "Notes of instruments above 31 arm nothing. note and volume: 0 to 65535.\n"
             "A regular file of at most 64 MB."},
    {.name = "--frame-ms",
     .takes = OptionValue::kRequired,
     .value = "LIST",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             if (!ParseIntervals(v, &o->frameIntervals)) {
                 *e = "'" + v + "' is not a comma list of milliseconds (0 to 60000, not all 0)";
                 return false;
             }
             return true;
         },
     .help = "comma list of virtual milliseconds between timer messages, taken in\n"
             "turn and repeated (default 10, or 60 frames a second with --video)."},
    {.name = "--fps",
     .takes = OptionValue::kRequired,
     .value = "N",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 1, 100000, &o->framesPerSecond, e,
                                 "a frame rate from 1 to 100000");
         },
     .help = "timer message k at floor(k * 1000 / N) ms instead."},
    {.name = "--frames",
     .takes = OptionValue::kRequired,
     .value = "N",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 1, kMaxU32, &o->frames, e, "a frame count of 1 or more");
         },
     .help = "stop after N rendered frames (the last --hash line is then \"exit none\")."},
    {.name = "--jobs",
     .takes = OptionValue::kRequired,
     .value = "N",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 1, 256, &o->jobs, e, "a thread count from 1 to 256");
         },
     .help = "threads that hash and compress the frames (--hash, --png) while the show\n"
             "renders the next ones, 1 to 256 (1: the rendering thread does it). Default:\n"
             "the processors the run may use (as taskset sets them). The output is the\n"
             "same bytes whatever N."},
    {.name = "--key",
     .takes = OptionValue::kRequired,
     .value = "MS:NAME",
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             const std::size_t colon = v.find(':');
             std::uint64_t time = 0;
             VirtualInput key{};
             if (colon == std::string::npos || !ParseDecimal(v.substr(0, colon), kMaxU32, &time) ||
                 !MakeKeyInput(static_cast<DWORD>(time), v.substr(colon + 1), &key)) {
                 *e = "'" + v +
                      "' is not MS:NAME with NAME escape, alt, f10, space, left, right, plus, "
                      "minus, "
                      "n or p";
                 return false;
             }
             o->keys.push_back(key);
             return true;
         },
     .help = "a key at virtual time MS: escape, alt or f10, or one of the player's:\n"
             "space (pause, and again resume), left and right (5 s back and forward),\n"
             "plus and minus (the volume, which the capture's sound does not take), n\n"
             "and p (the next file: the end; the previous: the start again). May be\n"
             "repeated. While paused, virtual time goes on and the show's clock (the\n"
             "T of --hash) stands still."},
    {.name = "--pixel-kind",
     .takes = OptionValue::kRequired,
     .value = "K",
     .repeatable = false,
     .apply = [](const std::string& v, CaptureOptions* o,
                 std::string* e) { return ParseInRange(v, 0, 2, &o->pixelKind, e, "0, 1 or 2"); },
     .help = "the display depth the show gets: 0 = 32 bits, 1 = 24 (32 refused),\n"
             "2 = 16 (32 and 24 refused). Default 0."},
    {.name = "--pitch",
     .takes = OptionValue::kRequired,
     .value = "BYTES",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 0, 65536, &o->pitch, e, "a byte count up to 65536");
         },
     .help = "the back buffer's row pitch (default 640 times the bytes per pixel)."},
    {.name = "--from",
     .takes = OptionValue::kRequired,
     .value = "MS",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 0, kMaxU32, &o->fromMs, e, "a virtual time in milliseconds");
         },
     .help = "write only what the run shows from virtual time MS on: the frames\n"
             "before it are rendered as always, only not written, and the sound is cut\n"
             "to the same span. A clip that starts after the run's last frame (the\n"
             "show ended before it) is an error for every output, status 2, found once\n"
             "the run has shown it; nothing is written."},
    {.name = "--to",
     .takes = OptionValue::kRequired,
     .value = "MS",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 1, kMaxU32, &o->toMs, e, "a virtual time in milliseconds");
         },
     .help = "stop at virtual time MS (the frame at MS is not written; \"exit none\")."},
    {.name = "--duration",
     .takes = OptionValue::kRequired,
     .value = "MS",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 1, kMaxU32, &o->durationMs, e, "a length in milliseconds");
         },
     .help = "the same as --to with --from + MS."},
    {.help = "\nOutputs:"},
    {.name = "--hash",
     .repeatable = false,
     .apply = SetFlag<&CaptureOptions::hash>,
     .help = "print one line per rendered frame, \"<n> <T> <crc>\": n counts frames from\n"
             "1, T is the frame's timeGetTime(), crc the zlib CRC-32 (8 lowercase hex\n"
             "digits) of the 640 x 480 canvas row by row, each pixel the 4 little-endian\n"
             "bytes of 0x00RRGGBB. The last line is \"exit <code>\", the show's exit code,\n"
             "or \"exit none\" when --frames or --to stopped it."},
    {.name = "--png",
     .takes = OptionValue::kRequired,
     .value = "DIR",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::pngDir>,
     .help = "write every rendered frame as the screen shows it, converted back from the\n"
             "surface format, to DIR/frame-000001.png, ... (the show's frame numbers).\n"
             "The frames are written into a hidden folder of the run's own and put in\n"
             "place when the run has succeeded: a missing DIR is made then; in an\n"
             "existing DIR they replace the frames of an earlier run, whose frames this\n"
             "run does not make are removed, and every other file stays. A frame name in\n"
             "DIR that is not a regular file (a symlink, a folder, a device) is refused\n"
             "before the run. A failed or stopped run leaves DIR as it was."},
    {.name = "--wav",
     .takes = OptionValue::kRequired,
     .value = "FILE",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::wavPath>,
     .help = "the sound as the run played it, from music time 0 (or --from) until it\n"
             "stopped (the music's end, Escape or a system key, the end of the run or\n"
             "--to): 16-bit stereo at 44,100 Hz. An events script has no sound: its WAV\n"
             "is silent. A WAV holds at most 6 h 45 min: a longer one, as far as the\n"
             "music's end and --to tell before the run, is refused (status 2). Without\n"
             "--hash, --png or --video no frame is drawn (the show's timing is kept),\n"
             "which makes the sound alone far faster."},
    {.name = "--events-out",
     .takes = OptionValue::kRequired,
     .value = "FILE",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::eventsOutPath>,
     .help = "the notes the show was given, in the --events format: one line per note\n"
             "sync that ran, at the note's music time rounded up to whole milliseconds,\n"
             "and an \"end <ms>\" line when the end sync ran. Played back with --events and\n"
             "the same timer options, it gives the same frames."},
    {.name = "--video",
     .takes = OptionValue::kRequired,
     .value = "FILE",
     .repeatable = false,
     .apply = SetText<&CaptureOptions::videoPath>,
     .help = "the show as a video with its sound, encoded by the ffmpeg program in one\n"
             "pass as the show renders. The format comes from the extension: .mp4, .m4v\n"
             "and .mov (H.264 and AAC), .mkv (H.264 and AAC, or FFV1 and FLAC with\n"
             "--lossless), .webm (VP9 and Opus), .ts (MPEG-TS, H.264 and AAC). The\n"
             "container and codecs are tried with the installed ffmpeg before the run."},
    {.name = "--video-format",
     .takes = OptionValue::kRequired,
     .value = "EXT",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             if (v.find_first_of("./") != std::string::npos) {
                 *e = "'" + v + "' is not an extension such as mkv or ts";
                 return false;
             }
             o->videoFormat = v;
             return true;
         },
#ifdef _WIN32
     .help = "the format by that extension instead of the file name's, for a name\n"
             "without one: --video show --video-format mkv."},
#else
     .help = "the format by that extension instead of the file name's, for a name\n"
             "without one: --video /dev/stdout --video-format mkv."},
#endif
    {.help = "\nVideo and frame options:"},
    {.name = "--size",
     .takes = OptionValue::kRequired,
     .value = "WxH",
     .repeatable = false,
     .apply = ParseSize,
     .help = "the size of the written frames (--video and --png), e.g. 1280x720,\n"
             "1920x1080, 3840x2160: the 640 x 480 frame scaled up by the largest whole\n"
             "factor that fits, each pixel a square block so that the one-pixel lines stay\n"
             "crisp, centred on black. Even sides, 640x480 to 7680x4320. H.264 is held\n"
             "to its highest level's limits (at 7680x4320 at most 128 frames a second).\n"
             "The frames waiting for ffmpeg take at most 256 MB (at high rates the few\n"
             "that ffmpeg reads before it starts may take more); a size and rate for\n"
             "which they would pass 1 GB is refused."},
    {.name = "--crf",
     .takes = OptionValue::kRequired,
     .value = "N",
     .repeatable = false,
     .apply =
         [](const std::string& v, CaptureOptions* o, std::string* e) {
             return ParseInRange(v, 0, 63, &o->crf, e, "a quality from 0 (best) to 63");
         },
     .help = "the encoder's constant quality, 0 (best) to 51 for H.264 (default 23),\n"
             "0 to 63 for VP9; smaller numbers make larger files. A value outside the\n"
             "codec's range is refused."},
    {.name = "--lossless",
     .repeatable = false,
     .apply = SetFlag<&CaptureOptions::lossless>,
     .help = "a lossless master: FFV1 video and FLAC sound in Matroska (.mkv); its\n"
             "decoded frames equal the PNG frames exactly."},
    {.name = "--help",
     .alias = "-h",
     .apply = SetFlag<&CaptureOptions::help>,
     .help = "print this manual."},
    {.name = "--version", .apply = SetFlag<&CaptureOptions::version>, .help = "print the version."},
};

// --name=value is --name value; a name given twice is an error unless its row repeats.
constexpr OptionTable<CaptureOptions> kCaptureTable = {kOptions, nullptr, true, 20};

// Whether an option was given, for the rules between options.
using Given = bool (*)(const CaptureOptions& options);

// A rule between two options: the two exclude each other, or the first applies only with the
// second. why is added to the message; message, when set, says it all instead.
struct OptionRule {
    const char* option;
    Given given;
    bool excludes;      // false: applies only with other
    const char* other;  // its name, or names, in the message
    Given otherGiven;
    const char* why;
    const char* message = nullptr;
};

bool Music(const CaptureOptions& o) {
    return !o.musicPath.empty();
}
bool Events(const CaptureOptions& o) {
    return !o.eventsPath.empty();
}
bool React(const CaptureOptions& o) {
    return o.react;
}
bool ReactLive(const CaptureOptions& o) {
    return o.reactLive;
}
bool Map(const CaptureOptions& o) {
    return !o.map.empty() || o.showMap;
}
bool FrameMs(const CaptureOptions& o) {
    return !o.frameIntervals.empty();
}
bool Fps(const CaptureOptions& o) {
    return o.framesPerSecond != 0;
}
bool Size(const CaptureOptions& o) {
    return o.width != 640 || o.height != 480;
}
bool Video(const CaptureOptions& o) {
    return !o.videoPath.empty();
}
bool VideoOrPng(const CaptureOptions& o) {
    return !o.videoPath.empty() || !o.pngDir.empty();
}
bool VideoFormat(const CaptureOptions& o) {
    return !o.videoFormat.empty();
}
bool Crf(const CaptureOptions& o) {
    return o.crf >= 0;
}
bool Lossless(const CaptureOptions& o) {
    return o.lossless;
}
bool To(const CaptureOptions& o) {
    return o.toMs != 0;
}
bool Duration(const CaptureOptions& o) {
    return o.durationMs != 0;
}
bool PlayerKeys(const CaptureOptions& o) {
    return std::any_of(o.keys.begin(), o.keys.end(), [](const VirtualInput& key) {
        return key.message == WM_KEYDOWN && key.wParam != VK_ESCAPE;
    });
}
bool Sound(const CaptureOptions& o) {
    return !o.wavPath.empty() || !o.videoPath.empty();
}

constexpr const char* kNoSound = " (an events script has no sound)";

// What plays and its clock, checked first.
const OptionRule kInputRules[] = {
    {"--music", Music, true, "--events", Events, ""},
    {"--react", React, true, "--react=live", ReactLive, ""},
    {"--react=live", ReactLive, true, "--events", Events, kNoSound},
    {"--react", React, true, "--events", Events, kNoSound},
    {"--map", Map, true, "--events", Events, "",
     "--map and --show-map need a module (--music), not --events"},
    {"--frame-ms", FrameMs, true, "--fps", Fps, ""},
    // The sound is rendered offline, straight through: a pause or a seek would leave it apart
    // from the frames.
    {"--key", PlayerKeys, true, "--wav or --video", Sound, "",
     "the player's keys (space, left, right, plus, minus, n, p) go with --hash, --png and "
     "--events-out, not --wav or --video"},
};

// What is written and the clip, checked after the video's own values.
const OptionRule kOutputRules[] = {
    {"--size", Size, false, "--video and --png", VideoOrPng, ""},
    {"--video-format", VideoFormat, false, "--video", Video, ""},
    {"--crf", Crf, false, "--video", Video, ""},
    {"--lossless", Lossless, false, "--video", Video, ""},
    {"--lossless", Lossless, true, "--crf", Crf, ""},
    {"--to", To, true, "--duration", Duration, ""},
};

template <std::size_t kCount>
bool CheckRules(const OptionRule (&rules)[kCount], const CaptureOptions& parsed,
                std::string* error) {
    for (const OptionRule& rule : rules) {
        if (!rule.given(parsed)) {
            continue;
        }
        if (rule.excludes != rule.otherGiven(parsed)) {
            continue;
        }
        if (rule.message != nullptr) {
            *error = rule.message;
        } else if (rule.excludes) {
            *error =
                std::string(rule.option) + " and " + rule.other + " exclude each other" + rule.why;
        } else {
            *error = std::string(rule.option) + " applies to " + rule.other + rule.why;
        }
        return false;
    }
    return true;
}

// The video's rate, format, quality and size, as its container takes them.
bool CheckVideo(const CaptureOptions& parsed, std::string* error) {
    if (parsed.videoPath.empty()) {
        return true;
    }
    const FrameRate rate = VideoFrameRate(parsed);
    if (rate.frames > kMaxVideoFps * rate.seconds) {
        *error = std::string(parsed.framesPerSecond != 0 ? "--fps" : "--frame-ms") +
                 ": a video takes at most " + std::to_string(kMaxVideoFps) + " frames per second";
        return false;
    }
    std::string formatError;
    const VideoContainer* container =
        FindVideoContainer(VideoFormatName(parsed), parsed.lossless, &formatError);
    if (container == nullptr) {
        *error = "--video: " + formatError;
        return false;
    }
    if (container->maxCrf >= 0 && parsed.crf > container->maxCrf) {
        *error = "--crf: " + std::to_string(parsed.crf) + " is past " + container->videoCodec +
                 "'s range of 0 to " + std::to_string(container->maxCrf);
        return false;
    }
    const std::string sizeProblem =
        VideoSizeProblem(*container, rate, LayoutFrame(parsed.width, parsed.height));
    if (!sizeProblem.empty()) {
        *error = "--size: " + sizeProblem;
        return false;
    }
    return true;
}

// The clip's end: --duration folded into --to, which must come after --from.
bool SetClip(CaptureOptions* parsed, std::string* error) {
    if (parsed->durationMs != 0) {
        const std::uint64_t to = std::uint64_t{parsed->fromMs} + parsed->durationMs;
        if (to > kMaxU32) {
            *error = "--duration: the clip ends past the virtual clock's last millisecond";
            return false;
        }
        parsed->toMs = static_cast<std::uint32_t>(to);
    }
    if (parsed->toMs != 0 && parsed->toMs <= parsed->fromMs) {
        *error = "--to: " + std::to_string(parsed->toMs) + " ms is not after --from's " +
                 std::to_string(parsed->fromMs) + " ms";
        return false;
    }
    return true;
}

// Each row must hold the 640 pixels of the mode; 32-bit rows are whole pixels.
bool CheckPitch(const CaptureOptions& parsed, std::string* error) {
    if (parsed.pitch == 0) {
        return true;
    }
    const std::int32_t bytesPerPixel = parsed.pixelKind == 0 ? 4 : parsed.pixelKind == 1 ? 3 : 2;
    if (parsed.pitch < 640 * bytesPerPixel || (parsed.pixelKind == 0 && parsed.pitch % 4 != 0)) {
        *error = "--pitch: " + std::to_string(parsed.pitch) + " bytes cannot hold a row of " +
                 std::to_string(640 * bytesPerPixel) + " bytes" +
                 (parsed.pixelKind == 0 ? " (a multiple of 4)" : "") + " for pixel kind " +
                 std::to_string(parsed.pixelKind);
        return false;
    }
    return true;
}

bool CheckSomethingToWrite(const CaptureOptions& parsed, std::string* error) {
    if (!parsed.help && !parsed.version && !parsed.hash && parsed.pngDir.empty() &&
        parsed.wavPath.empty() && parsed.videoPath.empty() && parsed.eventsOutPath.empty()) {
        *error =
            "nothing to write: choose one or more of --hash, --png DIR, --wav FILE, "
            "--video FILE and --events-out FILE";
        return false;
    }
    return true;
}

// The checks between options, once all are read, in this order: the first that fails is the
// message.
bool CheckCombinations(CaptureOptions* parsed, std::string* error) {
    return CheckRules(kInputRules, *parsed, error) && CheckVideo(*parsed, error) &&
           CheckRules(kOutputRules, *parsed, error) && SetClip(parsed, error) &&
           CheckPitch(*parsed, error) && CheckSomethingToWrite(*parsed, error);
}

}  // namespace

bool ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions* options,
                         std::string* error) {
    CaptureOptions parsed;
    if (!ParseOptionTable(kCaptureTable, args, &parsed, error) ||
        !CheckCombinations(&parsed, error)) {
        return false;
    }
    *options = parsed;
    return true;
}

std::string VideoFormatName(const CaptureOptions& options) {
    return options.videoFormat.empty() ? options.videoPath : "video." + options.videoFormat;
}

bool CaptureDrawsFrames(const CaptureOptions& options) {
    return options.hash || !options.pngDir.empty() || !options.videoPath.empty();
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
    config.stopTime = options.toMs;
    config.drawFrames = CaptureDrawsFrames(options);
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
// The manual's text before and after the options' rows.
constexpr const char* kManualBefore =
    R"(linebeat-capture: plays the linebeat show offline, frame-exact, on a virtual platform.

The unchanged show runs with a virtual clock: the program starts at 0 ms, set-up takes no
time, and the 10 ms frame timer's messages come at the virtual times the options set. The
music is rendered whole by the same module player as the show's (or read whole, for a
sampled sound file, to its end however long) before the run, so every note fires its sync at
its exact time: a note at sample position p fires before the first message at or after music
start + p * 1000 / 44100 ms. With --to, only the music up to that time is read. The sound for
the WAV and the video is rendered again as they are written, never held whole.

Usage:
  linebeat-capture [--music FILE [--react[=live]] [--map LIST] [--show-map] | --events FILE]
                   [--frame-ms LIST | --fps N]
                   [--frames N] [--key MS:NAME]... [--pixel-kind 0|1|2] [--pitch BYTES]
                   [--from MS] [--to MS | --duration MS] [--size WxH] [--crf N | --lossless]
                   [--jobs N]
                   OUTPUT...
  OUTPUT is one or more of --hash, --png DIR, --wav FILE, --video FILE, --events-out FILE.

Input and timing:
)";

constexpr const char* kManualAfter =
    R"(
The video's timeline is the virtual clock: it starts at program start (0 ms, or the first video
frame at or after --from) with black and runs at the timer's rate (N frames a second for --fps
N, 60 by default, as many frames as the --frame-ms list holds in its sum of milliseconds
otherwise). The frame rendered at virtual time T is video frame ceil(T * rate / 1000) and stays
until the next rendered frame; a timer message that draws nothing (the one that ends the intro,
the one that sees the music's end) repeats the frame before. The sound track is silent through
the intro and starts at the play call's virtual time, so notes and frames keep the show's own
timing.

)"
#ifdef _WIN32
    R"(Where outputs go: each file is written under a hidden name ".NAME.part-..." beside it,
opened for this run alone, and put in place only when it is complete, so that no partial file
ever stands under its name; a file that is replaced keeps its attributes. - (standard output)
is written in place, whatever file or pipe the shell opened there, and only a format that can
be streamed goes there (WAV, the events script); a video goes only to a file. No output may be
the file of an input (--music, --events) or of another output (--hash writes to standard
output): the same file is refused before anything is written. Nothing else is created,
replaced or removed. A hidden file that a killed run left is removed by the next run aimed at
the same file or folder.

)"
#else
    R"(Where outputs go: a regular file, or a new name, is written unseen (or under a hidden name
".NAME.part-..." beside it) and put in place only when it is complete, so that no partial file
ever stands under its name; a symlink is followed and the file it leads to is replaced. A file
that is replaced keeps its permissions; one with other hard links is replaced as well, and its
other names keep the old content. A device or FIFO is written directly when the format can be
streamed (WAV, the events script, .mkv, .webm and .ts videos) and refused otherwise (an MP4
must seek back). - (standard output), /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
are the descriptors the program was started with: written in place, where the descriptor
stands and in append mode when it is, whatever file or pipe the shell opened there, never
replaced; only a format that can be streamed goes there. No output may be the file of an input
(--music, --events) or of another output (--hash writes to standard output): the same file,
after links, is refused before anything is written. Nothing else is created, replaced or
removed. A hidden file that a killed run left is removed by the next run aimed at the same file
or folder.

)"
#endif
    R"(Progress: a run with --video, --png, --wav or --hash into a file that takes over a second shows
on standard error the share done, the speed as a multiple of real time and the time left: one
line kept up to date on a terminal, a plain line every few seconds otherwise.

The show's message boxes are written to standard error as "linebeat: <text>".
A show that nothing would end (no "end" line, no key, no --frames or --to) is refused.

)"
#ifdef _WIN32
    R"(Exit status: 0 when the capture ran (the show's own exit code is the "exit" line); 2 for bad
options or input, no output chosen, music that is neither a stream nor a module, an output that
cannot be made, a video format that the installed ffmpeg cannot write, or no ffmpeg for --video
(nothing is written); 3 when an output could not be written during the run (a full disk, or
ffmpeg failing: its own last line is the reason); 130 when Ctrl+C stopped it, 143 for
Ctrl+Break or the console's closing. A run that fails or is stopped removes everything it wrote.

Examples:
  linebeat-capture --events notes.txt --fps 60 --hash --png frames
  linebeat-capture --music vomak.xm --video show.mp4
  linebeat-capture --video clip.mp4 --size 1920x1080 --crf 18 --from 20000 --duration 15000
  linebeat-capture --video master.mkv --lossless
  linebeat-capture --wav - > show.wav
)"
#else
    R"(Exit status: 0 when the capture ran (the show's own exit code is the "exit" line); 2 for bad
options or input, no output chosen, music that is neither a stream nor a module, an output that
cannot be made, a video format that the installed ffmpeg cannot write, or no ffmpeg for --video
(nothing is written); 3 when an output could not be written during the run (a full disk, or
ffmpeg failing: its own last line is the reason); 130 and 143 when SIGINT or SIGTERM stopped
it. A run that fails or is stopped removes everything it wrote.

Examples:
  linebeat-capture --events notes.txt --fps 60 --hash --png frames
  linebeat-capture --music vomak.xm --video show.mp4
  linebeat-capture --video clip.mp4 --size 1920x1080 --crf 18 --from 20000 --duration 15000
  linebeat-capture --video master.mkv --lossless
  linebeat-capture --wav /dev/stdout | aplay
)"
#endif
    ;

const char* CaptureUsage() {
    static const std::string manual = OptionManual(kCaptureTable, kManualBefore, kManualAfter);
    return manual.c_str();
}
