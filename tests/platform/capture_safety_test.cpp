// Outputs that are safe to aim anywhere (linebeat-capture's and linebeat-track's files on every
// kind of target, the descriptors the program was started with, the permissions of a replaced
// file), interrupted runs that leave nothing partial, a folder of frames that keeps what the run
// did not make, what a killed run left removed by the next, and the refusals and progress lines
// that come before and during a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/output_target.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the working directory (the build tree), removed afterwards.
class Scratch {
  public:
    explicit Scratch(const std::string& name)
        : path_(fs::current_path() / ("capture-safety-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(path_ / "ro", fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A short show from a note script: the intro, two seconds of notes, the end.
constexpr const char* kNotes =
    "0 1 60 64\n100 5 40 64\n400 2 50 64\n900 3 60 64\n1200 10 30 64\n1600 13 70 64\nend 2000\n";

// ---- The output module itself -------------------------------------------------------------

// A run killed while it wrote under a hidden name leaves it; the next output aimed at the same
// file removes it, but never one a living run holds, nor names that are not of that form.
TEST(OutputTargetTest, NextRunRemovesWhatAKilledRunLeftAndNothingElse) {
    const Scratch dir("sweep");
    const std::string target = dir.File("out.bin");
    WriteText(dir.File(".out.bin.part-notanumber"), "not ours");
    WriteText(dir.File(".other.bin.part-1-1"), "another target's");
    WriteText(dir.File("out.bin.part-1-1"), "not hidden");
    // A living run's, made a moment before it locks it (this process stands for that run).
    const std::string unlocked = ".out.bin.part-" + std::to_string(getpid()) + "-99";
    WriteText(dir.File(unlocked), "a living run's, not locked yet");

    // A run holding its hidden file, alive until told to go.
    int toHolder[2];
    ASSERT_EQ(pipe(toHolder), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        UseAnonymousOutputs(false);
        OutputTarget output;
        std::string error;
        if (!OpenOutput(target, true, &output, &error, false)) {
            _exit(1);
        }
        char go;
        (void)!read(toHolder[0], &go, 1);
        _exit(0);
    }
    // A run killed while writing.
    const pid_t killed = fork();
    if (killed == 0) {
        UseAnonymousOutputs(false);
        OutputTarget output;
        std::string error;
        if (!OpenOutput(target, true, &output, &error, false) ||
            !WriteOutput(&output, "partial", 7, &error)) {
            _exit(1);
        }
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Wait until the holder's file is there too: two hidden files of the target.
    const auto hidden = [&] {
        std::vector<std::string> found;
        for (const std::string& name : Names(dir.Path())) {
            if (name.rfind(".out.bin.part-", 0) == 0 && name != ".out.bin.part-notanumber" &&
                name != unlocked) {
                found.push_back(name);
            }
        }
        return found;
    };
    for (int i = 0; i < 500 && hidden().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(hidden().size(), 2u);
    EXPECT_FALSE(fs::exists(target));

    OutputTarget output;
    std::string error;
    ASSERT_TRUE(OpenOutput(target, true, &output, &error)) << error;
    ASSERT_TRUE(WriteOutput(&output, "whole", 5, &error)) << error;
    ASSERT_TRUE(CommitOutput(&output, &error)) << error;
    EXPECT_EQ(ReadAll(target), "whole");
    EXPECT_EQ(hidden().size(), 1u) << "the killed run's file goes, the living run's stays";
    EXPECT_TRUE(fs::exists(dir.File(".out.bin.part-notanumber")));
    EXPECT_TRUE(fs::exists(dir.File(".other.bin.part-1-1")));
    EXPECT_TRUE(fs::exists(dir.File("out.bin.part-1-1")));
    EXPECT_TRUE(fs::exists(dir.File(unlocked)));

    ASSERT_EQ(write(toHolder[1], "g", 1), 1);
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    close(toHolder[0]);
    close(toHolder[1]);
}

// Where an output lands: symlinks are followed, to a new file too; what is not ours is left.
TEST(OutputTargetTest, SymlinksLeadToTheFileThatIsWritten) {
    const Scratch dir("links");
    WriteText(dir.File("old.txt"), "old");
    fs::create_symlink("old.txt", dir.File("link"));
    fs::create_symlink("sub/new.txt", dir.File("dangling"));
    fs::create_directory(dir.Path() / "sub");
    for (const bool anonymous : {true, false}) {
        UseAnonymousOutputs(anonymous);
        for (const char* name : {"link", "dangling"}) {
            OutputTarget output;
            std::string error;
            ASSERT_TRUE(OpenOutput(dir.File(name), false, &output, &error)) << error;
            ASSERT_TRUE(WriteOutput(&output, "new", 3, &error)) << error;
            ASSERT_TRUE(CommitOutput(&output, &error)) << error;
            EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
        }
        EXPECT_EQ(ReadAll(dir.File("old.txt")), "new");
        EXPECT_EQ(ReadAll(dir.File("sub/new.txt")), "new");
        EXPECT_EQ(Names(dir.Path()),
                  (std::vector<std::string>{"dangling", "link", "old.txt", "sub"}));
        EXPECT_EQ(Names(dir.Path() / "sub"), std::vector<std::string>{"new.txt"});
        WriteText(dir.File("old.txt"), "old");
        fs::remove(dir.File("sub/new.txt"));
    }
    UseAnonymousOutputs(true);
    // A discarded output leaves nothing, and the file it was aimed at as it was.
    OutputTarget output;
    std::string error;
    ASSERT_TRUE(OpenOutput(dir.File("old.txt"), false, &output, &error)) << error;
    ASSERT_TRUE(WriteOutput(&output, "never", 5, &error)) << error;
    DiscardOutput(&output);
    EXPECT_EQ(ReadAll(dir.File("old.txt")), "old");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"dangling", "link", "old.txt", "sub"}));
}

// ---- The tools on every kind of target ------------------------------------------------------

enum class Target { kNewName, kExistingFile, kSymlink, kFifo, kDevNull, kDeviceNode, kReadOnlyDir };

const char* TargetName(Target target) {
    switch (target) {
        case Target::kNewName:
            return "NewName";
        case Target::kExistingFile:
            return "ExistingFile";
        case Target::kSymlink:
            return "Symlink";
        case Target::kFifo:
            return "Fifo";
        case Target::kDevNull:
            return "DevNull";
        case Target::kDeviceNode:
            return "DeviceNode";
        case Target::kReadOnlyDir:
            return "ReadOnlyDir";
    }
    return "";
}

struct Output {
    const char* name;
    std::vector<std::string> argsBefore;  // the tool's arguments before the target's path
    bool capture;                         // linebeat-capture, else linebeat-track
    const char* extension;
    bool streamable;
};

const Output kOutputs[] = {
    {"Wav", {"--events", "notes.txt", "--wav"}, true, ".wav", true},
    {"EventsOut", {"--events", "notes.txt", "--events-out"}, true, ".txt", true},
    {"Matroska", {"--events", "notes.txt", "--frames", "30", "--video"}, true, ".mkv", true},
    {"Mp4", {"--events", "notes.txt", "--frames", "30", "--video"}, true, ".mp4", false},
    {"Track", {}, false, ".xm", true},
};

struct TargetCase {
    Target target;
    const Output* output;
};

std::string CaseName(const ::testing::TestParamInfo<TargetCase>& info) {
    return std::string(TargetName(info.param.target)) + info.param.output->name;
}

class OutputTargetsTest : public ::testing::TestWithParam<TargetCase> {};

// Reads a FIFO on a thread until told to stop, so that a writer never blocks on it.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        thread_ = std::thread([this] {
            char buffer[1 << 16];
            for (;;) {
                pollfd fd{fd_, POLLIN, 0};
                poll(&fd, 1, 20);
                const ssize_t got = read(fd_, buffer, sizeof buffer);
                if (got > 0) {
                    bytes_.append(buffer, static_cast<std::size_t>(got));
                } else if (stop_) {
                    return;
                }
            }
        });
    }
    // Stops once the writer is gone and the pipe is empty.
    std::string Finish() {
        stop_ = true;
        thread_.join();
        close(fd_);
        return bytes_;
    }

  private:
    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::string bytes_;
};

TEST_P(OutputTargetsTest, WritesWhatCanBeWrittenAndReplacesNothingElse) {
    const TargetCase& c = GetParam();
    const Output& output = *c.output;
    const Scratch dir(std::string(TargetName(c.target)) + output.name);
    WriteText(dir.File("notes.txt"), kNotes);
    std::string path = dir.File(std::string("out") + output.extension);
    bool asUnprivileged = false;
    switch (c.target) {
        case Target::kNewName:
            break;
        case Target::kExistingFile:
            WriteText(path, "old");
            break;
        case Target::kSymlink:
            WriteText(dir.File("real"), "old");
            fs::create_symlink("real", path);
            break;
        case Target::kFifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Target::kDevNull:
            path = "/dev/null";
            break;
        case Target::kDeviceNode:
            // A node of /dev/null's device in the scratch folder, where the system permits it.
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                GTEST_SKIP() << "mknod is not permitted here";
            }
            break;
        case Target::kReadOnlyDir:
            fs::create_directory(dir.Path() / "ro");
            fs::permissions(dir.Path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
            path = dir.File(std::string("ro/out") + output.extension);
            asUnprivileged = geteuid() == 0;
            break;
    }
    struct stat before {};
    lstat(path.c_str(), &before);
    std::vector<std::string> args = output.argsBefore;
    args.push_back(path);
    if (c.target == Target::kDevNull && args.size() >= 2 && args[args.size() - 2] == "--video") {
        args.insert(args.begin(), {"--video-format", output.extension + 1});
    }
    std::string program = output.capture ? LINEBEAT_CAPTURE_PATH : LINEBEAT_TRACK_PATH;
    if (asUnprivileged) {
        // Root would write past the folder's mode: the tool runs without that capability.
        args.insert(args.begin(), {"--bounding-set=-dac_override", "--", program});
        program = "/usr/bin/setpriv";
    }
    std::unique_ptr<FifoReader> reader;
    if (c.target == Target::kFifo) {
        reader = std::make_unique<FifoReader>(path);
    }
    const ProgramRun run = RunProgram(program, args, dir.Path().string(), false, 60);
    const std::string streamed = reader ? reader->Finish() : "";

    const bool stream = c.target == Target::kFifo || c.target == Target::kDevNull ||
                        c.target == Target::kDeviceNode;
    if (c.target == Target::kReadOnlyDir) {
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("cannot write '" + path + "'"), std::string::npos) << run.err;
        EXPECT_TRUE(Names(dir.Path() / "ro").empty());
        return;
    }
    if (stream && !output.streamable) {
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("'" + path + "'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("cannot be written as a stream"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // The node named is still what it was; a file was written only where a file was named.
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    if (stream) {
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (c.target == Target::kFifo && output.streamable) {
            EXPECT_GT(streamed.size(), 100u);
        }
    } else if (c.target == Target::kSymlink) {
        EXPECT_TRUE(S_ISLNK(after.st_mode));
        EXPECT_GT(fs::file_size(dir.File("real")), 100u);
    } else {
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_GT(after.st_size, 100);
    }
    // Nothing else was made beside it.
    std::vector<std::string> expected = {"notes.txt"};
    if (c.target == Target::kSymlink) {
        expected.push_back("real");
    }
    if (path.rfind(dir.Path().string(), 0) == 0) {
        expected.push_back(fs::path(path).filename().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
}

std::vector<TargetCase> AllTargetCases() {
    std::vector<TargetCase> cases;
    for (const Target target :
         {Target::kNewName, Target::kExistingFile, Target::kSymlink, Target::kFifo,
          Target::kDevNull, Target::kDeviceNode, Target::kReadOnlyDir}) {
        for (const Output& output : kOutputs) {
            cases.push_back({target, &output});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, OutputTargetsTest, ::testing::ValuesIn(AllTargetCases()),
                         CaseName);

// ---- Outputs named as the program's descriptors --------------------------------------------

struct DescriptorCase {
    const char* name;
    std::vector<std::string> args;  // before the output's name
    const char* output;             // the name given
    int descriptor;                 // the program's descriptor the test points at the log
    bool append;                    // opened as ">>" does; else as "{ ...; } >" leaves it
    bool readOnlyFolder;            // run in a folder it may not write into
    int status;
    std::string magic;  // what the output begins with, right after the log's first line
};

class DescriptorOutputTest : public ::testing::TestWithParam<DescriptorCase> {};

// The log holds a line before the run and gets one after it through the same descriptor: the
// output lies between them, the log is the same file, and a format that must seek is refused with
// the log left as it was.
TEST_P(DescriptorOutputTest, WritesIntoTheOpenFileAtItsOffset) {
    const DescriptorCase& c = GetParam();
    const Scratch dir(std::string("descriptor-") + c.name);
    WriteText(dir.File("notes.txt"), kNotes);
    const std::string log = dir.File("log.txt");
    int fd = -1;
    if (c.append) {
        WriteText(log, "HEADER\n");
        fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } else {
        fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_EQ(write(fd, "HEADER\n", 7), 7);
    }
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);

    std::vector<std::string> args = {"--events", "notes.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.output);
    std::string program = LINEBEAT_CAPTURE_PATH;
    if (c.readOnlyFolder) {
        fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        if (geteuid() == 0) {
            // Root would write past the folder's mode: the tool runs without that capability.
            args.insert(args.begin(), {"--bounding-set=-dac_override", "--", program});
            program = "/usr/bin/setpriv";
        }
    }
    const ProgramRun run =
        RunProgram(program, args, dir.Path().string(), true, 60, {{c.descriptor, fd}});
    fs::permissions(dir.Path(), fs::perms::owner_all);
    ASSERT_EQ(write(fd, "FOOTER\n", 7), 7);
    close(fd);

    EXPECT_EQ(run.status, c.status) << run.out;
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced";
    const std::string written = ReadAll(log);
    if (c.status != 0) {
        EXPECT_EQ(written, "HEADER\nFOOTER\n");
        EXPECT_NE(run.out.find("cannot be written as a stream"), std::string::npos) << run.out;
        return;
    }
    ASSERT_GT(written.size(), 14 + c.magic.size() + 20);
    EXPECT_EQ(written.substr(0, 7), "HEADER\n");
    EXPECT_EQ(written.substr(7, c.magic.size()), c.magic);
    EXPECT_EQ(written.substr(written.size() - 7), "FOOTER\n");
}

const std::string kWav = "RIFF";
const std::string kMatroska = "\x1A\x45\xDF\xA3";
const std::string kNotesScript = "# the notes";

INSTANTIATE_TEST_SUITE_P(
    Names, DescriptorOutputTest,
    ::testing::Values(
        DescriptorCase{"EventsToStdoutAppended",
                       {"--events-out"},
                       "/dev/stdout",
                       1,
                       true,
                       false,
                       0,
                       kNotesScript},
        DescriptorCase{"EventsToStdoutInAGroup",
                       {"--events-out"},
                       "/dev/stdout",
                       1,
                       false,
                       false,
                       0,
                       kNotesScript},
        DescriptorCase{"WavToStderrAppended", {"--wav"}, "/dev/stderr", 2, true, false, 0, kWav},
        DescriptorCase{"WavToDashInAFolderItCannotWrite", {"--wav"}, "-", 1, false, true, 0, kWav},
        DescriptorCase{"VideoToDevFd",
                       {"--frames", "20", "--video-format", "mkv", "--video"},
                       "/dev/fd/5",
                       5,
                       false,
                       false,
                       0,
                       kMatroska},
        DescriptorCase{"EventsToProcSelfFd",
                       {"--events-out"},
                       "/proc/self/fd/7",
                       7,
                       true,
                       false,
                       0,
                       kNotesScript},
        DescriptorCase{"Mp4ToStdoutIsRefused",
                       {"--frames", "20", "--video-format", "mp4", "--video"},
                       "/dev/stdout",
                       1,
                       true,
                       false,
                       2,
                       ""}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) {
        return std::string(info.param.name);
    });

// ---- A replaced file keeps its permissions ---------------------------------------------------

struct ModeCase {
    const char* name;
    bool anonymous;  // written as an O_TMPFILE inode, else under a hidden name
    mode_t mode;
};

class ReplacedModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReplacedModeTest, KeepsThePermissionsOfTheFileItReplaces) {
    const ModeCase& c = GetParam();
    const Scratch dir(std::string("mode-") + c.name);
    const std::string path = dir.File("out.wav");
    WriteText(path, "old");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    fs::create_symlink("out.wav", dir.File("link.wav"));
    const mode_t mask = umask(022);
    UseAnonymousOutputs(c.anonymous);
    for (const char* name : {"out.wav", "link.wav"}) {
        OutputTarget output;
        std::string error;
        ASSERT_TRUE(OpenOutput(dir.File(name), true, &output, &error)) << error;
        ASSERT_TRUE(WriteOutput(&output, "new", 3, &error)) << error;
        ASSERT_TRUE(CommitOutput(&output, &error)) << error;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode & 01777) << name;
        EXPECT_EQ(ReadAll(path), "new");
    }
    UseAnonymousOutputs(true);
    umask(mask);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedModeTest,
                         ::testing::Values(ModeCase{"GroupReadable", true, 0640},
                                           ModeCase{"GroupReadableHidden", false, 0640},
                                           ModeCase{"OwnerOnly", true, 0600},
                                           ModeCase{"WiderThanTheMask", false, 0666},
                                           ModeCase{"ExecutableSetUser", true, 04755}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Interrupted runs ------------------------------------------------------------------------

// Starts linebeat-capture in dir with its output to files beside the folder.
pid_t StartCapture(const Scratch& dir, std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::vector<char*> argv = {const_cast<char*>(LINEBEAT_CAPTURE_PATH)};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(LINEBEAT_CAPTURE_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits until the started program catches signal, as /proc shows once it has installed its
// handler, or has ended. A signal sent sooner (a busy machine may take longer than the earliest
// moment to start it) would end it by the default action, which is not what is tested.
void WaitUntilCatching(pid_t pid, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool started = false;  // the program itself, not the forked test before its exec
        unsigned long long caught = 0;
        bool ended = !status;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) {
                started = line.find("linebeat-captur") != std::string::npos;
            } else if (line.rfind("State:", 0) == 0) {
                ended = line.find('Z') != std::string::npos;
            } else if (line.rfind("SigCgt:", 0) == 0) {
                caught = std::stoull(line.substr(7), nullptr, 16);
            }
        }
        if (ended || (started && (caught >> (signal - 1) & 1) != 0)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits until the pipe that reader reads is full, so that its writer is blocked in a write, or
// until pid has ended.
void WaitUntilPipeFull(int reader, pid_t pid) {
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int queued = 0;
        if (ioctl(reader, FIONREAD, &queued) != 0 || queued >= capacity ||
            waitpid(pid, nullptr, WNOHANG | WNOWAIT) != 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits for pid to end, at most seconds; one that runs on is killed, and false returned.
bool EndsWithin(pid_t pid, int seconds, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

bool IsHidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// A PNG file is whole when it ends with its IEND chunk.
bool PngIsWhole(const std::string& path) {
    const std::string bytes = ReadAll(path);
    return bytes.size() > 12 && bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

struct InterruptCase {
    const char* name;
    std::vector<std::string> args;  // writing "out" (a file or folder)
    int signal;
    // An output that is a FIFO whose reader reads nothing (or nullptr): the run blocks in writing
    // it, and the signal comes while it is blocked there, as when the program it is piped into
    // stalls.
    const char* stalledPipe;
};

// Notes enough that the delivered events script fills a pipe of one page: its writer blocks.
std::string ManyNotes() {
    std::string notes;
    for (int n = 0; n < 400; ++n) {
        notes += std::to_string(100 + 4 * n) + " " + std::to_string(1 + n % 13) + " 60 64\n";
    }
    return notes + "end 2000\n";
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// Each case is interrupted at several moments of its run: nothing partial ever stands under a
// final name; after SIGINT or SIGTERM the run ends at once and nothing of it is left at all, and
// after SIGKILL the next run aimed at the same output leaves nothing hidden.
TEST_P(InterruptTest, LeavesNothingPartial) {
    const InterruptCase& c = GetParam();
    const Scratch dir(std::string("interrupt-") + c.name);
    const bool intoStalledPipe = c.stalledPipe != nullptr;
    const bool stalledEvents = intoStalledPipe && std::string(c.stalledPipe) == "events.txt";
    WriteText(dir.File("notes.txt"), stalledEvents ? ManyNotes() : kNotes);
    std::mt19937 random(static_cast<unsigned>(c.signal * 131 + c.args.size()));
    std::uniform_int_distribution<int> moment(20, 700);
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::string> args = {"--events", "notes.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int reader = -1;
        if (intoStalledPipe) {
            ASSERT_EQ(mkfifo(dir.File(c.stalledPipe).c_str(), 0600), 0);
            reader = open(dir.File(c.stalledPipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            fcntl(reader, F_SETPIPE_SZ, 4096);
        }
        const pid_t pid = StartCapture(dir, args);
        if (c.signal != SIGKILL) {
            WaitUntilCatching(pid, c.signal);
        }
        if (intoStalledPipe) {
            WaitUntilPipeFull(reader, pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        kill(pid, c.signal);
        int status = 0;
        const bool ended = EndsWithin(pid, 10, &status);
        if (reader >= 0) {
            close(reader);
        }
        ASSERT_TRUE(ended) << "still running 10 s after the signal, attempt " << attempt;
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_FALSE(finished && intoStalledPipe) << "the run ended well with nothing reading "
                                                  << c.stalledPipe << ", attempt " << attempt;
        if (!finished) {
            // A signal that comes before the program has set its handlers (a slow start on a busy
            // machine, or under a sanitizer) ends it as the signal does by default, before it has
            // written anything.
            const bool endedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == c.signal;
            if (c.signal != SIGKILL && !endedBySignal) {
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
            }
            EXPECT_TRUE(endedBySignal || WIFEXITED(status));
        }
        const fs::path out = dir.Path() / "out";
        if (fs::is_directory(out)) {
            for (const std::string& name : Names(out)) {
                if (!IsHidden(name)) {
                    EXPECT_TRUE(PngIsWhole((out / name).string())) << name;
                }
            }
        }
        if (!finished && c.signal != SIGKILL) {
            std::vector<std::string> before = {"notes.txt"};
            if (intoStalledPipe) {
                before.push_back(c.stalledPipe);
                std::sort(before.begin(), before.end());
            }
            EXPECT_EQ(Names(dir.Path()), before) << "attempt " << attempt;
        }
        if (intoStalledPipe) {
            fs::remove(dir.File(c.stalledPipe));  // the FIFO: the next run writes a file
        }
        // The next run aimed at the same output completes and leaves nothing hidden.
        std::vector<std::string> again = args;
        const ProgramRun next = RunProgram(LINEBEAT_CAPTURE_PATH, again, dir.Path().string());
        EXPECT_EQ(next.status, 0) << next.err;
        for (const std::string& name : Names(dir.Path())) {
            EXPECT_FALSE(IsHidden(name)) << name;
        }
        if (fs::is_directory(out)) {
            for (const std::string& name : Names(out)) {
                EXPECT_FALSE(IsHidden(name)) << name;
            }
        }
        fs::remove_all(out);
        fs::remove(dir.File("out.mp4"));
        fs::remove(dir.File("out.wav"));
        fs::remove(dir.File("events.txt"));
    }
}

std::vector<InterruptCase> AllInterruptCases() {
    std::vector<InterruptCase> cases;
    const struct {
        int signal;
        const char* name;
    } signals[] = {{SIGINT, "Int"}, {SIGTERM, "Term"}, {SIGKILL, "Kill"}};
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* stalledPipe;
    } outputs[] = {
        {"Video", {"--video", "out.mp4", "--to", "3000"}, nullptr},
        {"Png", {"--png", "out", "--to", "3000"}, nullptr},
        {"Wav", {"--wav", "out.wav"}, "out.wav"},
        // The sound is written whole before the notes, which then stall: the WAV
        // must not be put in place by a run that ends interrupted.
        {"WavThenEvents", {"--wav", "out.wav", "--events-out", "events.txt"}, "events.txt"}};
    static std::vector<std::string> names;  // the cases keep pointers into it
    names.reserve(std::size(signals) * std::size(outputs));
    for (const auto& signal : signals) {
        for (const auto& output : outputs) {
            names.push_back(std::string(output.name) + signal.name);
            cases.push_back({names.back().c_str(), output.args, signal.signal, output.stalledPipe});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(AllInterruptCases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The PNG folder and what is in it already -----------------------------------------------

// What a folder of frames holds before the run.
enum class FramesBefore {
    kNone,            // no folder: the run makes it
    kEarlierFrames,   // 40 frames of an earlier, longer run and a file of the user's
    kForeignEntries,  // frame names that are a folder, a FIFO and a symlink out of it
};

enum class Ending { kCompletes, kInterrupted, kKilled, kRefused };

struct FramesCase {
    const char* name;
    FramesBefore before;
    Ending ending;
};

class FramesFolderTest : public ::testing::TestWithParam<FramesCase> {};

// The names and contents of everything under a folder, hidden ones too, in order.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const fs::file_status status = entry.symlink_status();
        std::string what = "(folder)";
        if (fs::is_symlink(status)) {
            what = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            what = ReadAll(entry.path().string());
        } else if (!fs::is_directory(status)) {
            what = "(other)";
        }
        tree.emplace_back(fs::relative(entry.path(), dir).string(), what);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

// A run with --png never takes from the folder what it did not make: stopped, killed or refused
// it leaves the folder as it was; complete, the folder holds its frames and the user's other
// files, and no frame of the earlier run stands among them.
TEST_P(FramesFolderTest, LeavesTheFolderWholeOrWithTheRunsFramesOnly) {
    const FramesCase& c = GetParam();
    const Scratch dir(std::string("frames-") + c.name);
    WriteText(dir.File("notes.txt"), kNotes);
    WriteText(dir.File("outside.png"), "the user's picture");
    const fs::path out = dir.Path() / "out";
    if (c.before == FramesBefore::kEarlierFrames) {
        fs::create_directory(out);
        for (int n = 1; n <= 40; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", n);
            WriteText((out / name).string(), "earlier frame " + std::to_string(n));
        }
        WriteText((out / "notes.md").string(), "the user's notes");
    } else if (c.before == FramesBefore::kForeignEntries) {
        fs::create_directory(out);
        fs::create_symlink("../outside.png", out / "frame-000002.png");
        ASSERT_EQ(mkfifo((out / "frame-000001.png").c_str(), 0600), 0);
        fs::create_directory(out / "frame-000003.png");
    }
    const auto before = Tree(dir.Path());

    const bool longRun = c.ending == Ending::kInterrupted || c.ending == Ending::kKilled;
    const std::vector<std::string> args = {"--events", "notes.txt", "--png",
                                           "out",      "--to",      longRun ? "60000" : "60"};
    int status = -1;
    std::string said;
    if (longRun) {
        const int signal = c.ending == Ending::kKilled ? SIGKILL : SIGINT;
        const pid_t pid = StartCapture(dir, args);
        WaitUntilCatching(pid, SIGINT);
        // Until the run's hidden folder holds frames: the run is well under way.
        const auto writing = [&] {
            for (const fs::path& place : {dir.Path(), out}) {
                if (!fs::is_directory(place)) {
                    continue;
                }
                for (const std::string& name : Names(place)) {
                    if (IsHidden(name) && fs::is_directory(place / name) &&
                        Names(place / name).size() >= 3) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (int i = 0; i < 3000 && !writing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(writing()) << "the run wrote no frame";
        kill(pid, signal);
        int wait = 0;
        ASSERT_EQ(waitpid(pid, &wait, 0), pid);
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
        if (c.ending == Ending::kKilled) {
            // What it left is taken away by the next run aimed at the folder, here one that
            // fails on another output before it renders.
            const ProgramRun next =
                RunProgram(LINEBEAT_CAPTURE_PATH,
                           {"--events", "notes.txt", "--png", "out", "--wav", "none/x.wav"},
                           dir.Path().string());
            EXPECT_EQ(next.status, 2) << next.err;
            said = next.err;
        }
    } else {
        const ProgramRun run = RunProgram(LINEBEAT_CAPTURE_PATH, args, dir.Path().string());
        status = run.status;
        said = run.err;
    }

    switch (c.ending) {
        case Ending::kCompletes: {
            ASSERT_EQ(status, 0) << said;
            // Every frame is the run's own PNG; the earlier run's 40 are gone.
            std::size_t frames = 0;
            for (const std::string& name : Names(out)) {
                if (name != "notes.md") {
                    EXPECT_TRUE(PngIsWhole((out / name).string())) << name;
                    ++frames;
                }
            }
            EXPECT_GE(frames, 3u);
            EXPECT_LT(frames, 40u) << "earlier frames stand among the run's";
            if (c.before == FramesBefore::kEarlierFrames) {
                EXPECT_EQ(ReadAll((out / "notes.md").string()), "the user's notes");
            }
            break;
        }
        case Ending::kInterrupted:
            EXPECT_EQ(status, 130) << said;
            EXPECT_EQ(Tree(dir.Path()), before);
            break;
        case Ending::kKilled:
            EXPECT_EQ(status, 128 + SIGKILL);
            EXPECT_EQ(Tree(dir.Path()), before) << said;
            break;
        case Ending::kRefused:
            EXPECT_EQ(status, 2) << said;
            EXPECT_NE(said.find("out/frame-00000"), std::string::npos) << said;
            EXPECT_NE(said.find("replaces only the regular files"), std::string::npos) << said;
            EXPECT_EQ(Tree(dir.Path()), before);
            break;
    }
    EXPECT_EQ(ReadAll(dir.File("outside.png")), "the user's picture");
    for (const std::string& name : Names(dir.Path())) {
        EXPECT_FALSE(IsHidden(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FramesFolderTest,
    ::testing::Values(
        FramesCase{"NewFolder", FramesBefore::kNone, Ending::kCompletes},
        FramesCase{"ShorterRerun", FramesBefore::kEarlierFrames, Ending::kCompletes},
        FramesCase{"InterruptedRerun", FramesBefore::kEarlierFrames, Ending::kInterrupted},
        FramesCase{"KilledRerun", FramesBefore::kEarlierFrames, Ending::kKilled},
        FramesCase{"KilledIntoANewFolder", FramesBefore::kNone, Ending::kKilled},
        FramesCase{"ForeignEntries", FramesBefore::kForeignEntries, Ending::kRefused}),
    [](const ::testing::TestParamInfo<FramesCase>& info) { return std::string(info.param.name); });

// ---- Refusals before the run ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // part of the message
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The names in a folder with the content of each file, sorted.
std::vector<std::pair<std::string, std::string>> Contents(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const std::string& name : Names(dir)) {
        contents.emplace_back(name, fs::is_regular_file(dir / name) ? ReadAll((dir / name).string())
                                                                    : "(not a file)");
    }
    return contents;
}

// Refused at once, with status 2, the user's own path in the message, and nothing written. The
// folder holds a module, a symlink and a hard link to files, an earlier WAV and a subfolder, for
// the cases that name one file twice.
TEST_P(RefusalTest, RefusesBeforeRenderingAndWritesNothing) {
    const Scratch dir(std::string("refuse-") + GetParam().name);
    WriteText(dir.File("notes.txt"), kNotes);
    WriteText(dir.File("plain"), "a file");
    WriteText(dir.File("same.xm"), "the user's module");
    WriteText(dir.File("out.wav"), "an earlier WAV");
    fs::create_symlink("same.xm", dir.File("link.xm"));
    fs::create_hard_link(dir.File("notes.txt"), dir.File("hard.txt"));
    fs::create_directory(dir.Path() / "sub");
    const auto before = Contents(dir.Path());
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(LINEBEAT_CAPTURE_PATH, GetParam().args, dir.Path().string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("linebeat-capture: ", 0), 0u) << run.err;
    EXPECT_EQ(Contents(dir.Path()), before);
    EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Early, RefusalTest,
    ::testing::Values(
        RefusalCase{"Gif", {"--events", "notes.txt", "--video", "show.gif"}, "'show.gif'"},
        RefusalCase{"UnknownExtension", {"--events", "notes.txt", "--video", "x.xyz"}, "'x.xyz'"},
        RefusalCase{"LosslessMp4",
                    {"--events", "notes.txt", "--video", "x.mp4", "--lossless"},
                    "lossless master is written as .mkv"},
        RefusalCase{"PngUnderAFile", {"--events", "notes.txt", "--png", "plain/frames"}, "--png"},
        RefusalCase{"PngIsAFile", {"--events", "notes.txt", "--png", "plain"}, "not a directory"},
        RefusalCase{"EventsFromZero", {"--events", "/dev/zero", "--hash"}, "not a regular file"},
        RefusalCase{"NoOutput", {"--events", "notes.txt"}, "nothing to write: choose"},
        RefusalCase{"SizeWithoutFrames",
                    {"--events", "notes.txt", "--wav", "a.wav", "--size", "1280x720"},
                    "--size applies to --video and --png"},
        RefusalCase{"ClipBackwards",
                    {"--events", "notes.txt", "--hash", "--from", "3000", "--to", "2000"},
                    "--to: 2000 ms is not after"},
        // One file named twice: as an input and an output, or as two outputs.
        RefusalCase{"MusicAsWav",
                    {"--music", "same.xm", "--wav", "same.xm"},
                    "--wav: 'same.xm' is the file --music reads"},
        RefusalCase{"MusicAsEventsOutThroughALink",
                    {"--music", "link.xm", "--events-out", "same.xm"},
                    "--events-out: 'same.xm' is the file --music reads ('link.xm')"},
        RefusalCase{"MusicAsVideo",
                    {"--music", "same.xm", "--video", "./sub/../same.xm", "--video-format", "mkv"},
                    "--video: './sub/../same.xm' is the file --music reads"},
        RefusalCase{"EventsAsEventsOut",
                    {"--events", "notes.txt", "--events-out", "notes.txt"},
                    "--events-out: 'notes.txt' is the file --events reads"},
        RefusalCase{"EventsAsWavThroughAHardLink",
                    {"--events", "notes.txt", "--wav", "hard.txt"},
                    "--wav: 'hard.txt' is the file --events reads ('notes.txt')"},
        RefusalCase{"WavAndVideoOnOneFile",
                    {"--events", "notes.txt", "--wav", "out.wav", "--video", "out.wav",
                     "--video-format", "mkv"},
                    "--video: 'out.wav' is the file --wav writes"},
        RefusalCase{"WavAndEventsOutOnOneNewName",
                    {"--events", "notes.txt", "--wav", "new.wav", "--events-out", "sub/../new.wav"},
                    "--events-out: 'sub/../new.wav' is the file --wav writes ('new.wav')"},
        RefusalCase{"HashAndWavOnStandardOutput",
                    {"--events", "notes.txt", "--hash", "--wav", "/dev/stdout"},
                    "'standard output' is the file --wav writes ('/dev/stdout')"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// An events script larger than the cap is refused without being read whole.
TEST(EventsLimitTest, HugeScriptIsRefusedAtOnce) {
    const Scratch dir("events-huge");
    const std::string path = dir.File("huge.txt");
    {
        std::ofstream file(path, std::ios::binary);
        file << "0 1 60 64\n";
    }
    fs::resize_file(path, std::uint64_t{5} << 30);  // sparse: no room taken
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run =
        RunProgram(LINEBEAT_CAPTURE_PATH, {"--events", path, "--hash"}, dir.Path().string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("larger than an events script can be"), std::string::npos) << run.err;
}

// ---- Progress --------------------------------------------------------------------------------

// A video of 60 seconds of show, which takes over a second even on a fast, idle machine (one of
// 35 seconds took 2.2 s on 15 processors, one of 12 seconds 0.9 s, with no progress at all): its
// progress in both forms.
const std::vector<std::string> kLongRun = {"--events", "long.txt", "--video",
                                           "show.mkv", "--to",     "60000"};

void WriteLongNotes(const Scratch& dir) {
    WriteText(dir.File("long.txt"), "0 1 60 64\n3000 5 40 64\nend 55000\n");
}

TEST(ProgressTest, LogFormIsPlainLines) {
    const Scratch dir("progress-log");
    WriteLongNotes(dir);
    const ProgramRun run = RunProgram(LINEBEAT_CAPTURE_PATH, kLongRun, dir.Path().string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("x real time"), std::string::npos) << run.err;
    // The total is the run's real length: the clip's end, not the show's.
    EXPECT_NE(run.err.find("100%  60.0 s of 60.0 s"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
}

TEST(ProgressTest, TerminalFormIsOneLineKeptUpToDate) {
    const Scratch dir("progress-tty");
    WriteLongNotes(dir);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        std::vector<std::string> args = kLongRun;
        std::vector<char*> argv = {const_cast<char*>(LINEBEAT_CAPTURE_PATH)};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(LINEBEAT_CAPTURE_PATH, argv.data());
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the program has closed the terminal
        }
        screen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    EXPECT_NE(screen.find("\rlinebeat-capture: "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("100%  60.0 s of 60.0 s"), std::string::npos) << screen;
    // One line rewritten in place, several times, and ended once.
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << screen;
    EXPECT_GE(screen.find("% ", screen.find("% ") + 1), screen.find("% ")) << screen;
    EXPECT_NE(screen.find("% ", screen.find("% ") + 2), std::string::npos) << screen;
}

}  // namespace
