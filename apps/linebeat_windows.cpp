// linebeat.exe: the show on Windows. Its main takes the music file from the command line
// (linebeat.exe [FILE]) and calls WinMain (src/shell).
#include <windows.h>

#include "display/display.h"
#include "music/music.h"
#include "shell/shell.h"

namespace {
constexpr int kExitBadArguments = 2;
}  // namespace

// mingw's start-up code calls main in a program for the Windows subsystem too, with the command
// line split into argv; the show command is the one the program was started with.
int main(int argc, char** argv) {
    if (argc > 2) {
        MessageBoxA(nullptr, "usage: linebeat.exe [FILE]", kTitle, MB_OK);
        return kExitBadArguments;
    }
    if (argc == 2) {
        g_musicFile = argv[1];
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int showCommand =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    char commandLine[] = "";  // WinMain reads none of it
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, showCommand);
}
