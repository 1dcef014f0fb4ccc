// linebeat-notes: prints the notes the show takes from a music file, at their sample positions:
// a module's own notes, or with --react the notes heard in a recording; --show-map prints how
// --react classes a module's instruments. A developer's tool: the evaluation of --react reads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/analysis/module_reaction.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/source/music_source.h"

namespace {

// Turns a file name and two flags into a text listing on standard output. Once the arguments are
// read, the run takes one of two paths: the map path classifies the file, prints the result and
// ends, while the other loads the music and lists its notes. A file that fails to load or classify
// gives status 1, bad usage status 2.
constexpr const char* kHelp =
    "usage: linebeat-notes [--react] [--show-map] FILE\n"
    "\n"
    "Prints the notes linebeat takes from FILE, one line each: '<frame> <instrument> <note>\n"
    "<volume>', frame counted in samples at 44,100 Hz from the start of the music. A module\n"
    "gives its own notes; with --react a sound file gives the notes heard in it. --show-map\n"
    "prints instead the classes and effects --react gives a module's instruments, one line\n"
    "per instrument the song plays.\n";

}  // namespace

int main(int argc, char** argv) {
    bool react = false;
    bool showMap = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--react") == 0) {
            react = true;
        } else if (std::strcmp(argv[i], "--show-map") == 0) {
            showMap = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (path.empty() && argv[i][0] != '-') {
            // An empty path also marks that no file has been named yet, so a second name falls
            // through to the error below, as does a lone '-'.
            path = argv[i];
        } else {
            std::fprintf(stderr, "linebeat-notes: bad argument '%s'\n%s", argv[i], kHelp);
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    std::string error;
    // Tested before react, so with both flags only the map is printed.
    if (showMap) {
        ModuleReaction reaction;
        if (!ClassifyModuleFile(path, true, &reaction, &error)) {
            std::fprintf(stderr, "linebeat-notes: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::fputs(ModuleReactionText(reaction).c_str(), stdout);
        return 0;
    }
    if (react) {
        // Takes no argument and returns nothing, so it can only act through shared state and has
        // to come before LoadMusicFile.
        EnableStreamReaction();
    }
    MusicSource music;
    if (!LoadMusicFile(path, false, &music, &error)) {
        std::fprintf(stderr, "linebeat-notes: %s\n", error.c_str());
        return 1;
    }
    std::string out;
    char line[96];
    for (const MusicNote& note : music.notes) {
        std::snprintf(line, sizeof line, "%llu %u %u %u\n",
                      static_cast<unsigned long long>(note.position), note.instrument, note.note,
                      note.volume);
        out += line;
    }
    // The closing line is printed even when there are no notes, so a successful listing is never
    // empty.
    std::snprintf(line, sizeof line, "end %llu\n",
                  static_cast<unsigned long long>(music.endPosition));
    out += line;
    std::fputs(out.c_str(), stdout);
    return 0;
}
