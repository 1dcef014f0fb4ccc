// Option parsing for linebeat and its manual: every option is one row of kShowOptions, which
// both the parser and the manual read.
#include "show/show_options.h"

#include <cstdio>

namespace {

struct ShowOption {
    const char* name;   // "--window"; a value it may take follows a space
    const char* alias;  // "-h", or nullptr
    const char* help;   // one line of the manual
    void (*set)(ShowOptions* options);
};

constexpr ShowOption kShowOptions[] = {
    {"--window", nullptr, "play in a resizable window (F11 toggles full screen)",
     [](ShowOptions* o) { o->window = true; }},
    {"--help", "-h", "print this manual and exit", [](ShowOptions* o) { o->help = true; }},
    {"--version", nullptr, "print the version and exit", [](ShowOptions* o) { o->version = true; }},
    {"--react", nullptr, "a sound file drives the effects by what is heard in it",
     [](ShowOptions* o) { o->react = true; }},
    {"--listen [SOURCE]", nullptr, "no music: the effects follow live sound (above)",
     [](ShowOptions* o) { o->listen = true; }},
};

constexpr const char* kUsage = "usage: linebeat [OPTION]... [FILE]";

constexpr const char* kAbout =
    "Plays FILE (default: vomak.xm in the working directory) as a full-screen audiovisual\n"
    "show: five silent seconds of intro, then the music, with line-art effects armed by\n"
    "the notes of its instruments.\n"
    "\n"
    "FILE is played as a sampled sound file when it is one (WAV, FLAC, Ogg, MP3: sound\n"
    "only, no effects; it plays to its end), else as a tracker module (XM, MOD, S3M, IT\n"
    "and every other format libxmp loads), whose instruments 1-3, 5-10, 12 and 13 each\n"
    "drive an effect. A module ends where it ends, or after one hour when it loops for\n"
    "ever. Music that cannot play is named with the reason on standard error, and the\n"
    "show runs silent.\n"
    "\n"
    "With --listen, the show plays no music after the intro and listens instead, until it\n"
    "is ended: to what the computer plays (the default output's monitor on PulseAudio or\n"
    "PipeWire), or to SOURCE: mic for the default input, or a source's name as\n"
    "'pactl list short sources' prints it. Each sound arms its effect 20 to 30 ms after\n"
    "it leaves the speakers.\n"
    "\n"
    "With --react, a sound file arms the effects by what is heard in it: kicks, snares,\n"
    "hats, bass notes, chords and melody each drive the effects that fit them. A module\n"
    "keeps its own notes.\n";

constexpr const char* kAfterOptions =
    "\n"
    "keys:\n"
    "  Escape                ends the show (not during the intro)\n"
    "  Alt, F10, Ctrl+C      end the program at any time\n"
    "  F11                   toggles between full screen and a window\n"
    "In a window the close button ends the program too.\n"
    "\n"
    "exit status: 0 ended by the user, 1 the music ended, 2 bad arguments, 3 no display,\n"
    "4 display set-up failed, 5 frame timer failed, 6 no frame buffer, 7 no sound device,\n"
    "8 the display went away.\n"
    "\n"
    "examples:\n"
    "  linebeat                  # plays ./vomak.xm\n"
    "  linebeat --window song.it\n"
    "  linebeat --listen         # plays along with what the computer plays\n";

const ShowOption* FindOption(const std::string& arg) {
    for (const ShowOption& option : kShowOptions) {
        const std::string name = option.name;
        if (arg == name.substr(0, name.find(' ')) ||
            (option.alias != nullptr && arg == option.alias)) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

bool ParseShowOptions(const std::vector<std::string>& args, ShowOptions* options,
                      std::string* error) {
    ShowOptions parsed;
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (looksLikeOption && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (looksLikeOption) {
            const ShowOption* option = FindOption(arg);
            if (option == nullptr) {
                *error = "unknown option '" + arg + "'";
                return false;
            }
            option->set(&parsed);
            if (arg == "--listen" && i + 1 < args.size() && !args[i + 1].empty() &&
                args[i + 1][0] != '-') {
                parsed.listenSource = args[++i];
            }
            continue;
        }
        if (haveFile) {
            *error = "more than one FILE: '" + parsed.musicFile + "' and '" + arg + "'";
            return false;
        }
        if (arg.empty()) {
            *error = "the FILE name is empty";
            return false;
        }
        parsed.musicFile = arg;
        haveFile = true;
    }
    if (parsed.listen && haveFile) {
        *error = "--listen plays no FILE: '" + parsed.musicFile + "'";
        return false;
    }
    if (parsed.listen && parsed.react) {
        *error = "--listen and --react exclude each other (live sound is always heard)";
        return false;
    }
    *options = parsed;
    return true;
}

std::string ShowUsageLine() {
    return std::string(kUsage) + "  (linebeat --help: the manual)\n";
}

std::string ShowManual() {
    std::string manual = std::string(kUsage) + "\n\n" + kAbout + "\noptions:\n";
    for (const ShowOption& option : kShowOptions) {
        std::string names = option.name;
        if (option.alias != nullptr) {
            names = std::string(option.alias) + ", " + names;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %-20s  %s\n", names.c_str(), option.help);
        manual += line;
    }
    return manual + kAfterOptions;
}
