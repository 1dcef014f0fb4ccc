// Music files that are no music, in place of vomak.xm: empty, a cut module, random bytes, huge
// sparse files, a directory, a pipe, files that only an external unpacker would make a module of
// and a file its reader may not read. The show on the virtual
// backend runs silent until Escape ends it with status 0, and linebeat-capture refuses the file
// at once with status 2, naming it, and leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "audio_fixtures.h"
#include "platform/backends/virtual/virtual_platform.h"
#include "shell/shell.h"
#include "support/run_program.h"
#include "virtual_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr off_t kHugeBytes = off_t{5} << 30;

// Makes a file larger than memory would like that takes no room on disk; false where the file
// system cannot hold it.
bool MakeSparse(const std::string& path, const std::vector<std::uint8_t>& head) {
    WriteBytes(path, head);
    return truncate(path.c_str(), kHugeBytes) == 0;
}

// A file that begins as a RAR archive or an MO3 module, which libxmp would hand to the program
// of that name on PATH to unpack: here an unpacker of the test's own, first on PATH, that answers
// with a whole module, so that a player that starts it plays music. It must start no program.
bool MakePackedForProgram(const std::string& path, const char* unpacker, const char* magic) {
    const fs::path dir = fs::path(path).parent_path();
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    WriteModule(ShortSong(), (dir / "unpacked.xm").string());
    const fs::path script = bin / unpacker;
    const std::string text = "#!/bin/sh\nexec cat '" + (dir / "unpacked.xm").string() + "'\n";
    WriteBytes(script.string(), {text.begin(), text.end()});
    fs::permissions(script, fs::perms::owner_all);
    std::vector<std::uint8_t> bytes(magic, magic + std::strlen(magic));
    bytes.resize(512, 0);
    WriteBytes(path, bytes);
    const char* old = std::getenv("PATH");
    return setenv("PATH", (bin.string() + ":" + (old != nullptr ? old : "")).c_str(), 1) == 0;
}

struct BadMusic {
    const char* what;
    // Makes the file at path; false when this machine cannot make it.
    std::function<bool(const std::string& path)> make;
    bool unreadable = false;  // the file is read without the right to read it, root or not
};

const BadMusic kBadMusic[] = {
    {"empty", [](const std::string& path) { return WriteBytes(path, {}), true; }},
    {"module cut in its patterns",
     [](const std::string& path) {
         const std::vector<std::uint8_t> song = SerializeXm(ShortSong());
         WriteBytes(path, {song.begin(), song.begin() + 350});
         return true;
     }},
    {"random bytes",
     [](const std::string& path) {
         std::mt19937 random(2024);
         std::vector<std::uint8_t> bytes(4096);
         for (std::uint8_t& byte : bytes) {
             byte = static_cast<std::uint8_t>(random());
         }
         WriteBytes(path, bytes);
         return true;
     }},
    {"5 GB of nothing", [](const std::string& path) { return MakeSparse(path, {}); }},
    {"module followed by 5 GB of nothing",
     [](const std::string& path) { return MakeSparse(path, SerializeXm(ShortSong())); }},
    {"directory", [](const std::string& path) { return fs::create_directory(path); }},
    {"pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
    {"RAR archive",
     [](const std::string& path) { return MakePackedForProgram(path, "unrar", "Rar!\x1a\x07"); }},
    {"MO3 module",
     [](const std::string& path) { return MakePackedForProgram(path, "unmo3", "MO3\x05"); }},
    {"unreadable module",
     [](const std::string& path) {
         WriteModule(ShortSong(), path);
         return chmod(path.c_str(), 0) == 0;
     },
     true},
};

void PrintTo(const BadMusic& music, std::ostream* out) {
    *out << music.what;
}

std::string CaseName(const ::testing::TestParamInfo<BadMusic>& info) {
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// Root reads and searches past file modes by two capabilities; this takes them out of the calling
// thread's effective set while it lives, so that a file of mode 000 is closed to root as to any
// user, and puts them back afterwards. Root stays root: it still reaches the build tree and the
// scratch folder, however private the folders above them are. Elsewhere it changes nothing.
class FileModesBindRoot {
  public:
    FileModesBindRoot() {
        if (geteuid() != 0) {
            return;
        }
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~FileModesBindRoot() {
        if (dropped_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    FileModesBindRoot(const FileModesBindRoot&) = delete;
    FileModesBindRoot& operator=(const FileModesBindRoot&) = delete;
    // Whether file modes now bind this thread.
    bool Binding() const { return geteuid() != 0 || dropped_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

class BadMusicTest : public ::testing::TestWithParam<BadMusic> {
  protected:
    void SetUp() override {
        path_ = dir_.File("vomak.xm");
        if (!GetParam().make(path_)) {
            GTEST_SKIP() << "this file system cannot hold the file: " << std::strerror(errno);
        }
    }

    ScratchDir dir_{"bad-music"};
    std::string path_;
};

// The show on the virtual backend, which opens the file as the show does.
int RunShowUntilEscape(const std::string& path) {
    VirtualConfig config;
    config.frameIntervals = {50};
    MusicSource music;
    config.music = LoadedMusic(path, &music);
    VirtualInput escape{};
    MakeKeyInput(9000, "escape", &escape);
    config.input = {escape};
    const VirtualRunResult result = RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    const bool silent = !record.musicStarted && record.syncs.empty();
    return result.ended && result.exitCode == kExitUserEnded && silent ? 0 : 1;
}

TEST_P(BadMusicTest, ShowRunsSilentUntilEscape) {
    const auto start = std::chrono::steady_clock::now();
    if (GetParam().unreadable) {
        const FileModesBindRoot bound;
        if (!bound.Binding()) {
            GTEST_SKIP() << "root cannot give up reading past file modes here";
        }
        EXPECT_EQ(RunShowUntilEscape(path_), 0);
    } else {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(RunShowUntilEscape(path_), 0);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB more memory in use";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_P(BadMusicTest, CaptureRefusesItAndLeavesNothing) {
    std::vector<std::string> args = {"--music", "vomak.xm", "--wav",        "show.wav", "--hash",
                                     "--png",   "frames",   "--events-out", "notes.txt"};
    std::string program = LINEBEAT_CAPTURE_PATH;
    if (GetParam().unreadable && geteuid() == 0) {
        // The program starts without the capabilities that read past file modes (see above).
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", "--", program});
        program = "/usr/bin/setpriv";
    }
    std::vector<std::string> before;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path())) {
        before.push_back(entry.path().filename());
    }
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(program, args, dir_.Path().string(), false, 30);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("linebeat-capture: --music: vomak.xm: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    std::vector<std::string> after;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path())) {
        after.push_back(entry.path().filename());
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Files, BadMusicTest, ::testing::ValuesIn(kBadMusic), CaseName);

}  // namespace
