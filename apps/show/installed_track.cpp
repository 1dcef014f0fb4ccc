// The installed default track, found relative to the running program (/proc/self/exe), so that
// an installation works wherever its prefix lies, an unpacked package included.
#include "show/installed_track.h"

#include <sys/stat.h>
#include <unistd.h>

#include "music/music.h"

#ifndef LINEBEAT_DATA_FROM_BIN
#define LINEBEAT_DATA_FROM_BIN "../share/linebeat"
#endif

std::string InstalledDefaultTrack() {
    struct stat entry;
    // Anything named vomak.xm in the working directory is the user's: the show plays (or names)
    // that, as it always has.
    if (lstat(kMusicFile, &entry) == 0) {
        return "";
    }
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        return "";
    }
    std::string path(program, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    path = path.substr(0, slash + 1) + LINEBEAT_DATA_FROM_BIN + "/" + kMusicFile;
    if (stat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
        return "";
    }
    return path;
}
