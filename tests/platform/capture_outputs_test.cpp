// What linebeat-capture's outputs do to the files already there: an output named as one of the
// descriptors the program was started with goes on where the shell left that descriptor, and a
// file that is replaced keeps its permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/output_target.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the working directory (the build tree), removed afterwards.
class Scratch {
  public:
    explicit Scratch(const std::string& name)
        : path_(fs::current_path() / ("capture-outputs-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* kNotes = "0 1 60 64\n300 5 40 64\n600 2 50 64\nend 1000\n";

// Runs program in dir with the given descriptors in place of its own (target, source): as a
// shell's redirections leave them. Standard input is /dev/null. Returns the exit status, -1 when
// it did not exit.
int RunWithDescriptors(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir,
                       const std::vector<std::pair<int, int>>& descriptors) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [target, source] : descriptors) {
        posix_spawn_file_actions_adddup2(&actions, source, target);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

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
    const Scratch dir(c.name);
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
    // The program's other standard stream goes to a file of its own, for its messages.
    const int messages =
        open(dir.File("messages.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(messages, 0);
    std::vector<std::pair<int, int>> descriptors = {{1, messages}, {2, messages}};
    descriptors.push_back({c.descriptor, fd});
    const int status = RunWithDescriptors(program, args, dir.Path().string(), descriptors);
    fs::permissions(dir.Path(), fs::perms::owner_all);
    close(messages);
    ASSERT_EQ(write(fd, "FOOTER\n", 7), 7);
    close(fd);

    const std::string said = ReadAll(dir.File("messages.txt"));
    EXPECT_EQ(status, c.status) << said;
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced";
    const std::string written = ReadAll(log);
    if (c.status != 0) {
        EXPECT_EQ(written, "HEADER\nFOOTER\n");
        EXPECT_NE(said.find("cannot be written as a stream"), std::string::npos) << said;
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
    const Scratch dir(c.name);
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

}  // namespace
