// linebeat-capture with music: the notes it gives the show play back to the same frames, its WAV
// is the sound as the run played it (the same without drawing frames), its video has the show's
// length, rate and sound in step, larger sizes and lossless clips keep every pixel and sample,
// and outputs it cannot make, a missing ffmpeg or music that is no music fail at once, leaving
// nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "audio_fixtures.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a program with the arguments in dir, with environment variables changed as given (an
// empty value removes one); standard output and error are kept.
ToolRun RunIn(const ScratchDir& dir, const std::string& program, std::vector<std::string> args,
              const std::map<std::string, std::string>& environment = {}) {
    const std::string outPath =
        (dir.Path().parent_path() / (dir.Path().filename().string() + ".out")).string();
    const std::string errPath = outPath + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

ToolRun Capture(const ScratchDir& dir, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment = {}) {
    return RunIn(dir, LINEBEAT_CAPTURE_PATH, args, environment);
}

std::vector<std::string> Files(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.Path())) {
        names.push_back(fs::relative(entry.path(), dir.Path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The time of the message that started the music, with timer message k due at fps frames a
// second: it draws no frame, so from there on frame n is drawn at message n + 1's time.
unsigned MusicStartOf(const std::string& hashes, unsigned fps) {
    for (const std::string& line : Lines(hashes)) {
        unsigned number = 0;
        unsigned time = 0;
        if (std::sscanf(line.c_str(), "%u %u", &number, &time) == 2 &&
            time != number * 1000 / fps) {
            return number * 1000 / fps;
        }
    }
    return 0;
}

std::vector<std::int16_t> ReadWav(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return {};
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info->frames * info->channels));
    sf_readf_short(file, samples.data(), info->frames);
    sf_close(file);
    return samples;
}

TEST(CaptureMusicTest, DeliveredNotesPlayBackToTheSameFrames) {
    const ScratchDir dir("capture-events");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const ToolRun music =
        Capture(dir, {"--music", "song.xm", "--hash", "--events-out", "notes.txt"});
    ASSERT_EQ(music.status, 0) << music.err;
    const ToolRun replay = Capture(dir, {"--events", "notes.txt", "--hash"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, music.out);
    EXPECT_EQ(Lines(music.out).back(), "exit 1");

    // One line per note of instruments up to 31 (not 33's), at the time it sounds, then the end.
    const ModuleRendering reference = RenderReference(dir.File("song.xm"));
    std::vector<std::string> expected = {
        "# the notes linebeat-capture gave the show, at their music times (ms)"};
    for (const ModuleNoteEvent& note : reference.events) {
        if (note.instrument <= 31) {
            expected.push_back(std::to_string((note.frame * 1000 + 44099) / 44100) + " " +
                               std::to_string(note.instrument) + " " + std::to_string(note.note) +
                               " " + std::to_string(note.volume));
        }
    }
    expected.push_back("end " + std::to_string((reference.endFrame * 1000 + 44099) / 44100));
    EXPECT_EQ(Lines(ReadFile(dir.File("notes.txt"))), expected);
}

// The WAV holds the sound from music time 0 until it stopped: all of it when the music ends the
// show, up to the key when Escape ends it first.
TEST(CaptureMusicTest, WavIsTheSoundAsTheRunPlayedIt) {
    const ScratchDir dir("capture-wav");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const ModuleRendering reference = RenderReference(dir.File("song.xm"), true);
    const ToolRun whole = Capture(dir, {"--music", "song.xm", "--hash", "--wav", "whole.wav"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    SF_INFO info;
    const std::vector<std::int16_t> sound = ReadWav(dir.File("whole.wav"), &info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_TRUE(sound == reference.pcm) << sound.size() << " samples, not " << reference.pcm.size();

    const unsigned start = MusicStartOf(whole.out, 100);
    ASSERT_GT(start, 5000u);
    const ToolRun cut = Capture(dir, {"--music", "song.xm", "--key",
                                      std::to_string(start + 500) + ":escape", "--wav", "cut.wav"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const std::vector<std::int16_t> part = ReadWav(dir.File("cut.wav"), &info);
    ASSERT_EQ(part.size(), 2u * 22050);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), reference.pcm.begin()));

    // A stream's WAV is the stream itself.
    WriteTone(dir.File("tone.wav"), 44100, 2, 8820);
    const ToolRun stream = Capture(dir, {"--music", "tone.wav", "--wav", "again.wav"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    SF_INFO toneInfo;
    EXPECT_TRUE(ReadWav(dir.File("again.wav"), &info) == ReadWav(dir.File("tone.wav"), &toneInfo));
}

// ffprobe's view of a file: "key=value" lines of the entries asked for.
std::map<std::string, std::string> Probe(const ScratchDir& dir, const std::string& file,
                                         const std::string& stream, const std::string& entries) {
    const ToolRun run =
        RunIn(dir, "/usr/bin/ffprobe",
              {"-v", "error", "-select_streams", stream, "-count_packets", "-show_entries", entries,
               "-of", "default=noprint_wrappers=1", file});
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(run.out)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// The video starts at program start: frame k of the timer at k / 60 s, the sound silent until
// the music's start and then the music, to the end of the show.
TEST(CaptureMusicTest, VideoHasTheShowsLengthRateAndSoundInStep) {
    if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-video");
    XmModule song = EmptySong(8);  // a loud note on the first row only: the sound's onset
    PutNote(song, 0, 0, 49, 1, 0x50);
    WriteModule(song, dir.File("song.xm"));
    const ToolRun run = Capture(dir, {"--music", "song.xm", "--video", "show.mp4", "--hash"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"show.mp4", "song.xm"}));

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    unsigned number = 0;
    unsigned lastTime = 0;
    ASSERT_EQ(std::sscanf(lines[lines.size() - 2].c_str(), "%u %u", &number, &lastTime), 2);
    // The last frame (at floor(k * 1000 / 60) ms) is video frame k; frame 0 is the black start.
    const int frames = static_cast<int>(std::ceil(lastTime * 60 / 1000.0)) + 1;
    const double seconds = frames / 60.0;

    const auto video = Probe(dir, "show.mp4", "v:0", "stream=r_frame_rate,nb_read_packets");
    EXPECT_EQ(video.at("r_frame_rate"), "60/1");
    EXPECT_EQ(video.at("nb_read_packets"), std::to_string(frames));
    const auto audio = Probe(dir, "show.mp4", "a:0", "stream=sample_rate,channels,duration");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_NEAR(std::stod(audio.at("duration")), seconds, 0.03);
    const auto format = Probe(dir, "show.mp4", "v:0", "format=duration");
    EXPECT_NEAR(std::stod(format.at("duration")), seconds, 0.03);

    // The note is heard at the music's start.
    const ToolRun decoded = RunIn(dir, "/usr/bin/ffmpeg",
                                  {"-v", "error", "-i", "show.mp4", "-ac", "1", "-f", "s16le",
                                   "-acodec", "pcm_s16le", "sound.raw"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::string raw = ReadFile(dir.File("sound.raw"));
    std::size_t onset = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) |
                                                     static_cast<std::uint8_t>(raw[i + 1]) << 8);
        if (std::abs(sample) > 1000) {
            onset = i / 2;
            break;
        }
    }
    const unsigned start = MusicStartOf(run.out, 60);
    ASSERT_GT(start, 5000u);
    EXPECT_NEAR(onset / 44.1, start, 5.0);
}

struct FailureCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    int status;
    const char* error;  // part of the message
};

// How a case shows in the test's name and messages.
void PrintTo(const FailureCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << arg << ' ';
    }
    *os << "-> " << c.status;
}

class CaptureMusicFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CaptureMusicFailureTest, FailsWithAMessageAndLeavesNothing) {
    const ScratchDir dir("capture-fail");
    WriteModule(ShortSong(), dir.File("song.xm"));
    WriteBytes(dir.File("noise.xm"), {0x45, 0x78, 0x74, 0x65, 0x6E, 0x64, 0x65, 0x64, 0x20, 1, 2});
    fs::create_directory(dir.Path() / "taken");
    const std::vector<std::string> before = Files(dir);
    const ToolRun run = Capture(dir, GetParam().args, GetParam().environment);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CaptureMusicFailureTest,
    ::testing::Values(
        FailureCase{{"--music", "noise.xm", "--wav", "out.wav"}, {}, 2, "--music: noise.xm"},
        FailureCase{{"--music", "song.xm", "--video", "out.mp4"},
                    {{"PATH", "/nonexistent"}},
                    2,
                    "--video: the ffmpeg program is not on PATH"},
        FailureCase{{"--music", "song.xm", "--wav", "nowhere/out.wav"}, {}, 2, "--wav: cannot"},
        FailureCase{{"--music", "song.xm", "--video", "nowhere/out.mp4"}, {}, 2, "--video: cannot"},
        FailureCase{{"--music", "song.xm", "--events-out", "taken"}, {}, 2, "is a directory"},
        // A GIF takes no sound: refused before the run, naming the user's file.
        FailureCase{{"--music", "song.xm", "--fps", "10", "--video", "out.gif"},
                    {},
                    2,
                    "--video: 'out.gif': .gif is not a video format"}));

}  // namespace

namespace {

// ---- Sound alone, sizes, lossless masters and clips -------------------------------------------

// A capture that writes sound alone draws no frame, yet plays the same sound: the same WAV bytes
// as a run that renders every frame, with keys, a frame limit and a clip too.
class AudioOnlyTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(AudioOnlyTest, WavIsTheFullRendersByteForByte) {
    const ScratchDir dir("capture-audio-only");
    WriteModule(ShortSong(), dir.File("song.xm"));
    std::vector<std::string> alone = {"--music", "song.xm", "--wav", "alone.wav"};
    std::vector<std::string> full = {"--music", "song.xm", "--wav", "full.wav", "--hash"};
    alone.insert(alone.end(), GetParam().begin(), GetParam().end());
    full.insert(full.end(), GetParam().begin(), GetParam().end());
    const ToolRun aloneRun = Capture(dir, alone);
    const ToolRun fullRun = Capture(dir, full);
    ASSERT_EQ(aloneRun.status, 0) << aloneRun.err;
    ASSERT_EQ(fullRun.status, 0) << fullRun.err;
    const std::string sound = ReadFile(dir.File("alone.wav"));
    EXPECT_GT(sound.size(), 44u);
    EXPECT_TRUE(sound == ReadFile(dir.File("full.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AudioOnlyTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--key", "6000:escape"},
                      std::vector<std::string>{"--key", "5600:alt"},
                      std::vector<std::string>{"--frames", "560"},
                      std::vector<std::string>{"--fps", "60", "--from", "5500", "--to", "6500"}));

// An RGB PNG's pixels, rows top to bottom.
std::vector<std::uint8_t> ReadPng(const std::string& path, std::uint32_t* width,
                                  std::uint32_t* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    *width = image.width;
    *height = image.height;
    return pixels;
}

// A frame written at 1920 x 1080 is the 640 x 480 frame with each pixel a 2 x 2 block, centred
// on black.
TEST(CaptureShareTest, SizeScalesByWholeBlocksCentredOnBlack) {
    const ScratchDir dir("capture-size");
    WriteModule(ShortSong(), dir.File("song.xm"));
    // The frames from 5.45 s on: the end of the intro's logo and the first effects.
    const ToolRun small =
        Capture(dir, {"--music", "song.xm", "--png", "small", "--from", "5450", "--frames", "560"});
    const ToolRun big = Capture(dir, {"--music", "song.xm", "--png", "big", "--from", "5450",
                                      "--frames", "560", "--size", "1920x1080"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(big.status, 0) << big.err;
    for (const char* frame : {"frame-000546.png", "frame-000560.png"}) {
        std::uint32_t w = 0, h = 0, bw = 0, bh = 0;
        const std::vector<std::uint8_t> s =
            ReadPng(dir.File(std::string("small/") + frame), &w, &h);
        const std::vector<std::uint8_t> b =
            ReadPng(dir.File(std::string("big/") + frame), &bw, &bh);
        ASSERT_EQ(w, 640u);
        ASSERT_EQ(bw, 1920u);
        ASSERT_EQ(bh, 1080u);
        std::size_t lit = 0;
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < bh; ++y) {
            for (std::uint32_t x = 0; x < bw; ++x) {
                const bool inside = x >= 320 && x < 1600 && y >= 60 && y < 1020;
                const std::uint8_t* got = &b[(static_cast<std::size_t>(y) * bw + x) * 3];
                std::uint8_t black[3] = {0, 0, 0};
                const std::uint8_t* want =
                    inside ? &s[(static_cast<std::size_t>((y - 60) / 2) * 640 + (x - 320) / 2) * 3]
                           : black;
                wrong += std::memcmp(got, want, 3) != 0;
                lit += inside && (want[0] | want[1] | want[2]) != 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << frame;
        EXPECT_GT(lit, 1000u) << frame;
    }
}

// A lossless clip of the show: every decoded video frame equals the PNG of the frame the
// timeline shows there, and the clip's first frame and first samples (of the video and of the
// WAV) equal the full render's at the clip's start.
TEST(CaptureShareTest, LosslessClipMatchesTheFullRender) {
    if (!fs::exists("/usr/bin/ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ScratchDir dir("capture-clip");
    WriteModule(ShortSong(), dir.File("song.xm"));
    constexpr unsigned kFrom = 6000;  // video frame 360 at 60 frames a second, a timer message
    constexpr unsigned kTo = 6500;
    const ToolRun clip =
        Capture(dir, {"--music", "song.xm", "--fps", "60", "--from", std::to_string(kFrom), "--to",
                      std::to_string(kTo), "--video", "clip.mkv", "--lossless", "--png", "frames",
                      "--hash", "--wav", "clip.wav"});
    ASSERT_EQ(clip.status, 0) << clip.err;
    const ToolRun full = Capture(
        dir, {"--music", "song.xm", "--fps", "60", "--png", "all", "--hash", "--wav", "full.wav"});
    ASSERT_EQ(full.status, 0) << full.err;

    // The clip's frames by time, from its hash lines; they hash as the full run's frames do.
    std::map<unsigned, unsigned> frameAt;  // time -> frame number
    const std::vector<std::string> lines = Lines(clip.out);
    for (const std::string& line : lines) {
        unsigned number = 0;
        unsigned time = 0;
        if (std::sscanf(line.c_str(), "%u %u", &number, &time) == 2) {
            EXPECT_GE(time, kFrom);
            EXPECT_LT(time, kTo);
            EXPECT_NE(full.out.find(line + "\n"), std::string::npos) << line;
            frameAt[time] = number;
        }
    }
    EXPECT_EQ(lines.back(), "exit none");
    ASSERT_FALSE(frameAt.empty());
    ASSERT_EQ(frameAt.begin()->first, kFrom);

    const ToolRun decoded =
        RunIn(dir, "/usr/bin/ffmpeg",
              {"-v", "error", "-i", "clip.mkv", "-map", "0:v", "-f", "rawvideo", "-pix_fmt",
               "rgb24", "clip.rgb", "-map", "0:a", "-f", "s16le", "-c:a", "pcm_s16le", "clip.pcm"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::string video = ReadFile(dir.File("clip.rgb"));
    constexpr std::size_t kFrameBytes = 640 * 480 * 3;
    const std::size_t slots = video.size() / kFrameBytes;
    EXPECT_EQ(slots, (kTo - kFrom) * 60 / 1000);
    for (std::size_t j = 0; j < slots; ++j) {
        const unsigned time = static_cast<unsigned>((kFrom * 60 / 1000 + j) * 1000 / 60);
        ASSERT_EQ(frameAt.count(time), 1u) << time;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06u.png", frameAt[time]);
        std::uint32_t w = 0, h = 0;
        const std::vector<std::uint8_t> png =
            ReadPng(dir.File(std::string("frames/") + name), &w, &h);
        ASSERT_EQ(png.size(), kFrameBytes);
        EXPECT_EQ(std::memcmp(video.data() + j * kFrameBytes, png.data(), kFrameBytes), 0)
            << "video frame " << j << " is not " << name;
        if (j == 0) {
            EXPECT_EQ(ReadFile(dir.File(std::string("frames/") + name)),
                      ReadFile(dir.File(std::string("all/") + name)));
        }
    }

    // The sound: the full run's WAV runs from the music's start.
    SF_INFO info;
    const std::vector<std::int16_t> whole = ReadWav(dir.File("full.wav"), &info);
    const std::vector<std::int16_t> cut = ReadWav(dir.File("clip.wav"), &info);
    const unsigned start = MusicStartOf(full.out, 60);
    ASSERT_GT(kFrom, start);
    const std::size_t offset = ((kFrom - start) * 441 + 5) / 10;  // the WAV's first frame
    ASSERT_GT(cut.size(), 2000u);
    ASSERT_GT(whole.size(), 2 * offset + cut.size());
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin() + 2 * offset));
    const std::string pcm = ReadFile(dir.File("clip.pcm"));
    ASSERT_GE(pcm.size(), 4000u * 4);
    bool heard = false;
    for (std::size_t i = 0; i < 4000 * 2; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, pcm.data() + 2 * i, 2);
        EXPECT_EQ(sample, whole[2 * offset + i]) << "sample " << i;
        heard = heard || sample != 0;
        if (sample != whole[2 * offset + i]) {
            break;
        }
    }
    EXPECT_TRUE(heard);
}

}  // namespace
