// Output files that are safe to aim anywhere, for linebeat-capture and linebeat-track: a regular
// file or a new name is written unseen and put in place whole; a device, FIFO or terminal is
// written directly when the output can be streamed; a symlink is followed. And the interrupt
// signals, which end a run with nothing partial left behind.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <sys/types.h>
// mingw-w64 names its signal mask type only in its POSIX mode; Windows has no signal masks, and
// winpthreads' pthread_sigmask sets none.
typedef _sigset_t sigset_t;
#endif

// One output being written.
//
// A file is written into an unnamed O_TMPFILE inode and linked into place at commit, so that no
// run, however it ends, leaves anything visible. Where the file system cannot do that, it is
// written under a hidden name beside the target, ".<name>.part-<pid>-<n>", locked with flock for
// the run's life: a run killed by SIGKILL leaves it, and the next run aimed at the same target
// removes it (a hidden name of that form, owned by the same user, that nobody holds locked and
// whose process number is no living process's).
// On Windows the hidden name is always used, opened for the run alone (no other run can open or
// remove it while it is written), and put in place by ReplaceFile or MoveFileEx; fd is a C
// runtime descriptor.
struct OutputTarget {
    std::string name;        // the name the user gave, for messages
    std::string finalPath;   // where the file lands: name, or the target its symlinks lead to
    std::string hiddenPath;  // the hidden temporary, when there is one
    int fd = -1;             // open for writing while the output is being made
    bool stream = false;     // written in place: a device, FIFO, terminal, socket or descriptor
    bool anonymous = false;  // fd is an O_TMPFILE inode, linked into place at commit
    bool keepMode = false;   // replaces a file whose permissions it takes (mode)
    unsigned mode = 0;
};

// The run's open descriptor that name stands for: "-" and /dev/stdout (1), /dev/stderr (2),
// /dev/stdin (0), /dev/fd/N and /proc/self/fd/N (N); -1 for any other name.
int OutputDescriptor(const std::string& name);

// Which file a name stands for, so that two names of one file are told from two files: the
// device and inode it leads to (symlinks followed; for an output named as a descriptor, that
// descriptor's file), or, for a name not made yet, the folder it would be made in and its name
// there.
struct FileIdentity {
    bool known = false;  // false: the name cannot be looked up (it fails later, on its own)
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string newName;  // a name not made yet: its base name (device and inode: its folder's)
    bool shared = false;  // a character device (a terminal, /dev/null): writers may share it
};
// asOutput: read name as an output does (OutputDescriptor's names are descriptors), else as an
// input is opened, by name.
FileIdentity IdentifyFile(const std::string& name, bool asOutput);
FileIdentity IdentifyDescriptor(int descriptor);
// Whether writing one would change what the other reads or holds; never for a shared device.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Opens the output named by name. streamable says whether it may be written straight into
// something that is not a regular file (a format that needs to seek cannot). A name of an open
// descriptor (OutputDescriptor) is written through that descriptor, at its offset and in its
// append mode, whatever it leads to, and so only when streamable. A regular file that is replaced
// keeps its permissions; one with other hard links is replaced too, and they keep the old content.
// On failure returns false with a message naming the user's path, and nothing is left. sweep:
// first remove what killed runs left beside the target (off for the frames of a folder swept
// once).
bool OpenOutput(const std::string& name, bool streamable, OutputTarget* target, std::string* error,
                bool sweep = true);

// Writes all of data; false with a message on a failed write or an interrupt signal.
bool WriteOutput(OutputTarget* target, const void* data, std::size_t size, std::string* error);

// Closes the output and puts the file under its final name (a stream is only closed).
bool CommitOutput(OutputTarget* target, std::string* error);

// Closes the output and removes what it left: its temporary file; nothing for a stream.
void DiscardOutput(OutputTarget* target);

// Removes the hidden temporaries that killed runs left in dir: entries ".<base>.part-<pid>-<n>"
// for a base that isOurs accepts, regular files of this user that no living run holds locked.
// With isOurEntry, such folders too (a run's hidden folder of frames, locked while it runs):
// emptied of the regular files isOurEntry accepts, and removed when nothing else is left.
void SweepStaleTemporaries(const std::string& dir,
                           const std::function<bool(std::string_view base)>& isOurs,
                           const std::function<bool(std::string_view entry)>& isOurEntry = {});

// A hidden name beside finalPath, ".<base>.part-<pid>-<n>", another at each call.
std::string HiddenName(const std::string& finalPath);
// Whether name is a hidden name of that form, of a base that isOurs accepts.
bool IsHiddenNameOf(std::string_view name,
                    const std::function<bool(std::string_view base)>& isOurs);

// Tests turn the O_TMPFILE path off to exercise the hidden temporaries.
void UseAnonymousOutputs(bool enabled);

#ifdef _WIN32
// Closes the output's descriptor and keeps its hidden file, for another program to write by name
// (hiddenPath); CommitOutput still puts it in place and DiscardOutput removes it.
void ReleaseOutput(OutputTarget* target);
// Holds the folder at path, which the run made, for the run's life: a descriptor open on it that
// keeps other runs' sweeps from removing it (and keeps it from being renamed: closed first).
// -1 when it cannot be opened.
int HoldFolder(const std::string& path);
#endif

// SIGINT and SIGTERM only note the signal (without SA_RESTART, so that a blocked write, wait or
// open returns); the run checks InterruptSignal at its steps, removes its outputs and exits with
// 128 + the signal. SIGPIPE is ignored: a closed reader shows as a failed write. On Windows the
// console's Ctrl+C is noted as SIGINT, and Ctrl+Break and the console's closing as SIGTERM.
void InstallInterruptHandlers();
int InterruptSignal();  // the signal received, 0 when none

// Blocks SIGINT and SIGTERM on the calling thread; *previous receives the mask it had (for a
// thread started afterwards to inherit, or for ppoll to wait with).
void BlockInterrupts(sigset_t* previous);
