// linebeat: the show on the real platform. Sets up the SDL backend and runs WinMain on it; takes
// no command line and no settings, and writes no files.
#include "display/display.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "shell/shell.h"

namespace {
constexpr int kShowNormal = 1;  // the show command of a program started in the ordinary way
}

int main() {
    const HINSTANCE instance = SdlStartup(kTitle);
    char commandLine[] = "";
    const int exitCode = WinMain(instance, nullptr, commandLine, kShowNormal);
    SdlShutdown();
    return exitCode;
}
