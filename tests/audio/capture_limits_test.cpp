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
    long peakKb = 0;        // the capture's own peak resident memory, as far as sampled
    double cpuSeconds = 0;  // user and system time of the capture and of what it ran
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
// write (a disk that fills up), with SIGXFSZ ignored so that the writes fail instead. path, when
// not empty, is its PATH.
LimitedRun RunCapture(const ScratchDir& dir, std::vector<std::string> args,
                      rlim_t fileSizeLimit = 0, const std::string& path = "") {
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
        if (!path.empty()) {
            setenv("PATH", path.c_str(), 1);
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
        rusage usage{};
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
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

// An ffmpeg that says much as it fails at the end (more than its pipe holds) is heard to its end,
// not left blocked on its standard error while the capture waits for it to exit.
TEST(FfmpegEndTest, ManyLastWordsAreReadToTheEnd) {
    const ScratchDir dir("capture-ffmpeg-words");
    WriteModule(ShortSong(), dir.File("song.xm"));
    fs::create_directory(dir.Path() / "bin");
    const std::string fake = dir.File("bin/ffmpeg");
    WriteText(fake,
              "#!/bin/sh\n"
              "case \"$*\" in *\"/dev/null\"*) exit 0 ;; esac\n"
              "cat <&3 >/dev/null & cat >/dev/null; wait\n"
              "i=0; while [ $i -lt 20000 ]; do\n"
              "  echo \"line $i of what went wrong, said at length\"; i=$((i+1)); done >&2\n"
              "exit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    const std::vector<std::string> before = Files(dir);
    const LimitedRun run =
        RunCapture(dir, {"--music", "song.xm", "--to", "6000", "--video", "v.mkv"}, 0,
                   dir.File("bin") + ":/usr/bin:/bin");
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("--video: ffmpeg: line 19999 of what went wrong"), std::string::npos)
        << run.err;
    EXPECT_EQ(Files(dir), before);
}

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

// ---- Long sounds -----------------------------------------------------------------------------

struct LongWavCase {
    const char* script;
    const char* error;  // part of the message
};

void PrintTo(const LongWavCase& c, std::ostream* os) {
    *os << c.script;
}

class LongWavTest : public ::testing::TestWithParam<LongWavCase> {};

// A WAV longer than the format holds (some 6 h 45 min), as the music's end tells, is refused
// before the run, with nothing written, instead of rendered for minutes and held in memory.
TEST_P(LongWavTest, IsRefusedBeforeTheRun) {
    const ScratchDir dir("capture-long-wav");
    WriteText(dir.File("notes.txt"), GetParam().script);
    const std::vector<std::string> before = Files(dir);
    const LimitedRun run = RunCapture(dir, {"--events", "notes.txt", "--wav", "out.wav"});
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    EXPECT_EQ(Files(dir), before);
    EXPECT_LT(run.cpuSeconds, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LongWavTest,
    ::testing::Values(LongWavCase{"end 4294967295\n",
                                  "--wav: the sound would last up to 4294967 s"},
                      LongWavCase{"0 1 60 64\nend 100000000\n", "longer than a WAV file holds"},
                      LongWavCase{"end 24348000\n", "longer than a WAV file holds (24347 s)"}));

// The WAV is written a block at a time: ten minutes of it (106 MB) take no more memory than a
// short one.
TEST(LongWavTest, IsNeverHeldWhole) {
    const ScratchDir dir("capture-wav-memory");
    WriteText(dir.File("notes.txt"), "0 1 60 64\nend 600000\n");
    const LimitedRun run = RunCapture(dir, {"--events", "notes.txt", "--wav", "out.wav"});
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(dir.File("out.wav")), 44u + 4u * 600000 * 441 / 10);
    EXPECT_LT(run.peakKb, 60 << 10) << "peak resident memory in KB";
}

// A sound file of 16-bit stereo silence at 44,100 Hz, seconds long, made in an instant: a WAV
// header and a sparse file of zeros behind it.
void WriteSilentWav(const std::string& path, std::uint32_t seconds) {
    const std::uint32_t dataBytes = seconds * 44100u * 4;
    std::uint8_t header[44] = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                               't',  ' ',  16,  0,   0, 0, 1,  0, 2,   0,   0x44, 0xAC, 0,   0,
                               0x10, 0xB1, 2,   0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
    const std::uint32_t riffBytes = 36 + dataBytes;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>(riffBytes >> (8 * i));
    }
    std::string bytes(reinterpret_cast<const char*>(header), 40);
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(dataBytes >> (8 * i));
    }
    WriteText(path, bytes);
    fs::resize_file(path, 44u + dataBytes);
}

// A sound file plays to its end, however long: past the hour at which a module that never ends
// is stopped.
TEST(LongSoundFileTest, PlaysToItsEnd) {
    const ScratchDir dir("capture-long-sound");
    WriteSilentWav(dir.File("long.wav"), 3660);
    const LimitedRun run = RunCapture(dir, {"--music", "long.wav", "--events-out", "notes.txt"});
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string notes = ReadFile(dir.File("notes.txt"));
    EXPECT_NE(notes.find("\nend 3660000\n"), std::string::npos) << notes;
}

// A clip reads only the music it needs: its sound is neither decoded past the clip's end nor held
// whole.
TEST(LongSoundFileTest, ClipDecodesOnlyWhatItPlays) {
    const ScratchDir dir("capture-long-clip");
    WriteSilentWav(dir.File("long.wav"), 3600);
    const LimitedRun whole = RunCapture(dir, {"--music", "long.wav", "--events-out", "notes.txt"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const LimitedRun clip =
        RunCapture(dir, {"--music", "long.wav", "--to", "20000", "--wav", "clip.wav"});
    ASSERT_FALSE(clip.timedOut) << "the capture did not end";
    ASSERT_EQ(clip.status, 0) << clip.err;
    EXPECT_LT(clip.cpuSeconds, whole.cpuSeconds / 5) << "seconds of CPU time";
    EXPECT_LT(clip.peakKb, 60 << 10) << "peak resident memory in KB";
}

// ---- Clips past the show's end ---------------------------------------------------------------

struct PastEndCase {
    std::vector<std::string> outputs;
    bool needsFfmpeg;
};

void PrintTo(const PastEndCase& c, std::ostream* os) {
    for (const std::string& arg : c.outputs) {
        *os << arg << ' ';
    }
}

class ClipPastEndTest : public ::testing::TestWithParam<PastEndCase> {};

// A clip that starts after the show has ended is the same error whatever is written: 2 with one
// line, no output and no hash line.
TEST_P(ClipPastEndTest, IsOneErrorForEveryOutput) {
    if (GetParam().needsFfmpeg && !HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-past-end");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const std::vector<std::string> before = Files(dir);
    std::vector<std::string> args = {"--music", "song.xm", "--from", "60000"};
    args.insert(args.end(), GetParam().outputs.begin(), GetParam().outputs.end());
    const LimitedRun run = RunCapture(dir, args);
    ASSERT_FALSE(run.timedOut) << "the capture did not end";
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--from: the run's last frame was at "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("before the clip's start at 60000 ms"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ClipPastEndTest,
    ::testing::Values(PastEndCase{{"--hash"}, false}, PastEndCase{{"--wav", "out.wav"}, false},
                      PastEndCase{{"--png", "frames"}, false},
                      PastEndCase{{"--events-out", "notes.txt"}, false},
                      PastEndCase{{"--video", "out.mkv"}, true},
                      PastEndCase{{"--wav", "out.wav", "--video", "out.mp4", "--hash"}, true}));

// ---- Messages ----------------------------------------------------------------------------

// A path in a message is shown with its control characters escaped, as a quoted input line is:
// none reaches the terminal as an escape sequence.
TEST(CaptureMessageTest, ControlCharactersInPathsAreEscaped) {
    const ScratchDir dir("capture-message");
    const LimitedRun run = RunCapture(dir, {"--music", "\x1b]0;title\x07.xm", "--wav", "out.wav"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--music: \\x1B]0;title\\x07.xm: cannot be read"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

}  // namespace
