// The PNG frames of a run on Windows, written into a hidden folder of its own, held open for the
// run's life, and put in place at the end (frame_folder.h says how).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "capture/frame_folder.h"
#include "output/output_target.h"

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// The path type adds a separator only where one is needed, so "C:\" and "a.png" give "C:\a.png".
std::string Join(const std::string& dir, const std::string& name) {
    return (fs::path(dir) / name).string();
}

// Calls each(name) for every frame name in the folder, until it returns false.
template <typename Each>
void ForEachFrameName(const std::string& dir, Each each) {
    std::error_code error;
    // The overloads taking an error code do not throw for file system errors: a folder that cannot
    // be opened or read further simply ends the walk.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsFramePngName(name) && !each(name)) {
            break;
        }
    }
}

// A frame name in the folder that is not a regular file, which no run may replace; empty when
// there is none.
std::string ForeignFrame(const std::string& target, const std::string& dir) {
    std::string found;
    ForEachFrameName(target, [&](const std::string& name) {
        std::error_code error;
        // symlink_status looks at the entry itself, so a link to a regular file is reported as a
        // symlink and refused.
        const fs::file_type type = fs::symlink_status(Join(target, name), error).type();
        if (!error && type != fs::file_type::regular) {
            const char* kind = type == fs::file_type::symlink     ? "a symlink"
                               : type == fs::file_type::directory ? "a folder"
                                                                  : "not a regular file";
            found = "'" + dir + "/" + name + "' is " + kind +
                    ": --png replaces only the regular files of earlier frames";
        }
        return found.empty();
    });
    return found;
}

// Gives up the hold on the hidden folder but keeps its path and the frame range, which callers
// still need to rename or remove it. Setting -1 makes a second call harmless.
void Release(FrameFolder* folder) {
    if (folder->hiddenFd >= 0) {
        _close(folder->hiddenFd);
        folder->hiddenFd = -1;
    }
}

}  // namespace

// Works out target and the place for the hidden folder, makes that folder and takes the hold on
// it. hiddenFd stays negative on each failure, and the commit and discard functions read that as
// nothing to do.
bool OpenFrameFolder(const std::string& dir, FrameFolder* folder, std::string* error) {
    *folder = FrameFolder{};
    folder->dir = dir;
    std::string path = dir;
    // Both kinds of separator are stripped, but "C:\" is kept whole: cut down to "C:" it would
    // mean the current directory of that drive, not its root.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
           !(path.size() == 3 && path[1] == ':')) {
        path.pop_back();
    }
    if (path.empty()) {
        return Fail(error, "the folder name is empty");
    }
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    std::string hiddenBeside;  // the name the hidden folder is made beside
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return Fail(error, "'" + dir + "' is not a directory");
        }
        // canonical resolves links, so the frames end in the real folder, while messages go on
        // using dir as the user typed it.
        const fs::path real = fs::canonical(path, failure);
        if (failure) {
            return Fail(error, "cannot write into '" + dir + "': " + failure.message());
        }
        folder->target = real.string();
        folder->existing = true;
        if (const std::string foreign = ForeignFrame(folder->target, dir); !foreign.empty()) {
            return Fail(error, foreign);
        }
        const std::string base = real.filename().string();
        // For D:\shots this is D:\shots\shots, which puts the hidden folder inside the target and
        // lets the frames be moved by plain renames.
        hiddenBeside = Join(folder->target, base);
        SweepStaleTemporaries(folder->target, IsFramePngName);
        SweepStaleTemporaries(
            folder->target, [&base](std::string_view found) { return found == base; },
            IsFramePngName);
    } else {
        // Only a path that was not found may go on to be made. Other errors, such as denied
        // access, do not show that the name is free.
        if (failure && failure != std::errc::no_such_file_or_directory) {
            return Fail(error, "cannot make '" + dir + "': " + failure.message());
        }
        // fs::status followed the link and found nothing; asking about the entry itself tells a
        // dangling link from a name not in use.
        if (fs::is_symlink(fs::symlink_status(path, failure))) {
            return Fail(error, "cannot make '" + dir + "': it is a symlink to nothing");
        }
        const fs::path named(path);
        const std::string base = named.filename().string();
        // A drive root that does not exist, such as "Z:\", has an empty last part and cannot be
        // made as a folder.
        if (base.empty() || base == "." || base == "..") {
            return Fail(error, "'" + dir + "' names no folder");
        }
        const std::string parent =
            named.has_parent_path() ? named.parent_path().string() : std::string(".");
        // When the parent is an ordinary file there is no error code to quote, so the message
        // falls back on a text of its own.
        if (!fs::is_directory(parent, failure)) {
            return Fail(error, "cannot make '" + dir + "': " +
                                   (failure ? failure.message()
                                            : std::string("its parent is not a directory")));
        }
        folder->target = path;
        hiddenBeside = path;
        SweepStaleTemporaries(
            parent, [&base](std::string_view found) { return found == base; }, IsFramePngName);
    }
    for (int attempt = 0; attempt < 100 && folder->hiddenPath.empty(); ++attempt) {
        const std::string hidden = HiddenName(hiddenBeside);
        // create_directory returns false without an error when a folder of that name is already
        // there. That case tries the next name, up to 100 times, while a real error ends the
        // attempt.
        if (fs::create_directory(hidden, failure)) {
            folder->hiddenPath = hidden;
        } else if (failure) {
            return Fail(error, "cannot make a folder for '" + dir + "': " + failure.message());
        }
    }
    if (folder->hiddenPath.empty()) {
        return Fail(error, "cannot make a folder for '" + dir + "': no free hidden name");
    }
    // Held for the run's life: the next run's sweep leaves a folder that a living run holds.
    folder->hiddenFd = HoldFolder(folder->hiddenPath);
    // Without the hold the folder is not usable for the run, so it is removed while still empty
    // and its path is forgotten.
    if (folder->hiddenFd < 0) {
        fs::remove(folder->hiddenPath, failure);
        folder->hiddenPath.clear();
        return Fail(error, "cannot make a folder for '" + dir + "': it cannot be held open");
    }
    return true;
}

bool WriteFolderPng(FrameFolder* folder, std::uint32_t number, const std::vector<std::uint8_t>& png,
                    std::string* error) {
    const std::string name = FramePngName(number);
    const std::string path = Join(folder->hiddenPath, name);
    OutputTarget output;
    output.name = folder->dir + "/" + name;
    // _O_BINARY stops the C runtime from writing each 0x0A byte as CR LF, which would corrupt a
    // PNG. _O_EXCL makes a repeated frame number fail, and _O_NOINHERIT keeps the descriptor out
    // of child processes.
    output.fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    output.stream = true;  // the hidden folder is the run's own: written in place, closed
    if (output.fd < 0) {
        return Fail(error, "cannot write '" + output.name + "': " + std::strerror(errno));
    }
    // The range does not include this frame yet, so the cleanup must happen here. DiscardOutput
    // comes before _unlink because Windows normally refuses to delete a file the C runtime still
    // has open.
    if (!WriteOutput(&output, png.data(), png.size(), error) || !CommitOutput(&output, error)) {
        DiscardOutput(&output);
        _unlink(path.c_str());
        return false;
    }
    // The first frame written sets both ends of the range, later ones only last. Numbers must
    // start above 0, as 0 in last means that nothing was written.
    if (folder->last == 0) {
        folder->first = number;
    }
    folder->last = number;
    return true;
}

// A missing target takes the whole hidden folder in one rename; an existing one takes its frames
// one at a time. *folder is reset only on success, so after a failure the caller can still pass it
// to DiscardFrameFolder.
bool CommitFrameFolder(FrameFolder* folder, std::string* error) {
    if (folder->hiddenFd < 0) {
        return true;
    }
    std::error_code failure;
    if (!folder->existing) {
        Release(folder);  // a folder held open cannot be renamed
        fs::rename(folder->hiddenPath, folder->target, failure);
        if (failure) {
            // The hold is taken again because DiscardFrameFolder returns at once when hiddenFd is
            // negative and would leave the frames behind.
            folder->hiddenFd = HoldFolder(folder->hiddenPath);
            return Fail(error, "cannot put the frames in place as '" + folder->dir +
                                   "': " + failure.message());
        }
        *folder = FrameFolder{};
        return true;
    }
    // Checked again: nothing has been moved yet.
    if (const std::string foreign = ForeignFrame(folder->target, folder->dir); !foreign.empty()) {
        return Fail(error, foreign);
    }
    // The hold can stay during this loop, since only files inside the folder move. fs::rename
    // replaces an earlier run's file of the same name. With no frames, last is 0 and the loop does
    // not start.
    for (std::uint32_t n = folder->first; folder->last != 0 && n <= folder->last; ++n) {
        const std::string name = FramePngName(n);
        fs::rename(Join(folder->hiddenPath, name), Join(folder->target, name), failure);
        if (failure) {
            // With frames 1 to 5 and a failure at 4, frames 1 to 3 are already in the target and 4
            // to 5 remain to be removed.
            folder->first = n;  // what is left for DiscardFrameFolder to remove
            return Fail(error, "cannot put '" + folder->dir + "/" + name +
                                   "' in place: " + failure.message());
        }
    }
    // An earlier run's frames that this one did not make would stand among its own.
    ForEachFrameName(folder->target, [&](const std::string& name) {
        const std::string path = Join(folder->target, name);
        // Both the number and the exact spelling have to match: after frames 1 to 3,
        // frame-000007.png and frame-2.png are both removed. Links and folders are left alone.
        if (!IsFrameNameAmong(name, folder->first, folder->last) &&
            fs::symlink_status(path, failure).type() == fs::file_type::regular) {
            fs::remove(path, failure);
        }
        return true;
    });
    // The hold must end before the folder can be removed. An error from that removal is not
    // reported, since all the frames are in place by then.
    Release(folder);
    fs::remove(folder->hiddenPath, failure);
    *folder = FrameFolder{};
    return true;
}

void DiscardFrameFolder(FrameFolder* folder) {
    if (folder->hiddenFd < 0) {
        return;
    }
    std::error_code failure;
    // Frames go first because fs::remove deletes a folder only when it is empty. Errors do not
    // stop the loop, so one stubborn file does not keep the others from being removed.
    for (std::uint32_t n = folder->first; folder->last != 0 && n <= folder->last; ++n) {
        fs::remove(Join(folder->hiddenPath, FramePngName(n)), failure);
    }
    Release(folder);
    fs::remove(folder->hiddenPath, failure);
    *folder = FrameFolder{};
}
