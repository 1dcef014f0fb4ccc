// Option parsing for linebeat and its manual: every option is one row of kShowOptions, which
// both the table's parser and its manual printer read (output/option_table.h).
#include "show/show_options.h"

#include <cstdlib>

#include "audio/analysis/reaction_setup.h"
#include "output/option_table.h"

namespace {

// The bound is inclusive on both sides: 1000 and -1000 pass, 1001 does not. The range check and
// the error text both use it, so a change here keeps them in step.
constexpr int kMostAvOffsetMs = 1000;

// A whole number of milliseconds from -kMostAvOffsetMs to kMostAvOffsetMs.
bool TakeAvOffset(const std::string& value, ShowOptions* options, std::string* error) {
    char* end = nullptr;
    // strtol is not given an empty value: it would return 0 with end on the terminating zero, and
    // "" would pass as the number 0.
    const long ms = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
    // value.empty() has to come first, because end is still null for an empty value and *end would
    // dereference it. "12x" fails as end stops at the x, and "1.5" as it stops at the point. A
    // number too large for long comes back as LONG_MAX or LONG_MIN, which the range test rejects,
    // so errno need not be read.
    if (value.empty() || *end != '\0' || ms < -kMostAvOffsetMs || ms > kMostAvOffsetMs) {
        *error = "'" + value + "' is not a whole number of milliseconds from -" +
                 std::to_string(kMostAvOffsetMs) + " to " + std::to_string(kMostAvOffsetMs);
        return false;
    }
    options->avOffsetMs = static_cast<int>(ms);
    return true;
}

// A flag's row: it sets the field.
template <bool ShowOptions::*kField>
bool SetFlag(const std::string&, ShowOptions* options, std::string*) {
    // The field is a template argument, so each flag gets a function of its own with the signature
    // that .apply needs, and no state has to be passed along. Setting true makes a repeated flag
    // harmless.
    options->*kField = true;
    return true;
}

// A new on/off option needs a bool in ShowOptions and a row here with SetFlag; one with a value
// also sets .takes and .value. The designated initialisers must stay in the order in which
// OptionRow declares its members, or the table does not compile.
constexpr OptionRow<ShowOptions> kShowOptions[] = {
    {.name = "--window",
     .apply = SetFlag<&ShowOptions::window>,
     .help = "play in a resizable window (F11 toggles full screen)"},
    {.name = "--help",
     .alias = "-h",
     .apply = SetFlag<&ShowOptions::help>,
     .help = "print this manual and exit"},
    {.name = "--version",
     .apply = SetFlag<&ShowOptions::version>,
     .help = "print the version and exit"},
    {.name = "--react",
     .apply = SetFlag<&ShowOptions::react>,
     .help = "the effects follow what is heard in the music"},
    {.name = "--listen",
     .takes = OptionValue::kOptional,
     .value = "[SOURCE]",
     .apply =
         [](const std::string& v, ShowOptions* o, std::string*) {
             // The flag is kept apart from the source because an empty listenSource is a valid
             // choice (what the computer plays) and so cannot tell whether --listen was given.
             o->listen = true;
             o->listenSource = v;
             return true;
         },
     .help = "no music: the effects follow live sound (above)"},
    {.name = "--map",
     .takes = OptionValue::kRequired,
     .value = "LIST",
     .apply =
         [](const std::string& v, ShowOptions* o, std::string* e) {
             // The text is stored before it is checked, which is harmless because o is the local
             // copy of ParseShowOptions and a failed parse does not hand it on. Assigning means
             // that a later list replaces an earlier one; the two are not merged.
             o->map = v;
             return CheckNoteMapList(v, e);
         },
     .help = "instruments' effects of your own, e.g. 1=5,4=10 (0: none)"},
    {.name = "--show-map",
     .alias = "-v",
     .apply = SetFlag<&ShowOptions::showMap>,
     .help = "print each instrument's effect before the show"},
    {.name = "--no-intro",
     .apply = SetFlag<&ShowOptions::noIntro>,
     .help = "start the music at once, with no intro"},
    {.name = "--loop",
     .apply = SetFlag<&ShowOptions::loop>,
     .help = "play the FILEs again and again"},
    {.name = "--shuffle",
     .apply = SetFlag<&ShowOptions::shuffle>,
     .help = "play the FILEs in a random order (again each time round)"},
    {.name = "--av-offset",
     .takes = OptionValue::kRequired,
     .value = "MS",
     .apply = TakeAvOffset,
     .help = "show the effects MS ms later than heard (negative: earlier)"},
};

// A FILE, in the order given; an empty one is an error.
bool TakeMusicFile(const std::string& arg, ShowOptions* options, std::string* error) {
    if (arg.empty()) {
        *error = "a FILE name is empty";
        return false;
    }
    // Names are appended unchecked, so order and duplicates are kept: a file named twice is in the
    // list twice. Whether it exists is not tested here.
    options->musicFiles.push_back(arg);
    return true;
}

constexpr OptionTable<ShowOptions> kShowTable = {kShowOptions, TakeMusicFile};

constexpr const char* kUsage = "usage: linebeat [OPTION]... [FILE]...";

// The text stands before the option list, which is what "(above)" in the help of --listen relies
// on. Its last line ends in a newline, so the one that ShowManual adds before "options:" makes a
// blank line.
constexpr const char* kAbout =
    "Plays FILE (default: vomak.xm in the working directory) as a full-screen audiovisual\n"
    "show: five silent seconds of intro, then the music, with line-art effects armed by\n"
    "the notes of its instruments.\n"
    "\n"
    "Several FILEs play one after the other, after one intro; a folder stands for the\n"
    "music files in it, in name order. The show ends after the last one. A FILE that\n"
    "does not exist or cannot be read ends the program before it starts (status 2); in a\n"
    "list, a file that is no music is skipped with a line saying why.\n"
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
    "'pactl list short sources' prints it. Each sound arms its effect some 16 to 31 ms\n"
    "after the sound server has played it.\n"
    "\n"
    "With --react, the effects follow what is heard in the music: kicks, snares, hats,\n"
    "bass notes, chords and melody each drive the effects that fit them. A sound file's\n"
    "notes are heard in its sound; a module keeps its notes and their times, and each of\n"
    "its instruments arms the effect that its sound and its part fit (--show-map lists\n"
    "them). --map sets the effects of the instruments it names, over --react or over the\n"
    "instruments' own numbers.\n";

constexpr const char* kAfterOptions =
    "\n"
    "keys:\n"
    "  Escape                ends the show (not during the intro)\n"
    "  Alt, F10, Ctrl+C      end the program at any time\n"
    "  F11                   toggles between full screen and a window\n"
    "  Space                 pauses and resumes (the picture and the sound stand still)\n"
    "  Left, Right           5 s back, 5 s forward in the music\n"
    "  +, -                  the volume up, down by 10 % (shown on standard error)\n"
    "  N, P                  the next file, the previous file (or this one from its start)\n"
    "In a window the close button ends the program too.\n"
    "\n"
    "exit status: 0 ended by the user, 1 the music ended, 2 bad arguments or FILE, 3 no\n"
    "display, 4 display set-up failed, 5 frame timer failed, 6 no frame buffer, 7 no sound\n"
    "device, 8 the display went away.\n"
    "\n"
    "examples:\n"
    "  linebeat                  # plays ./vomak.xm\n"
    "  linebeat --window song.it\n"
    "  linebeat --shuffle --loop music/\n"
    "  linebeat --listen         # plays along with what the computer plays\n"
    "  linebeat --av-offset 150 song.xm   # headphones that play 150 ms late\n"
    "  linebeat --av-offset -40 song.xm   # a TV that shows its picture 40 ms late\n"
    "\n"
    "Each effect shows with the first frame after its note is heard, as the sound server\n"
    "tells it. A delay that a display or a sound device adds on its own (a TV's picture\n"
    "processing, Bluetooth headphones) is not told: --av-offset corrects for it. To find\n"
    "the value, watch the spiral against the kick of the default track (./run) and move\n"
    "the offset in steps of 10 until the two land together.\n";

}  // namespace

// Everything is parsed into a local that starts from the defaults and is copied out only at the
// end. On false the caller's *options is therefore unchanged; on true it is replaced as a whole,
// whatever it held before.
bool ParseShowOptions(const std::vector<std::string>& args, ShowOptions* options,
                      std::string* error) {
    ShowOptions parsed;
    if (!ParseOptionTable(kShowTable, args, &parsed, error)) {
        return false;
    }
    // The checks between options wait until all arguments are read, so their order does not
    // matter. In "--listen a.xm b.xm" the first name is taken as the SOURCE, and the message names
    // b.xm; in "a.xm --listen" it names a.xm.
    if (parsed.listen && !parsed.musicFiles.empty()) {
        *error = "--listen plays no FILE: '" + parsed.musicFiles[0] + "'";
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
    // The first operand must be a std::string, since two C strings cannot be joined with +. The
    // named local keeps the buffer behind c_str() alive during the call below.
    const std::string before = std::string(kUsage) + "\n\n" + kAbout + "\noptions:\n";
    return OptionManual(kShowTable, before.c_str(), kAfterOptions);
}
