// Outputs written unseen and linked or renamed into place, streams written directly, the sweep of
// what killed runs left, and the interrupt signals.
#include "output/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool g_anonymousOutputs = true;
volatile std::sig_atomic_t g_interruptSignal = 0;
unsigned g_hiddenCounter = 0;  // tells the hidden temporaries of one process apart

std::string DirOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a node that is neither a regular file nor a directory is, for messages.
const char* NodeKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// The name a chain of symlinks ends at, existing or not. False when the chain loops or is too
// long.
bool FollowLinks(const std::string& name, std::string* resolved) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *resolved = path;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return false;
        }
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : DirOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

bool OpenFileOutput(const std::string& finalPath, OutputTarget* target, std::string* error,
                    bool sweep) {
    const std::string dir = DirOf(finalPath);
    const std::string base = BaseOf(finalPath);
    if (sweep) {
        SweepStaleTemporaries(dir, [&base](std::string_view found) { return found == base; });
    }
    // Unnamed while it is written, where the file system and /proc allow linking it in later.
    if (g_anonymousOutputs && access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            target->fd = fd;
            target->anonymous = true;
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(error, "cannot write '" + target->name + "': " + std::strerror(errno));
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(finalPath);
        const int fd =
            open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            target->fd = fd;
            target->hiddenPath = hidden;
            return true;
        }
        if (errno != EEXIST) {
            return Fail(error, "cannot write '" + target->name + "': " + std::strerror(errno));
        }
    }
    return Fail(error, "cannot write '" + target->name + "': no free temporary name beside it");
}

// An output named as one of the run's open descriptors: written through a duplicate of it, so
// that it goes on at the descriptor's offset, in append mode when it is, into whatever the shell
// opened. The file behind it is never replaced, whatever it is, so only a format that can stream
// may go there.
bool OpenDescriptorOutput(int descriptor, bool streamable, OutputTarget* target,
                          std::string* error) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        return Fail(error, "'" + target->name + "': descriptor " + std::to_string(descriptor) +
                               " is not open");
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        return Fail(error, "'" + target->name + "': descriptor " + std::to_string(descriptor) +
                               " is open for reading only");
    }
    if (!streamable) {
        return Fail(error, "'" + target->name +
                               "' is an open descriptor, and this format cannot be written as a "
                               "stream");
    }
    const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        return Fail(error, "cannot write '" + target->name + "': " + std::strerror(errno));
    }
    target->fd = fd;
    target->stream = true;
    return true;
}

}  // namespace

std::string HiddenName(const std::string& finalPath) {
    std::string dir = DirOf(finalPath);
    return dir + "/." + BaseOf(finalPath) + ".part-" + std::to_string(getpid()) + "-" +
           std::to_string(++g_hiddenCounter);
}

FileIdentity IdentifyDescriptor(int descriptor) {
    FileIdentity identity;
    struct stat info;
    if (fstat(descriptor, &info) == 0) {
        identity.known = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.shared = S_ISCHR(info.st_mode);
    }
    return identity;
}

FileIdentity IdentifyFile(const std::string& name, bool asOutput) {
    if (asOutput) {
        if (const int descriptor = OutputDescriptor(name); descriptor >= 0) {
            return IdentifyDescriptor(descriptor);
        }
    }
    FileIdentity identity;
    struct stat info;
    std::string finalPath;
    if (stat(name.c_str(), &info) == 0) {
        identity.shared = S_ISCHR(info.st_mode);
    } else if (errno != ENOENT || !FollowLinks(name, &finalPath) ||
               stat(DirOf(finalPath).c_str(), &info) != 0) {
        return identity;
    } else {
        identity.newName = BaseOf(finalPath);
    }
    identity.known = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
}

bool OpenOutput(const std::string& name, bool streamable, OutputTarget* target, std::string* error,
                bool sweep) {
    *target = OutputTarget{};
    target->name = name;
    if (name.empty()) {
        return Fail(error, "the file name is empty");
    }
    if (const int descriptor = OutputDescriptor(name); descriptor >= 0) {
        return OpenDescriptorOutput(descriptor, streamable, target, error);
    }
    struct stat info;
    if (stat(name.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Fail(error, "'" + name + "' is a directory");
        }
        if (!S_ISREG(info.st_mode)) {
            // Written in place; the node itself is never replaced.
            if (!streamable) {
                return Fail(error, "'" + name + "' is " + NodeKind(info.st_mode) +
                                       ", and this format cannot be written as a stream");
            }
            int fd = -1;
            do {
                fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            } while (fd < 0 && errno == EINTR && InterruptSignal() == 0);
            if (fd < 0) {
                return Fail(error, "cannot write '" + name + "': " + std::strerror(errno));
            }
            target->fd = fd;
            target->stream = true;
            return true;
        }
        // A regular file, possibly behind symlinks: the file they lead to is replaced, by one
        // with its permissions (not its set-user or set-group bit: new content is not the program
        // that had them).
        char real[PATH_MAX];
        if (realpath(name.c_str(), real) == nullptr) {
            return Fail(error, "cannot write '" + name + "': " + std::strerror(errno));
        }
        target->finalPath = real;
        target->keepMode = true;
        target->mode = info.st_mode & 01777;
    } else if (errno == ENOENT) {
        // A new name, or a symlink to one: the name the links end at is made.
        if (!FollowLinks(name, &target->finalPath)) {
            return Fail(error, "cannot write '" + name + "': " + std::strerror(errno));
        }
        const std::string base = BaseOf(target->finalPath);
        if (base.empty() || base == "." || base == "..") {
            return Fail(error, "'" + name + "' names no file");
        }
    } else {
        return Fail(error, "cannot write '" + name + "': " + std::strerror(errno));
    }
    if (!OpenFileOutput(target->finalPath, target, error, sweep)) {
        return false;
    }
    if (target->keepMode && fchmod(target->fd, target->mode) != 0) {
        const std::string message = std::strerror(errno);
        DiscardOutput(target);
        return Fail(error, "cannot write '" + name + "': " + message);
    }
    return true;
}

bool WriteOutput(OutputTarget* target, const void* data, std::size_t size, std::string* error) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A signal that comes while a write into a pipe is blocked, after it has moved some
        // bytes, ends it short rather than with EINTR: the next write would block again, for
        // good if the reader has stopped reading.
        if (InterruptSignal() != 0) {
            return Fail(error, "'" + target->name + "': interrupted");
        }
        const ssize_t written = write(target->fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR && InterruptSignal() == 0) {
                continue;
            }
            return Fail(error, "'" + target->name +
                                   "': " + (errno == EINTR ? "interrupted" : std::strerror(errno)));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CommitOutput(OutputTarget* target, std::string* error) {
    if (target->fd < 0) {
        return true;
    }
    if (target->stream) {
        const int result = close(target->fd);
        target->fd = -1;
        if (result != 0 && errno != EINTR) {
            return Fail(error, "'" + target->name + "': " + std::strerror(errno));
        }
        return true;
    }
    if (target->anonymous) {
        // Linked in under a hidden name first: linkat cannot replace an existing file, rename can.
        const std::string proc = "/proc/self/fd/" + std::to_string(target->fd);
        for (int attempt = 0; attempt < 100 && target->hiddenPath.empty(); ++attempt) {
            const std::string hidden = HiddenName(target->finalPath);
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                target->hiddenPath = hidden;
            } else if (errno != EEXIST) {
                const std::string message = std::strerror(errno);
                DiscardOutput(target);
                return Fail(error, "'" + target->name + "': " + message);
            }
        }
    }
    if (close(target->fd) != 0 && errno != EINTR) {
        const std::string message = std::strerror(errno);
        target->fd = -1;
        DiscardOutput(target);
        return Fail(error, "'" + target->name + "': " + message);
    }
    target->fd = -1;
    if (target->hiddenPath.empty() ||
        std::rename(target->hiddenPath.c_str(), target->finalPath.c_str()) != 0) {
        const std::string message =
            target->hiddenPath.empty() ? "no free temporary name" : std::strerror(errno);
        DiscardOutput(target);
        return Fail(error, "'" + target->name + "': " + message);
    }
    target->hiddenPath.clear();
    return true;
}

void DiscardOutput(OutputTarget* target) {
    if (target->fd >= 0) {
        close(target->fd);
        target->fd = -1;
    }
    if (!target->hiddenPath.empty()) {
        unlink(target->hiddenPath.c_str());
        target->hiddenPath.clear();
    }
}

namespace {

// Whether the process whose number a hidden name ".<base>.part-<pid>-<n>" holds is alive: then it
// may be the run that made the file and has not locked it yet, in the moment between the two.
bool MakerMayLive(std::string_view name) {
    const std::string_view tail = name.substr(name.rfind(".part-") + 6);
    const std::string digits(tail.substr(0, tail.find('-')));
    if (digits.size() > 9) {
        return false;
    }
    const auto pid = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Empties a killed run's hidden folder of the files isOurEntry accepts and removes it, unless
// anything else is left in it.
void RemoveStaleFolder(int parentFd, const char* name, int folderFd,
                       const std::function<bool(std::string_view)>& isOurEntry) {
    DIR* listing = fdopendir(dup(folderFd));
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        struct stat info;
        if (isOurEntry(entry->d_name) &&
            fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            unlinkat(folderFd, entry->d_name, 0);
        }
    }
    closedir(listing);
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

void SweepStaleTemporaries(const std::string& dir,
                           const std::function<bool(std::string_view base)>& isOurs,
                           const std::function<bool(std::string_view entry)>& isOurEntry) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        return;
    }
    const int dirFd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (!IsHiddenNameOf(entry->d_name, isOurs) || MakerMayLive(entry->d_name)) {
            continue;
        }
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened;
        struct stat named;
        // Ours beyond doubt: a regular file (or, when asked, a folder) of this user that no
        // living run holds, still the node under that name, made by a process that has ended.
        if (fstat(fd, &opened) == 0 &&
            (S_ISREG(opened.st_mode) || (S_ISDIR(opened.st_mode) && isOurEntry)) &&
            opened.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            if (S_ISDIR(opened.st_mode)) {
                RemoveStaleFolder(dirFd, entry->d_name, fd, isOurEntry);
            } else {
                unlinkat(dirFd, entry->d_name, 0);
            }
        }
        close(fd);
    }
    closedir(listing);
}

void UseAnonymousOutputs(bool enabled) {
    g_anonymousOutputs = enabled;
}

namespace {

extern "C" void NoteInterrupt(int signal) {
    g_interruptSignal = signal;
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked calls return EINTR and the run looks
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void BlockInterrupts(sigset_t* previous) {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, previous);
}

int InterruptSignal() {
    return g_interruptSignal;
}
