// linebeat-capture at its limits: videos that end at every frame rate, a disk that fills under a
// video, the memory a large video holds, long sounds and sound files, and clips past the show's
// end. Every run is bounded in time: a capture that hangs fails its test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "audio_fixtures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutSeconds = 60;

struct LimitedRun {
    int status = -1;  // exit status; -1 when it was killed or did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
    long peakKb = 0;  // the capture's own peak resident memory, as far as sampled
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Runs linebeat-capture in dir with the arguments, in a process group of its own that is killed
// after kTimeoutSeconds. fileSizeLimit, when not 0, caps the size of every file it and ffmpeg
// write (a disk that fills up), with SIGXFSZ ignored so that the writes fail instead.
LimitedRun RunCapture(const ScratchDir& dir, std::vector<std::string> args,
                      rlim_t fileSizeLimit = 0) {
    const std::string outPath = dir.Path().string() + ".out";
    const std::string errPath = dir.Path().string() + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        if (fileSizeLimit != 0) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(LINEBEAT_CAPTURE_PATH)};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(LINEBEAT_CAPTURE_PATH, argv.data());
        _exit(127);
    }
    LimitedRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    for (;;) {
        run.peakKb = std::max(run.peakKb, PeakResidentKb(pid));
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            run.timedOut = done >= 0;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status != -1 && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

std::vector<std::string> Files(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HaveFfmpeg() {
    return fs::exists("/usr/bin/ffmpeg") && fs::exists("/usr/bin/ffprobe");
}

// The packets of the video's first video stream, as ffprobe counts them.
std::string VideoPackets(const ScratchDir& dir, const std::string& name) {
    const ProgramRun probe =
        RunProgram("/usr/bin/ffprobe",
                   {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                    "stream=nb_read_packets", "-of", "csv=p=0", name},
                   dir.Path().string());
    // The first line: an MPEG-TS lists its streams again under its program.
    return probe.out.substr(0, probe.out.find('\n'));
}

// The time of the last frame in --hash lines ("<n> <T> <crc>").
unsigned LastFrameTime(const std::string& hashes) {
    std::istringstream lines(hashes);
    std::string line;
    unsigned last = 0;
    while (std::getline(lines, line)) {
        unsigned number = 0;
        unsigned time = 0;
        if (std::sscanf(line.c_str(), "%u %u", &number, &time) == 2) {
            last = time;
        }
    }
    return last;
}

// ---- Videos at every rate --------------------------------------------------------------------

struct VideoRateCase {
    std::vector<std::string> args;  // after --music song.xm --hash
    unsigned rate;                  // the video's frames a second
};

void PrintTo(const VideoRateCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << arg << ' ';
    }
}

class VideoRateTest : public ::testing::TestWithParam<VideoRateCase> {};

// A few frames a second, or many in a short run, leave ffmpeg waiting on one input while the
// other still holds data at the end (its first sound packet not yet whole, or the encoder's
// delay not yet filled): the run must still end, with every frame written, up to the frame of
// the last one rendered (video frame ceil(T * rate / 1000), after the black frame 0).
TEST_P(VideoRateTest, EndsWithEveryFrame) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-rates");
    WriteModule(ShortSong(), dir.File("song.xm"));
    std::vector<std::string> args = {"--music", "song.xm", "--hash"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const LimitedRun run = RunCapture(dir, args);
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned time = LastFrameTime(run.out);
    const unsigned frames = (time * GetParam().rate + 999) / 1000 + 1;
    EXPECT_EQ(VideoPackets(dir, args.back()), std::to_string(frames));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, VideoRateTest,
    ::testing::Values(VideoRateCase{{"--fps", "5", "--video", "v.mkv"}, 5},
                      VideoRateCase{{"--fps", "1", "--video", "v.mkv"}, 1},
                      VideoRateCase{{"--fps", "2", "--video", "v.mp4"}, 2},
                      VideoRateCase{{"--frame-ms", "200", "--video", "v.ts"}, 5},
                      VideoRateCase{{"--fps", "5", "--to", "8000", "--video", "v.mov"}, 5},
                      VideoRateCase{{"--fps", "1000", "--frames", "10", "--video", "v.mkv"}, 1000},
                      VideoRateCase{{"--fps", "5", "--video", "v.webm"}, 5}));

// ---- A disk that fills up --------------------------------------------------------------------

struct FullDiskCase {
    std::vector<std::string> args;  // after --music song.xm
    rlim_t fileSizeLimit;           // 0: none (the target itself is full)
    const char* reason;             // ffmpeg's, in the message
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << arg << ' ';
    }
}

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// ffmpeg's muxer gives up on a full disk while its readers still wait for input: the capture
// ends with 3 and ffmpeg's reason, and leaves nothing.
TEST_P(FullDiskTest, EndsWithFfmpegsReasonAndLeavesNothing) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-full");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const std::vector<std::string> before = Files(dir);
    std::vector<std::string> args = {"--music", "song.xm"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const LimitedRun run = RunCapture(dir, args, GetParam().fileSizeLimit);
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    EXPECT_EQ(run.status, 3) << run.err;
    const std::size_t message = run.err.find("linebeat-capture: --video: ffmpeg: ");
    EXPECT_NE(message, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().reason, message), std::string::npos) << run.err;
    EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FullDiskTest,
    ::testing::Values(
        FullDiskCase{{"--video", "/dev/full", "--video-format", "mkv"}, 0, "No space left"},
        FullDiskCase{{"--video", "v.mkv", "--crf", "0"}, 200 << 10, "File too large"},
        FullDiskCase{{"--video", "v.mkv", "--lossless"}, 1 << 20, "File too large"},
        FullDiskCase{{"--video", "v.ts"}, 100 << 10, "File too large"},
        FullDiskCase{{"--video", "v.mp4", "--crf", "0"}, 200 << 10, "File too large"}));

// ---- Memory a large video holds --------------------------------------------------------------

// The frames that wait for ffmpeg are bounded in bytes, not by the frame rate: 1080p at 1,000
// frames a second holds some 250 MB of them, not 150 ms of frames (950 MB).
TEST(VideoMemoryTest, FramesWaitingForFfmpegAreBoundedInBytes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-memory");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const LimitedRun run =
        RunCapture(dir, {"--music", "song.xm", "--size", "1920x1080", "--fps", "1000", "--frames",
                         "30", "--video", "v.mkv", "--lossless"});
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKb, 400 << 10) << "peak resident memory in KB";
    EXPECT_EQ(VideoPackets(dir, "v.mkv"), "31");
}

}  // namespace
