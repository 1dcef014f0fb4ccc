// linebeat.exe: the show on Windows. Its main takes the music file and --react from the command
// line (linebeat.exe [--react] [FILE]) and calls WinMain (src/shell).
#include <windows.h>

#include <cstring>

#include "audio/analysis/stream_reaction.h"
#include "display/display.h"
#include "music/music.h"
#include "shell/shell.h"

namespace {
constexpr int kExitBadArguments = 2;
}  // namespace

// mingw's start-up code calls main in a program for the Windows subsystem too, with the command
// line split into argv; the show command is the one the program was started with.
int main(int argc, char** argv) {
    bool react = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--react") == 0) {
            react = true;
        } else if (file == nullptr && argv[i][0] != '-') {
            file = argv[i];
        } else {
            MessageBoxA(nullptr, "usage: linebeat.exe [--react] [FILE]", kTitle, MB_OK);
            return kExitBadArguments;
        }
    }
    if (file != nullptr) {
        g_musicFile = file;
    }
    // As on Linux: a sound file's effects come from what is heard in it; a module keeps its own
    // notes.
    if (react && IsSoundFile(g_musicFile)) {
        EnableStreamReaction();
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int showCommand =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    char commandLine[] = "";  // WinMain reads none of it
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, showCommand);
}
