// linebeat-capture: its option checks, its frame writers, and whole runs of the tool on a note
// script (deterministic hash lines, PNG frames, errors that write nothing).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <vector>

#include "capture/capture_options.h"
#include "capture/frame_output.h"
#include "compose/canvas.h"
#include "compose/convert.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

struct OptionErrorCase {
    std::vector<std::string> args;
    const char* error;  // part of the message
};

// How a case shows in the test's name and messages.
void PrintTo(const OptionErrorCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << arg << ' ';
    }
}

class CaptureOptionErrorTest : public ::testing::TestWithParam<OptionErrorCase> {};

TEST_P(CaptureOptionErrorTest, NamesTheOption) {
    CaptureOptions options;
    std::string error;
    EXPECT_FALSE(ParseCaptureOptions(GetParam().args, &options, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CaptureOptionErrorTest,
    ::testing::Values(
        OptionErrorCase{{"--bogus"}, "unknown option '--bogus'"},
        OptionErrorCase{{"stray"}, "unexpected argument 'stray'"},
        OptionErrorCase{{"--events"}, "--events needs a value"},
        OptionErrorCase{{"--events="}, "--events needs a value"},
        OptionErrorCase{{"--frames", "0"}, "--frames"},
        OptionErrorCase{{"--frames", "12x"}, "--frames"},
        OptionErrorCase{{"--jobs", "0"}, "--jobs"}, OptionErrorCase{{"--jobs", "257"}, "--jobs"},
        OptionErrorCase{{"--frames", "1", "--frames", "2"}, "--frames is given more than once"},
        OptionErrorCase{{"--frame-ms", "10,,20"}, "--frame-ms"},
        OptionErrorCase{{"--frame-ms", "0,0"}, "--frame-ms"},
        OptionErrorCase{{"--fps", "0"}, "--fps"},
        OptionErrorCase{{"--fps", "60", "--frame-ms", "10"}, "--frame-ms and --fps"},
        OptionErrorCase{{"--key", "100"}, "--key"}, OptionErrorCase{{"--key", "100:tab"}, "--key"},
        OptionErrorCase{{"--key", "-5:alt"}, "--key"},
        OptionErrorCase{{"--pixel-kind", "3"}, "--pixel-kind"},
        OptionErrorCase{{"--pitch", "2000"}, "--pitch: 2000 bytes cannot hold a row of 2560"},
        OptionErrorCase{{"--pitch", "2562"}, "--pitch"},
        OptionErrorCase{{"--pixel-kind", "1", "--pitch", "1919"}, "--pitch"},
        OptionErrorCase{{"--hash=yes"}, "--hash takes no value"},
        OptionErrorCase{{"--music", "a.xm", "--events", "b.txt"}, "--music and --events"},
        OptionErrorCase{{"--map", "1=4"}, "--map: '1=4': the effects are"},
        OptionErrorCase{{"--map", "1=5", "--events", "b.txt"}, "--map and --show-map need"},
        OptionErrorCase{{"--react", "--react=live", "--hash"},
                        "--react and --react=live exclude each other"},
        OptionErrorCase{{"--crf", "10", "--hash"}, "--crf applies to --video"},
        OptionErrorCase{{"--video-format", "mkv", "--png", "f"}, "--video-format applies to"},
        OptionErrorCase{{"--video", "a.mkv", "--lossless", "--crf", "0"},
                        "--lossless and --crf exclude each other"},
        OptionErrorCase{{"--to", "900", "--duration", "5", "--hash"},
                        "--to and --duration exclude each other"},
        OptionErrorCase{{"--video", "show"}, "--video: 'show' has no extension"},
        OptionErrorCase{{"--video", "out.d/show"}, "has no extension"},
        OptionErrorCase{{"--video", "show.mp4", "--fps", "1001"}, "--fps: a video takes at most"},
        OptionErrorCase{{"--video", "show.mp4", "--frame-ms", "0,1"}, "--frame-ms: a video"},
        OptionErrorCase{{"--video", "show.mp4", "--crf", "52"}, "--crf: 52 is past libx264's"},
        OptionErrorCase{{"--video", "show.ts", "--crf", "63"}, "range of 0 to 51"},
        OptionErrorCase{{"--video", "show.webm", "--crf", "64"}, "--crf"},
        OptionErrorCase{{"--video", "show.mkv", "--size", "7680x4320", "--fps", "1000"},
                        "--size: H.264 takes at most 128 frames a second at 7680x4320"},
        OptionErrorCase{{"--video", "show.mov", "--size", "3840x2160", "--fps", "600"},
                        "--size: H.264 takes at most 515 frames a second"},
        OptionErrorCase{
            {"--video", "show.mkv", "--lossless", "--size", "7680x4320", "--fps", "1000"},
            "--size: at 7680x4320 the frames that wait for ffmpeg"}));

TEST(CaptureOptionsTest, BuildsTheVirtualPlatformSetUp) {
    CaptureOptions options;
    std::string error;
    ASSERT_TRUE(ParseCaptureOptions(
        {"--events=n.txt", "--fps", "60", "--frames", "9", "--key", "7000:escape", "--key",
         "100:f10", "--pixel-kind", "2", "--pitch", "1300", "--hash", "--png", "out"},
        &options, &error))
        << error;
    EXPECT_EQ(CaptureMusicPath(options), "");
    const VirtualConfig config = CaptureConfig(options);
    EXPECT_EQ(config.framesPerSecond, 60u);
    EXPECT_EQ(config.frameLimit, 9u);
    ASSERT_EQ(config.input.size(), 2u);
    EXPECT_EQ(config.input[0].message, WM_KEYDOWN);
    EXPECT_EQ(config.input[1].message, WM_SYSKEYDOWN);
    EXPECT_NE(config.displayMode32Result, DD_OK);
    EXPECT_NE(config.displayMode24Result, DD_OK);
    EXPECT_EQ(config.displayMode16Result, DD_OK);
    EXPECT_EQ(config.pitch, 1300);
    EXPECT_TRUE(options.hash);
    EXPECT_EQ(options.pngDir, "out");

    // Without --music or --events the show's own vomak.xm plays.
    CaptureOptions none;
    ASSERT_TRUE(ParseCaptureOptions({"--hash"}, &none, &error));
    EXPECT_EQ(CaptureMusicPath(none), "vomak.xm");
}

TEST(FrameOutputTest, HashLine) {
    EXPECT_EQ(HashLine(12, 5040, 0xABCDEF), "12 5040 00abcdef\n");
}

// CanvasCrc folds black stretches in without hashing them; on every kind of canvas it must give
// the plain zlib CRC of the 640 x 480 pixels as little-endian bytes, row by row.
struct CanvasCrcCase {
    const char* name;
    std::uint32_t (*pixel)(int x, int y);  // the canvas pixel at (x, y)
};

void PrintTo(const CanvasCrcCase& row, std::ostream* out) {
    *out << row.name;
}

class CanvasCrcTest : public ::testing::TestWithParam<CanvasCrcCase> {};

TEST_P(CanvasCrcTest, EqualsTheCrcOfTheCanvasBytes) {
    // A stride wider than 640, its extra pixels set: only the 640 pixels of each row count.
    constexpr int kStride = 700;
    std::vector<std::uint32_t> pixels(kStride * 480, 0xFFFFFFFFu);
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t pixel = GetParam().pixel(x, y);
            pixels[y * kStride + x] = pixel;
            for (int b = 0; b < 4; ++b) {
                expected.push_back(static_cast<std::uint8_t>(pixel >> (8 * b)));
            }
        }
    }
    g_canvas = {pixels.data(), kStride};
    EXPECT_EQ(CanvasCrc(), crc32(0, expected.data(), static_cast<uInt>(expected.size())));
    g_canvas = {nullptr, 640};
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, CanvasCrcTest,
    ::testing::Values(
        CanvasCrcCase{"Black", [](int, int) { return 0u; }},
        CanvasCrcCase{"Full", [](int x, int y) { return static_cast<std::uint32_t>(x * 7 + y); }},
        // Lone pixels at the first and last column, a row's edges and the canvas's last pixel.
        CanvasCrcCase{"Corners",
                      [](int x, int y) {
                          return (x == 0 || x == 639) && (y == 0 || y == 479) ? 0xFF0000u : 0u;
                      }},
        // Drawn pixels a short and a long gap apart in the same row, and vertical lines.
        CanvasCrcCase{"Gaps",
                      [](int x, int y) {
                          return x == 15 || x == 16 || x == 40 || x == 300 || x == 301 ||
                                         (y % 37 == 0 && x > 500)
                                     ? static_cast<std::uint32_t>(0x102030 + y)
                                     : 0u;
                      }},
        // Scattered dots, some rows left wholly black, and the top byte set in a few pixels.
        CanvasCrcCase{"Scattered",
                      [](int x, int y) {
                          const unsigned h = static_cast<unsigned>(x * 7919 + y * 104729);
                          if (y % 5 == 1 || h % 97 != 0) {
                              return 0u;
                          }
                          return h % 2 == 0 ? h : 0xFF000000u;
                      }}),
    [](const ::testing::TestParamInfo<CanvasCrcCase>& info) { return info.param.name; });

TEST(FrameOutputTest, SurfaceRowsBackToScreenColours) {
    std::vector<std::uint8_t> row(640 * 4, 0);
    std::vector<std::uint8_t> rgb(640 * 3);
    const std::uint8_t kind0[] = {0x56, 0x34, 0x12, 0x00};
    std::copy(std::begin(kind0), std::end(kind0), row.begin());
    SurfaceRowToRgb(row.data(), 0, rgb.data());
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
    SurfaceRowToRgb(row.data(), 1, rgb.data());
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
    // RGB565 white and the 0xAA11 of red 12, green 34, blue 56, widened by their top bits.
    const std::uint8_t kind2[] = {0xFF, 0xFF, 0xAA, 0x11};
    std::copy(std::begin(kind2), std::end(kind2), row.begin());
    SurfaceRowToRgb(row.data(), 2, rgb.data());
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x10, 0x34, 0x52}));
}

// A whole row of 32-bit pixels, every byte different from its neighbours, gives the same colours
// in AVX2 registers as pixel by pixel, to the row's last byte and not past it.
// A black frame's PNG is made once per thread and size and copied afterwards: the copies are the
// bytes an encoding of the frame gives, at each size; a byte in a row's tail past the shown pixels
// leaves the frame black, and one lit pixel, the last row's last, does not.
TEST(FrameOutputTest, BlackFramesAreTheSamePngsAsEncoded) {
    const FrameLayout small = LayoutFrame(640, 480);
    const FrameLayout large = LayoutFrame(1280, 960);
    std::vector<std::uint8_t> surface(2600 * 480, 0);
    const VirtualFrame frame{1, 10, surface.data(), 2600, 0};
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> again;
    std::vector<std::uint8_t> scaled;
    std::string error;
    ASSERT_TRUE(EncodeFramePng(frame, small, &first, &error)) << error;
    ASSERT_TRUE(EncodeFramePng(frame, large, &scaled, &error)) << error;
    ASSERT_TRUE(EncodeFramePng(frame, small, &again, &error)) << error;
    EXPECT_EQ(again, first);
    EXPECT_NE(scaled, first);
    // Decoded, the copies are black frames of their sizes.
    for (const auto& [bytes, width] : {std::pair{&again, 640u}, std::pair{&scaled, 1280u}}) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()), 0);
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image), 0xEE);
        ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
    }
    surface[2600 * 479 + 2560 + 10] = 0xFF;  // a row tail, not shown
    ASSERT_TRUE(EncodeFramePng(frame, small, &again, &error)) << error;
    EXPECT_EQ(again, first);
    surface[2600 * 479 + 2559 - 1] = 0x01;  // red of the last pixel
    ASSERT_TRUE(EncodeFramePng(frame, small, &again, &error)) << error;
    EXPECT_NE(again, first);
}

TEST(FrameOutputTest, SurfaceRowsInAvx2AreTheSameColours) {
    std::vector<std::uint8_t> row(640 * 4);
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    const bool withAvx2 = g_convertWithAvx2;
    std::vector<std::vector<std::uint8_t>> rgbs;
    for (const bool avx2 : {false, withAvx2}) {
        g_convertWithAvx2 = avx2;
        std::vector<std::uint8_t> rgb(640 * 3 + 32, 0xEE);
        SurfaceRowToRgb(row.data(), 0, rgb.data());
        rgbs.push_back(rgb);
    }
    g_convertWithAvx2 = withAvx2;
    for (std::int32_t x = 0; x < 640; ++x) {
        ASSERT_EQ(rgbs[0][3 * x], row[4 * x + 2]) << "pixel " << x;
        ASSERT_EQ(rgbs[0][3 * x + 1], row[4 * x + 1]) << "pixel " << x;
        ASSERT_EQ(rgbs[0][3 * x + 2], row[4 * x]) << "pixel " << x;
    }
    EXPECT_EQ(rgbs[1], rgbs[0]);
    EXPECT_EQ(rgbs[1][640 * 3], 0xEE);
}

class CaptureToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh name of its own: a parameterised test's name holds a '/', which would make a
        // folder inside a folder of which TearDown removes only the inner one.
        std::string pattern = (fs::temp_directory_path() / "linebeat-capture-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }

    // Runs the capture tool with the space-separated arguments in the scratch directory.
    ProgramRun Run(const std::string& args) {
        std::vector<std::string> words;
        std::istringstream split(args);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
        return RunProgram(LINEBEAT_CAPTURE_PATH, words, dir_.string());
    }

    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
            names.push_back(fs::relative(entry.path(), dir_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// The whole show from a note script: intro, the notes of several effects, the end.
const char kShowScript[] =
    "# a few notes of several effects\n"
    "0 1 40 64\n"
    "0 5 52 60\n"
    "250 7 45 50\n"
    "400 13 60 64\n"
    "500 2 48 40\n"
    "600 40 1 1\n"
    "end 1500\n";

TEST_F(CaptureToolTest, HashRunIsTheSameEveryTime) {
    Write("notes.txt", kShowScript);
    const ProgramRun first = Run("--events notes.txt --frame-ms 20 --hash");
    const ProgramRun second = Run("--events notes.txt --frame-ms 20 --hash");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);

    std::istringstream lines(first.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    // Frames every 20 ms: the intro's last at 5020 ms (tick 251), the undispatched message at
    // 5040 ms (music time 0), the end at 6540 ms seen on the message of that time.
    ASSERT_GT(all.size(), 300u);
    EXPECT_EQ(all.front().substr(0, 5), "1 20 ");
    EXPECT_EQ(all[250].substr(0, 9), "251 5020 ");
    EXPECT_EQ(all[251].substr(0, 9), "252 5060 ");
    EXPECT_EQ(all[all.size() - 2].substr(0, 9), "325 6520 ");
    EXPECT_EQ(all.back(), "exit 1");
    const std::regex format("[0-9]+ [0-9]+ [0-9a-f]{8}");
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        ASSERT_TRUE(std::regex_match(all[i], format)) << all[i];
    }
}

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> FolderBytes(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

// The frame workers hash and compress frames on several threads, reading each frame in the
// surface the virtual display keeps for them; whatever their number, the hash lines and every PNG
// are the bytes of the run with one: with and without PNGs, at 32 bits (the canvas is the
// surface) with a wide pitch, and the PNGs of a 16-bit display and a scaled frame size.
TEST_F(CaptureToolTest, JobsGiveTheSameBytesAsOneThread) {
    Write("notes.txt", kShowScript);
    for (const char* frames : {"--pixel-kind 0 --png", "--pixel-kind 0 --pitch 2816",
                               "--pixel-kind 2 --size 1280x960 --png", "--pixel-kind 1"}) {
        const bool pngs = std::string(frames).find("--png") != std::string::npos;
        const std::string common =
            std::string("--events notes.txt --frame-ms 20 --from 4800 --hash ") + frames;
        const ProgramRun one = Run(common + (pngs ? " one" : "") + " --jobs 1");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::map<std::string, std::string> onePngs =
            pngs ? FolderBytes(dir_ / "one") : std::map<std::string, std::string>{};
        ASSERT_EQ(onePngs.size() > 80u, pngs) << frames;
        for (const char* jobs : {"2", "3", "8"}) {
            const ProgramRun many = Run(common + (pngs ? " many" : "") + " --jobs " + jobs);
            ASSERT_EQ(many.status, 0) << many.err;
            EXPECT_EQ(many.out, one.out) << frames << ", --jobs " << jobs;
            if (pngs) {
                EXPECT_TRUE(FolderBytes(dir_ / "many") == onePngs) << frames << ", --jobs " << jobs;
                fs::remove_all(dir_ / "many");
            }
        }
        fs::remove_all(dir_ / "one");
    }
}

TEST_F(CaptureToolTest, FramesStopTheRunAndPngsAreWritten) {
    Write("notes.txt", kShowScript);
    const ProgramRun run = Run("--events notes.txt --frames 3 --hash --png frames --pixel-kind 1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "exit none\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"frames", "frames/frame-000001.png",
                                                 "frames/frame-000002.png",
                                                 "frames/frame-000003.png", "notes.txt"}));
    // A real 640 x 480 RGB PNG.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (dir_ / "frames/frame-000002.png").c_str()),
              0);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    png_image_free(&image);
}

TEST_F(CaptureToolTest, KeysEndTheShow) {
    Write("notes.txt", "0 1 40 64\n");  // no end: the key ends it
    const ProgramRun run =
        Run("--events notes.txt --frame-ms 50 --key 1000:escape --key 6000:alt "
            "--hash");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n118 5950 "), std::string::npos);  // the last frame
    EXPECT_EQ(run.out.find("\n119 "), std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 7), "exit 0\n");
}

struct ToolErrorCase {
    const char* args;
    const char* script;  // written to notes.txt, or nullptr
    const char* error;
};

// How a case shows in the test's name and messages.
void PrintTo(const ToolErrorCase& c, std::ostream* os) {
    *os << c.args << " (" << c.error << ")";
}

class CaptureToolErrorTest : public CaptureToolTest,
                             public ::testing::WithParamInterface<ToolErrorCase> {};

TEST_P(CaptureToolErrorTest, ExitsWithTwoAndWritesNothing) {
    if (GetParam().script != nullptr) {
        Write("notes.txt", GetParam().script);
    }
    const std::vector<std::string> before = Files();
    const ProgramRun run = Run(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    EXPECT_EQ(Files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CaptureToolErrorTest,
    ::testing::Values(
        ToolErrorCase{"--events notes.txt --frames abc --png frames --hash", "end 10\n",
                      "--frames"},
        ToolErrorCase{"--events notes.txt --png frames --hash", "0 1 2 3\nbad line\nend 9\n",
                      "notes.txt:2:"},
        // The line is shown with its control characters escaped, never sent to the terminal.
        ToolErrorCase{"--events notes.txt --hash",
                      "\x1b]0;title\x07\x1b[2J \xc2\x9b"
                      "1m\\\n",
                      "got '\\x1B]0;title\\x07\\x1B[2J \\u009B1m\\\\'"},
        ToolErrorCase{"--events missing.txt --png frames", nullptr, "missing.txt"},
        ToolErrorCase{"--events notes.txt --png frames --hash", "0 1 2 3\n", "would never end"},
        ToolErrorCase{"--events notes.txt --png frames --key 100:escape", "0 1 2 3\n",
                      "would never end"},
        ToolErrorCase{"--music song.xm --png frames", nullptr, "--music: song.xm: cannot be read"},
        ToolErrorCase{"--png frames", nullptr, "--music: vomak.xm"},
        ToolErrorCase{"--music notes.txt --png frames", "end 10\n", "nor is it a sound file"},
        ToolErrorCase{"--events notes.txt --wav missing/out.wav", "end 10\n", "--wav: cannot"},
        ToolErrorCase{"--events notes.txt --png notes.txt", "end 10\n", "not a directory"}));

TEST_F(CaptureToolTest, HelpIsTheManual) {
    const ProgramRun run = Run("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"--events FILE", "--frame-ms", "--fps", "--frames", "--key MS:NAME",
                             "--pixel-kind", "--pitch", "--hash", "--png", "Example"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    // Wrapped as a terminal of 100 columns shows it: no option's text runs on past the rest.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 96u) << line;
    }
}

// The player's keys in a capture. The notes of one effect after another, so that every frame
// shows which notes have fired and when; the show ends with its music.
struct ScriptNote {
    long long ms;  // music time
    int instrument;
};
const std::vector<ScriptNote> kKeyScriptNotes = {
    {0, 8},    {400, 5},  {1200, 1},  {2000, 3},  {2600, 10}, {3400, 2},
    {4100, 6}, {5000, 9}, {5800, 7},  {6500, 13}, {7300, 12}, {8000, 5},
    {8800, 8}, {9500, 1}, {10300, 7}, {11000, 2}, {11800, 5}, {12500, 10},
};
constexpr long long kKeyScriptEnd = 13500;
constexpr long long kMusicStart = 5030;  // virtual time of music time 0

std::string ScriptText(const std::vector<ScriptNote>& notes, long long end) {
    std::string text;
    for (const ScriptNote& note : notes) {
        text += std::to_string(note.ms) + " " + std::to_string(note.instrument) + " 40 64\n";
    }
    return text + "end " + std::to_string(end) + "\n";
}

TEST_F(CaptureToolTest, APauseOfAnyLengthLeavesEveryLaterFrameAsItWasLaterByThePause) {
    Write("notes.txt", ScriptText(kKeyScriptNotes, kKeyScriptEnd));
    const ProgramRun plain = Run("--events notes.txt --hash");
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_NE(plain.out.find("exit 1"), std::string::npos);
    struct Pause {
        long long at;      // virtual time of the first space
        long long length;  // until the second
    };
    // In the intro, between two frames, at a frame's own time, for a millisecond, for minutes.
    for (const Pause pause : {Pause{2000, 700}, Pause{9003, 1}, Pause{9003, 2997}, Pause{12000, 10},
                              Pause{15555, 600000}}) {
        const ProgramRun paused =
            Run("--events notes.txt --hash --key " + std::to_string(pause.at) + ":space --key " +
                std::to_string(pause.at + pause.length) + ":space");
        EXPECT_EQ(paused.status, 0);
        // Every line the same: the frames' numbers, their times on the show's clock (which
        // stood still) and their hashes, and the music's end.
        EXPECT_EQ(paused.out, plain.out) << "pause at " << pause.at << " for " << pause.length;
    }
    // A key during the pause comes at the show's time of the pause: Escape there ends the show
    // after the frames before it, at the exit it would have had then.
    const ProgramRun ended = Run("--events notes.txt --hash --key 9003:space --key 20000:escape");
    const ProgramRun plainEnded = Run("--events notes.txt --hash --key 9003:escape");
    EXPECT_EQ(ended.out, plainEnded.out);
    EXPECT_NE(ended.out.find("exit 0"), std::string::npos);
}

TEST_F(CaptureToolTest, ASeekPlaysOnFromTheNewPlaceWithTheNotesFromThere) {
    Write("notes.txt", ScriptText(kKeyScriptNotes, kKeyScriptEnd));
    struct Seek {
        const char* key;
        long long musicTime;  // when it is pressed
        long long target;     // the music time it goes to
    };
    for (const Seek seek : {Seek{"right", 2003, 7003}, Seek{"left", 9000, 4000},
                            Seek{"left", 3500, 0}, Seek{"right", 10000, 15000}}) {
        // The same show as a script of the notes as heard: those before the key, then those from
        // the target on, each at the time it comes after the jump.
        std::vector<ScriptNote> heard;
        for (const ScriptNote& note : kKeyScriptNotes) {
            if (note.ms < seek.musicTime) {
                heard.push_back(note);
            }
        }
        const long long shift = seek.musicTime - seek.target;
        for (const ScriptNote& note : kKeyScriptNotes) {
            if (note.ms >= seek.target) {
                heard.push_back({note.ms + shift, note.instrument});
            }
        }
        const long long end = std::max(kKeyScriptEnd + shift, seek.musicTime);
        Write("heard.txt", ScriptText(heard, end));
        const ProgramRun sought =
            Run("--events notes.txt --hash --key " + std::to_string(kMusicStart + seek.musicTime) +
                ":" + seek.key);
        const ProgramRun expected = Run("--events heard.txt --hash");
        EXPECT_EQ(sought.status, 0);
        EXPECT_EQ(sought.out, expected.out) << seek.key << " at " << seek.musicTime;
    }
}

TEST_F(CaptureToolTest, ThePlayersKeysLeaveTheSoundOutputsAlone) {
    Write("notes.txt", ScriptText(kKeyScriptNotes, kKeyScriptEnd));
    const ProgramRun run = Run("--events notes.txt --wav show.wav --key 6000:space");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not --wav or --video"), std::string::npos) << run.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"notes.txt"});
}

}  // namespace
