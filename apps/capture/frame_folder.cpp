// The PNG frames of a run, written into a hidden folder of its own and put in place at the end.
#include "capture/frame_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output/output_target.h"

namespace {

// Callers build the message before the call, so they can read errno in the argument. The result is
// always false, which lets a check report and leave in one return statement.
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// Expects a mode read without following links; a mode from plain stat would describe the link's
// target and never say symlink. A regular file must be ruled out by the caller, since it would
// fall through to the last text.
const char* KindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symlink";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return "not a regular file";
}

// Calls each(name) for every frame name in the folder open at dirFd, until it returns false.
template <typename Each>
void ForEachFrameName(int dirFd, Each each) {
    // The listing owns only the duplicate, so closedir below leaves the caller's dirFd open for
    // further calls.
    DIR* listing = fdopendir(dup(dirFd));
    if (listing == nullptr) {
        return;
    }
    rewinddir(listing);  // the duplicate shares its position with every other one
    while (const dirent* entry = readdir(listing)) {
        // The name is copied into a string because a later readdir may reuse the entry's storage.
        if (IsFramePngName(entry->d_name) && !each(std::string(entry->d_name))) {
            break;
        }
    }
    closedir(listing);
}

// A frame name in the folder that is not a regular file, which no run may replace; empty when
// there is none.
std::string ForeignFrame(int dirFd, const std::string& dir) {
    std::string found;
    ForEachFrameName(dirFd, [&](const std::string& name) {
        struct stat info;
        // The entry itself is examined, not what it points to, so a link to a regular file is
        // still refused.
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(info.st_mode)) {
            found = "'" + dir + "/" + name + "' is " + KindOf(info.st_mode) +
                    ": --png replaces only the regular files of earlier frames";
        }
        // The walk goes on only while nothing is found: the first offending name stops it and is
        // the one reported.
        return found.empty();
    });
    return found;
}

}  // namespace

// Settles two things, where the frames end (target) and where the hidden folder is made
// (hiddenBeside), then makes, opens and locks that folder. A refusal leaves hiddenFd at -1, which
// turns CommitFrameFolder and DiscardFrameFolder into no-ops. The old contents of *folder are
// overwritten without being closed, so it must not hold an open run.
bool OpenFrameFolder(const std::string& dir, FrameFolder* folder, std::string* error) {
    *folder = FrameFolder{};
    folder->dir = dir;
    std::string path = dir;
    // "shots//" becomes "shots", while "/" keeps its one character. With a trailing slash left on,
    // filename() further down would give an empty base name.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty()) {
        return Fail(error, "the folder name is empty");
    }
    struct stat info;
    std::string hiddenBeside;  // the name the hidden folder is made beside
    // stat follows links, so a symlink to a folder takes this branch and realpath turns it into
    // the folder it leads to.
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            return Fail(error, "'" + dir + "' is not a directory");
        }
        char real[PATH_MAX];
        if (access(path.c_str(), W_OK | X_OK) != 0 || realpath(path.c_str(), real) == nullptr) {
            return Fail(error, "cannot write into '" + dir + "': " + std::strerror(errno));
        }
        folder->target = real;
        folder->existing = true;
        const int dirFd = open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            return Fail(error, "cannot write into '" + dir + "': " + std::strerror(errno));
        }
        const std::string foreign = ForeignFrame(dirFd, dir);
        close(dirFd);
        if (!foreign.empty()) {
            return Fail(error, foreign);
        }
        // Inside DIR: on its file system, whatever may be mounted around it.
        const std::string base = std::filesystem::path(folder->target).filename().string();
        // For a target of /data/shots this is /data/shots/shots, so the hidden name made beside it
        // lies within /data/shots and the final renames stay in one file system.
        hiddenBeside = folder->target + "/" + base;
        SweepStaleTemporaries(folder->target, IsFramePngName);
        SweepStaleTemporaries(
            folder->target, [&base](std::string_view found) { return found == base; },
            IsFramePngName);
    } else {
        struct stat link;
        // lstat is tried only after ENOENT. If it succeeds, the name exists as a link whose target
        // is missing; if it fails, the name is taken as free.
        if (errno != ENOENT || lstat(path.c_str(), &link) == 0) {
            return Fail(
                error, "cannot make '" + dir + "': " +
                           (errno == ENOENT ? "it is a symlink to nothing" : std::strerror(errno)));
        }
        const std::filesystem::path named(path);
        const std::string base = named.filename().string();
        // A path such as "missing/.." gets here because stat fails on it, but its last part is no
        // name a folder could be given.
        if (base == "." || base == "..") {
            return Fail(error, "'" + dir + "' names no folder");
        }
        // A bare name such as "shots" has no parent part, so the working directory is checked
        // instead.
        const std::string parent =
            named.has_parent_path() ? named.parent_path().string() : std::string(".");
        if (stat(parent.c_str(), &info) != 0 || access(parent.c_str(), W_OK | X_OK) != 0) {
            return Fail(error, "cannot make '" + dir + "': " + std::strerror(errno));
        }
        // stat and access have both succeeded by now, so errno holds nothing useful and ENOTDIR is
        // named by hand.
        if (!S_ISDIR(info.st_mode)) {
            return Fail(error, "cannot make '" + dir + "': " + std::strerror(ENOTDIR));
        }
        folder->target = path;
        hiddenBeside = path;
        SweepStaleTemporaries(
            parent, [&base](std::string_view found) { return found == base; }, IsFramePngName);
    }
    // mkdir both tests and claims a name in one step. Only EEXIST leads to another try, up to 100
    // in all; any other error would come back with every name.
    for (int attempt = 0; attempt < 100 && folder->hiddenPath.empty(); ++attempt) {
        const std::string hidden = HiddenName(hiddenBeside);
        if (mkdir(hidden.c_str(), 0777) == 0) {
            folder->hiddenPath = hidden;
        } else if (errno != EEXIST) {
            return Fail(error, "cannot make a folder for '" + dir + "': " + std::strerror(errno));
        }
    }
    if (folder->hiddenPath.empty()) {
        return Fail(error, "cannot make a folder for '" + dir + "': no free hidden name");
    }
    // Frames are later created, moved and removed relative to this descriptor, not by path.
    // O_NOFOLLOW makes the open fail if the name has become a symlink.
    folder->hiddenFd =
        open(folder->hiddenPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder->hiddenFd < 0) {
        // The text is saved first because rmdir may change errno.
        const std::string message = std::strerror(errno);
        rmdir(folder->hiddenPath.c_str());
        folder->hiddenPath.clear();
        return Fail(error, "cannot make a folder for '" + dir + "': " + message);
    }
    // Held for the run's life: the next run's sweep leaves a folder that a living run holds.
    flock(folder->hiddenFd, LOCK_EX | LOCK_NB);
    return true;
}

// Encodes into a buffer each thread keeps between frames, then passes the bytes to WriteFolderPng.
// Encoder messages carry no file name, so it is put in front here.
bool WriteFolderFrame(FrameFolder* folder, std::uint32_t number, const VirtualFrame& frame,
                      const FrameLayout& layout, std::string* error) {
    thread_local std::vector<std::uint8_t> png;
    std::string pngError;
    if (!EncodeFramePng(frame, layout, &png, &pngError)) {
        return Fail(error, folder->dir + "/" + FramePngName(number) + ": " + pngError);
    }
    return WriteFolderPng(folder, number, png, error);
}

bool WriteFolderPng(FrameFolder* folder, std::uint32_t number, const std::vector<std::uint8_t>& png,
                    std::string* error) {
    const std::string name = FramePngName(number);
    OutputTarget output;
    output.name = folder->dir + "/" + name;
    // O_EXCL makes a number written twice fail instead of replacing the earlier frame.
    output.fd = openat(folder->hiddenFd, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    output.stream = true;  // the hidden folder is the run's own: written in place, closed
    if (output.fd < 0) {
        return Fail(error, "cannot write '" + output.name + "': " + std::strerror(errno));
    }
    // The partial file is removed here because first and last do not cover it yet:
    // DiscardFrameFolder would pass it by, and its rmdir would then fail on a folder that is not
    // empty.
    if (!WriteOutput(&output, png.data(), png.size(), error) || !CommitOutput(&output, error)) {
        DiscardOutput(&output);
        unlinkat(folder->hiddenFd, name.c_str(), 0);
        return false;
    }
    // A last of 0 stands for no frames, so numbering has to start above 0. Frames 1, 2 and 3 leave
    // the range 1 to 3; the range is later walked number by number, so a gap would make the commit
    // fail.
    if (folder->last == 0) {
        folder->first = number;
    }
    folder->last = number;
    return true;
}

bool CommitFrameFolder(FrameFolder* folder, std::string* error) {
    if (folder->hiddenFd < 0) {
        return true;
    }
    if (!folder->existing) {
        // One rename puts all the frames in place together. If it fails, the hidden folder is
        // still open and recorded, so DiscardFrameFolder can remove it.
        if (rename(folder->hiddenPath.c_str(), folder->target.c_str()) != 0) {
            return Fail(error, "cannot put the frames in place as '" + folder->dir +
                                   "': " + std::strerror(errno));
        }
        close(folder->hiddenFd);
        *folder = FrameFolder{};
        return true;
    }
    const int dirFd = open(folder->target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return Fail(error, "'" + folder->dir + "': " + std::strerror(errno));
    }
    // Checked again: nothing has been moved yet.
    if (const std::string foreign = ForeignFrame(dirFd, folder->dir); !foreign.empty()) {
        close(dirFd);
        return Fail(error, foreign);
    }
    // The test on last keeps a run without frames, where both ends are 0, from looking for frame
    // 0. Each renameat replaces an earlier run's file of the same name in one step.
    for (std::uint32_t n = folder->first; folder->last != 0 && n <= folder->last; ++n) {
        const std::string name = FramePngName(n);
        if (renameat(folder->hiddenFd, name.c_str(), dirFd, name.c_str()) != 0) {
            const std::string message = std::strerror(errno);
            close(dirFd);
            // If frame 3 of 1 to 5 fails, 1 and 2 are already in the target and the range becomes
            // 3 to 5.
            folder->first = n;  // what is left for DiscardFrameFolder to remove
            return Fail(error,
                        "cannot put '" + folder->dir + "/" + name + "' in place: " + message);
        }
    }
    // An earlier run's frames that this one did not make would stand among its own.
    ForEachFrameName(dirFd, [&](const std::string& name) {
        struct stat info;
        // After a run of frames 1 to 3, frame-000004.png is removed, and so is frame-1.png, whose
        // spelling differs from the name FramePngName gives. After a run without frames no name is
        // among them, so every regular frame file goes.
        if (!IsFrameNameAmong(name, folder->first, folder->last) &&
            fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            unlinkat(dirFd, name.c_str(), 0);
        }
        return true;
    });
    close(dirFd);
    // The loop above has moved every frame out, and rmdir needs the folder empty.
    close(folder->hiddenFd);
    rmdir(folder->hiddenPath.c_str());
    *folder = FrameFolder{};
    return true;
}

// Also serves after a failed commit, when it removes what was not moved. After a successful commit
// or an earlier discard hiddenFd is -1 and nothing happens.
void DiscardFrameFolder(FrameFolder* folder) {
    if (folder->hiddenFd < 0) {
        return;
    }
    for (std::uint32_t n = folder->first; folder->last != 0 && n <= folder->last; ++n) {
        unlinkat(folder->hiddenFd, FramePngName(n).c_str(), 0);
    }
    close(folder->hiddenFd);
    rmdir(folder->hiddenPath.c_str());
    *folder = FrameFolder{};
}
