// linebeat: the show on the real platform. Reads its command line (the music files, --window,
// --react, --listen, --map, --show-map, --no-intro, --loop, --shuffle, --av-offset, --help,
// --version), sets up the SDL backend and runs WinMain on it; writes no files.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/analysis/reaction_setup.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/listen/listener.h"
#include "audio/mixer/realtime_audio.h"
#include "audio/player/module_player.h"
#include "display/display.h"
#include "linebeat_version.h"
#include "music/music.h"
#include "music/playlist.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "shell/shell.h"
#include "show/installed_track.h"
#include "show/music_list.h"
#include "show/show_options.h"

namespace {
constexpr int kShowNormal = 1;  // the show command of a program started in the ordinary way
constexpr int kExitBadArguments = 2;

bool IsMusic(const std::string& path) {
    return IsSoundFile(path) || IsModuleFile(path);
}
}  // namespace

int main(int argc, char** argv) {
    ShowOptions options;
    std::string error;
    if (!ParseShowOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "linebeat: %s\n%s", error.c_str(), ShowUsageLine().c_str());
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(ShowManual().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("linebeat %s\n", kLinebeatVersion);
        return 0;
    }
    std::vector<std::string> files;
    if (!ResolveMusicFiles(options.musicFiles, IsMusic, &files, &error)) {
        std::fprintf(stderr, "linebeat: %s\n", error.c_str());
        return kExitBadArguments;
    }
    // Started with no FILE where there is no vomak.xm (from a desktop menu, say), an installed
    // linebeat plays the default track installed with it.
    if (files.empty()) {
        const std::string installed = InstalledDefaultTrack();
        if (!installed.empty()) {
            files.push_back(installed);
        }
    }
    if (files.size() == 1) {
        g_musicFile = files[0].c_str();
    }
    SetAudioVisualOffsetMs(options.avOffsetMs);
    if (options.listen) {
        EnableListening(options.listenSource);
    }
    if (files.size() > 1 || options.loop) {
        SetPlaylist(files.empty() ? std::vector<std::string>{kMusicFile} : files, options.loop,
                    options.shuffle);
    }
    if (files.size() > 1) {
        SetUnplayableMusicOutcome("skipped");
    }
    g_skipIntro = options.noIntro;
    std::string listing;
    std::string notice;
    if (files.size() > 1) {
        // A list's sound files are heard with --react; its modules keep their own notes, as a
        // note map is made for one module.
        if (!options.map.empty() || options.showMap) {
            std::fprintf(stderr, "linebeat: --map and --show-map take one FILE\n");
            return kExitBadArguments;
        }
        if (options.react) {
            EnableStreamReaction();
        }
    } else if (!options.listen) {
        SetUpReaction(g_musicFile, {options.react, false, options.map, options.showMap}, &listing,
                      &notice);
    }
    if (options.showMap) {
        std::fputs(listing.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!notice.empty()) {
        std::fprintf(stderr, "linebeat: %s\n", notice.c_str());
    }

    const HINSTANCE instance = SdlStartup(kTitle);
    const char* noDisplay = SdlNoDisplayReason();
    if (noDisplay != nullptr) {
        std::fprintf(stderr, "linebeat: no display to open a window on: %s\n", noDisplay);
        SdlShutdown();
        return kExitNoWindow;
    }
    SdlStartWindowed(options.window);
    char commandLine[] = "";
    const int exitCode = WinMain(instance, nullptr, commandLine, kShowNormal);
    SdlShutdown();
    return exitCode;
}
