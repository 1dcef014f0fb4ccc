// linebeat-track: writes the project's own default module, synthesized in code, so that the show
// has music with an instrument for every effect on a machine that has no module of its own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linebeat_version.h"
#include "output/output_target.h"
#include "track/default_track.h"
#include "track/xm_writer.h"

namespace {

// Builds the module in memory, checks it, turns it into bytes and hands these to an output target
// that is opened, written and committed in that order. Arguments are settled first, and help or
// version ends the run before anything is built. The error string is shared by the check and the
// output steps, and whichever fails leaves its message there for Fail. An interrupted run takes
// its exit status from the signal instead.
constexpr const char* kHelp =
    "usage: linebeat-track [FILE]\n"
    "\n"
    "Writes linebeat's default track, an XM module (FastTracker 2 format), to FILE\n"
    "(default: vomak.xm in the working directory, the file that the show plays).\n"
    "Every sample is synthesized in code and the output is the same bytes on every run.\n"
    "\n"
    "The module has 13 instruments, one for each effect number of the show: 1 bass (snake),\n"
    "2 chord stabs (star rings), 3 hats (sparks), 4 lead (no effect), 5 kick (spiral),\n"
    "6 pluck arpeggio (risers), 7 bell accents (bloom), 8 pad swells (circle fractal),\n"
    "9 glass arpeggio (mirror chains), 10 snare (lightning), 11 crash (no effect),\n"
    "12 zap accents (mirror star), 13 blips (crosshair). It runs 2 minutes 22 seconds\n"
    "in A minor at 125 BPM (a row is a sixteenth, a tick 20 ms): the effects come in one\n"
    "by one, play together, drop away in an outro, and the module ends without looping,\n"
    "so the show ends with it.\n"
    "\n"
    "The file is written whole or not at all: unseen (or under a hidden name beside it)\n"
    "and put in place when complete; a symlink is followed and its target replaced,\n"
    "keeping its permissions. A device, FIFO or a descriptor the shell opened (-,\n"
    "/dev/stdout, /dev/fd/N) is written directly, in place, so the module can be piped.\n"
    "Interrupted (SIGINT, SIGTERM), it leaves nothing and exits with 130 or 143.\n"
    "\n"
    "options:\n"
    "  -h, --help   print this manual and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "exit status: 0 written, 2 bad arguments or the file could not be written,\n"
    "130 / 143 interrupted.\n"
    "\n"
    "example:\n"
    "  linebeat-track               # writes ./vomak.xm\n"
    "  linebeat-track /tmp/show.xm\n";

// Returns the status as well as printing, so that a caller can end main with it in one statement.
// The tests expect both the prefix and the 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "linebeat-track: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is opened, so that the handlers cover the whole of the output work.
    InstallInterruptHandlers();
    std::string path = "vomak.xm";
    // Kept apart from path, which already holds the default and may also be given as an empty
    // string: neither its value nor its emptiness tells whether a name was seen.
    bool havePath = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("linebeat-track %s\n", kLinebeatVersion);
            return 0;
        }
        // A lone '-' passes this test and becomes the path. Arguments act in order: '--bogus
        // --help' fails here, while '--help --bogus' prints the manual.
        if (arg[0] == '-' && arg[1] != '\0') {
            return Fail(std::string("unknown option '") + arg + "' (see --help)");
        }
        if (havePath) {
            return Fail("more than one output file given (see --help)");
        }
        path = arg;
        havePath = true;
    }
    if (path.empty()) {
        return Fail("the output file name is empty");
    }

    // Building, checking and serializing all finish before OpenOutput, so a module that fails the
    // check leaves an existing file untouched.
    const XmModule module = BuildDefaultTrack();
    std::string error;
    if (!CheckXmModule(module, &error)) {
        return Fail(error);
    }
    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    OutputTarget output;
    // Each step runs only if the one before it succeeded. DiscardOutput follows a failure of any
    // of them, so it also has to cope with a target that OpenOutput could not open.
    if (!OpenOutput(path, true, &output, &error) ||
        !WriteOutput(&output, bytes.data(), bytes.size(), &error) ||
        !CommitOutput(&output, &error)) {
        DiscardOutput(&output);
        // Asked before the error is reported, so an interrupt ends without a message: SIGINT is 2
        // and gives 130, SIGTERM is 15 and gives 143.
        if (InterruptSignal() != 0) {
            return 128 + InterruptSignal();
        }
        return Fail(error);
    }
    // The note goes to standard error when the module itself went to a stream, which may be
    // standard output, and to standard output when it went to standard error.
    std::fprintf(output.stream && OutputDescriptor(path) != 2 ? stderr : stdout,
                 "linebeat-track: wrote %s (%zu instruments, %zu orders)\n", path.c_str(),
                 module.instruments.size(), module.orders.size());
    return 0;
}
