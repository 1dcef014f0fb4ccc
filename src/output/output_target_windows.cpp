// Outputs on Windows: a file is written under a hidden name beside its target, opened for the run
// alone, and put in place whole by ReplaceFile (which keeps the replaced file's attributes) or
// MoveFileEx; devices, pipes and the run's descriptors are written directly; the sweep of what
// killed runs left; the console's interrupts. The descriptors are the C runtime's, over the
// handles opened here.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "output/output_target.h"

namespace {

// Set on the console's handler thread, read by the run.
std::atomic<int> g_interruptSignal{0};
// The thread that installed the handlers (the run's main thread), whose blocked write an
// interrupt cancels.
HANDLE g_mainThread = nullptr;
unsigned g_hiddenCounter = 0;  // tells the hidden temporaries of one process apart

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// The folder of path: ".", a root ("\", "C:\") or the path up to its last separator.
std::string DirOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    if (slash == std::string::npos) {
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    if (slash == 0 || (slash == 2 && path[1] == ':')) {
        return path.substr(0, slash + 1);
    }
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t start = LastSeparator(path);
    if (start == std::string::npos) {
        start = path.size() >= 2 && path[1] == ':' ? 1 : std::string::npos;
    }
    return start == std::string::npos ? path : path.substr(start + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
    return !dir.empty() && IsSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

// The system's text for an error code, without its closing full stop and line break.
std::string SystemMessage(DWORD code) {
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// A handle for asking what name leads to, without reading or writing it: files and folders
// alike, whoever else has them open.
HANDLE OpenForQuery(const std::string& name) {
    return CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A C runtime descriptor that owns handle, in binary mode; -1 (the handle closed) on failure.
int DescriptorOf(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return -1;
    }
    _setmode(fd, _O_BINARY);
    return fd;
}

FileIdentity IdentifyHandle(HANDLE handle) {
    FileIdentity identity;
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (type == FILE_TYPE_CHAR) {
        identity.known = true;
        identity.shared = true;
    } else if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        identity.known = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    return identity;
}

// The name the final path of a file open as handle has, symlinks and junctions followed; empty
// when the system cannot tell.
std::string FinalPathOf(HANDLE handle) {
    char path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof path) {
        return "";
    }
    return std::string(path, length);
}

std::string FullPathOf(const std::string& name) {
    char path[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(name.c_str(), sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) {
        return name;
    }
    return std::string(path, length);
}

bool OpenFileOutput(const std::string& finalPath, OutputTarget* target, std::string* error,
                    bool sweep) {
    if (sweep) {
        const std::string base = BaseOf(finalPath);
        SweepStaleTemporaries(DirOf(finalPath),
                              [&base](std::string_view found) { return found == base; });
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(finalPath);
        // Shared with nobody: no other run opens, sweeps or renames it while it is written.
        const HANDLE handle = CreateFileA(hidden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            target->fd = DescriptorOf(handle);
            if (target->fd < 0) {
                DeleteFileA(hidden.c_str());
                return Fail(error, "cannot write '" + target->name + "': " + std::strerror(errno));
            }
            target->hiddenPath = hidden;
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            return Fail(error, "cannot write '" + target->name + "': " + SystemMessage(code));
        }
    }
    return Fail(error, "cannot write '" + target->name + "': no free temporary name beside it");
}

// An output named as one of the run's open descriptors: written through a duplicate of it, into
// whatever it leads to, which is never replaced; so only a format that can stream may go there.
bool OpenDescriptorOutput(int descriptor, bool streamable, OutputTarget* target,
                          std::string* error) {
    if (_get_osfhandle(descriptor) == -1) {
        return Fail(error, "'" + target->name + "': descriptor " + std::to_string(descriptor) +
                               " is not open");
    }
    if (!streamable) {
        return Fail(error, "'" + target->name +
                               "' is an open descriptor, and this format cannot be written as a "
                               "stream");
    }
    const int fd = _dup(descriptor);
    if (fd < 0) {
        return Fail(error, "cannot write '" + target->name + "': " + std::strerror(errno));
    }
    _setmode(fd, _O_BINARY);
    target->fd = fd;
    target->stream = true;
    return true;
}

// Written in place: a device or a pipe, which is never replaced.
bool OpenStreamOutput(const std::string& name, DWORD type, bool streamable, OutputTarget* target,
                      std::string* error) {
    if (!streamable) {
        return Fail(error, "'" + name + "' is " +
                               (type == FILE_TYPE_CHAR ? "a character device" : "a pipe") +
                               ", and this format cannot be written as a stream");
    }
    const HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Fail(error, "cannot write '" + name + "': " + SystemMessage(GetLastError()));
    }
    target->fd = DescriptorOf(handle);
    if (target->fd < 0) {
        return Fail(error, "cannot write '" + name + "': " + std::strerror(errno));
    }
    target->stream = true;
    return true;
}

// The console's events: Ctrl+C and Ctrl+Break are noted for the run to end itself; when the
// console closes (or the user logs off), Windows ends the process as soon as this returns, so it
// waits here, while the run removes its outputs and exits.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
    g_interruptSignal.store(event == CTRL_C_EVENT ? SIGINT : SIGTERM, std::memory_order_relaxed);
    if (g_mainThread != nullptr) {
        CancelSynchronousIo(g_mainThread);  // a write blocked on a pipe that nobody reads
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

std::string HiddenName(const std::string& finalPath) {
    return Join(DirOf(finalPath), "." + BaseOf(finalPath) + ".part-" + std::to_string(_getpid()) +
                                      "-" + std::to_string(++g_hiddenCounter));
}

FileIdentity IdentifyDescriptor(int descriptor) {
    const std::intptr_t handle = _get_osfhandle(descriptor);
    if (handle == -1) {
        return FileIdentity{};
    }
    return IdentifyHandle(reinterpret_cast<HANDLE>(handle));
}

FileIdentity IdentifyFile(const std::string& name, bool asOutput) {
    if (asOutput) {
        if (const int descriptor = OutputDescriptor(name); descriptor >= 0) {
            return IdentifyDescriptor(descriptor);
        }
    }
    HANDLE handle = OpenForQuery(name);
    if (handle != INVALID_HANDLE_VALUE) {
        const FileIdentity identity = IdentifyHandle(handle);
        CloseHandle(handle);
        return identity;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return FileIdentity{};
    }
    // A name not made yet: its folder, and its name there, in one case (Windows' names are told
    // apart without it).
    handle = OpenForQuery(DirOf(name));
    if (handle == INVALID_HANDLE_VALUE) {
        return FileIdentity{};
    }
    FileIdentity identity = IdentifyHandle(handle);
    CloseHandle(handle);
    identity.newName = BaseOf(name);
    std::transform(identity.newName.begin(), identity.newName.end(), identity.newName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
    const HANDLE handle = OpenForQuery(name);
    if (handle != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(handle);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool described = GetFileInformationByHandle(handle, &info) != 0;
        const std::string finalPath = FinalPathOf(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK) {
            return OpenStreamOutput(name, type, streamable, target, error);
        }
        if (described && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return Fail(error, "'" + name + "' is a directory");
        }
        // A file, possibly behind links: the file they lead to is replaced, keeping its
        // attributes.
        target->finalPath = finalPath.empty() ? FullPathOf(name) : finalPath;
        target->keepMode = true;
    } else if (const DWORD code = GetLastError(); code == ERROR_FILE_NOT_FOUND) {
        target->finalPath = FullPathOf(name);
        const std::string base = BaseOf(target->finalPath);
        if (base.empty() || base == "." || base == "..") {
            return Fail(error, "'" + name + "' names no file");
        }
    } else {
        return Fail(error, "cannot write '" + name + "': " + SystemMessage(code));
    }
    return OpenFileOutput(target->finalPath, target, error, sweep);
}

bool WriteOutput(OutputTarget* target, const void* data, std::size_t size, std::string* error) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (InterruptSignal() != 0) {
            return Fail(error, "'" + target->name + "': interrupted");
        }
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
        const int written = _write(target->fd, bytes, chunk);
        if (written < 0) {
            return Fail(error, "'" + target->name + "': " +
                                   (InterruptSignal() != 0 ? "interrupted" : std::strerror(errno)));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CommitOutput(OutputTarget* target, std::string* error) {
    if (target->fd < 0 && target->hiddenPath.empty()) {
        return true;
    }
    const int closed = target->fd >= 0 ? _close(target->fd) : 0;
    target->fd = -1;
    if (target->stream) {
        return closed == 0 ? true : Fail(error, "'" + target->name + "': " + std::strerror(errno));
    }
    if (closed != 0) {
        const std::string message = std::strerror(errno);
        DiscardOutput(target);
        return Fail(error, "'" + target->name + "': " + message);
    }
    // ReplaceFile keeps what the replaced file had (its attributes, its security); MoveFileEx
    // puts a new file in place, or replaces one that ReplaceFile could not (gone meanwhile).
    const bool replaced =
        target->keepMode &&
        ReplaceFileA(target->finalPath.c_str(), target->hiddenPath.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!replaced && MoveFileExA(target->hiddenPath.c_str(), target->finalPath.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const std::string message = SystemMessage(GetLastError());
        DiscardOutput(target);
        return Fail(error, "'" + target->name + "': " + message);
    }
    target->hiddenPath.clear();
    return true;
}

void DiscardOutput(OutputTarget* target) {
    if (target->fd >= 0) {
        _close(target->fd);
        target->fd = -1;
    }
    if (!target->hiddenPath.empty()) {
        DeleteFileA(target->hiddenPath.c_str());
        target->hiddenPath.clear();
    }
}

void ReleaseOutput(OutputTarget* target) {
    if (target->fd >= 0) {
        _close(target->fd);
        target->fd = -1;
    }
}

int HoldFolder(const std::string& path) {
    // Shared for reading and writing (the run writes into it), not for deletion: a sweep, which
    // opens it for itself alone, sees it held.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : DescriptorOf(handle);
}

namespace {

// Calls each(entry) for every entry of dir but "." and "..".
template <typename Each>
void ForEachEntry(const std::string& dir, Each each) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(Join(dir, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            each(found);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool IsPlainFile(const WIN32_FIND_DATAA& entry) {
    return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
           0;
}

}  // namespace

void SweepStaleTemporaries(const std::string& dir,
                           const std::function<bool(std::string_view base)>& isOurs,
                           const std::function<bool(std::string_view entry)>& isOurEntry) {
    ForEachEntry(dir, [&](const WIN32_FIND_DATAA& entry) {
        if (!IsHiddenNameOf(entry.cFileName, isOurs)) {
            return;
        }
        const std::string path = Join(dir, entry.cFileName);
        if (IsPlainFile(entry)) {
            DeleteFileA(path.c_str());  // refused while a living run has it open
            return;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !isOurEntry) {
            return;
        }
        // A killed run's folder of frames: opened for the sweep alone, which a living run's hold
        // refuses; emptied of its frames and removed, unless anything else is left in it.
        const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            return;
        }
        ForEachEntry(path, [&](const WIN32_FIND_DATAA& inner) {
            if (IsPlainFile(inner) && isOurEntry(inner.cFileName)) {
                DeleteFileA(Join(path, inner.cFileName).c_str());
            }
        });
        CloseHandle(held);
        RemoveDirectoryA(path.c_str());
    });
}

void UseAnonymousOutputs(bool) {}

void InstallInterruptHandlers() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_mainThread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

void BlockInterrupts(sigset_t* previous) {
    *previous = 0;  // the console's events come on a thread of their own
}

int InterruptSignal() {
    return g_interruptSignal.load(std::memory_order_relaxed);
}
