// Start-up of the show on the virtual platform: the order of the set-up calls, every set-up
// failure with its message box and exit code, the display depth fallbacks and the release.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "compose/canvas.h"
#include "display/display.h"
#include "shell/shell.h"
#include "show_fixture.h"

namespace {

// Feeds chosen call results into the show's start-up and compares what the virtual platform
// recorded with what should follow. Whole-run tests fill a VirtualConfig, pass it to
// RunVirtualShow, then read VirtualRecordOfRun and the display globals it leaves behind. Two tests
// instead call ResetVirtualPlatform and CreateMainWindow themselves, to see a raw return value or
// a release outside a run. FailureCase and DepthCase rows drive the parameterized tests, one run
// per row. This first test compares the entire call list, so an extra call or a changed argument
// fails it just as a swapped order does.
TEST(SetupTest, WindowDisplayAndTimerAreSetUpInOrder) {
    const MusicSource music = Notes("end 0\n");
    VirtualConfig config = ShowConfig(&music);
    config.frameLimit = 1;
    RunVirtualShow(config);
    const std::vector<std::string> expected = {
        "CreateWindowExA(0x8, 0x80000000, 0, 0, 1024, 768) -> window",
        "ShowWindow(1, 10)",
        "DirectDrawCreate(default)",
        "SetCooperativeLevel(1, 17)",
        "SetDisplayMode(640, 480, 32)",
        "CreateSurface(size 108, flags 33, caps 0x218, back buffers 1)",
        "GetAttachedSurface(0x4)",
        "GetSurfaceDesc(108)",
        "SetTimer(1, 10)",
        "SetCursor(hidden)",
        "SetCursorPos(640, 480)",
        "BASS_Free()",  // the run stopped after its frame, as a closed window ends the show
    };
    EXPECT_EQ(VirtualRecordOfRun().calls, expected);
    EXPECT_TRUE(VirtualRecordOfRun().misuse.empty());
}

// One broken step and its visible outcome. The box and standard error are checked independently;
// in the table, the rows without a box are the ones that name a standard error text.
struct FailureCase {
    const char* name;
    std::function<void(VirtualConfig&)> configure;
    const char* boxText;  // nullptr: no box
    int exitCode;
    const char* stderrText;  // what standard error must say, or nullptr
};

// How a case shows in the test's name and messages.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SetupFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The row's change is applied on top of ShowConfig, so everything except the broken step keeps its
// default. Music is supplied as well, which makes its absence from the record a result of the
// failure.
TEST_P(SetupFailureTest, ShowsOneBoxAndExitsWithItsCode) {
    const FailureCase& row = GetParam();
    const MusicSource music = Notes("end 100\n");
    VirtualConfig config = ShowConfig(&music);
    row.configure(config);
    // Capture has to start before the run and be collected right after it: GoogleTest allows only
    // one standard error capturer at a time, so the next row could not start its own otherwise.
    testing::internal::CaptureStderr();
    const VirtualRunResult result = RunVirtualShow(config);
    const std::string errors = testing::internal::GetCapturedStderr();
    const VirtualRecord& record = VirtualRecordOfRun();

    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, row.exitCode);
    if (row.boxText == nullptr) {
        EXPECT_TRUE(record.messageBoxes.empty());
    } else {
        // ASSERT rather than EXPECT, because the next line indexes element 0 and an empty list
        // must stop the test here.
        ASSERT_EQ(record.messageBoxes.size(), 1u);
        const VirtualMessageBox& box = record.messageBoxes[0];
        EXPECT_EQ(box.text, row.boxText);
        EXPECT_EQ(box.caption, "linebeat");
        EXPECT_EQ(box.type, MB_OK);
        EXPECT_TRUE(box.displayReleased);  // released before the box is shown
        EXPECT_TRUE(box.ownerAlive);       // and the window destroyed after it
        EXPECT_TRUE(Called("DestroyWindow(1)"));
    }
    if (row.stderrText != nullptr) {
        EXPECT_NE(errors.find(row.stderrText), std::string::npos) << errors;
    }
    EXPECT_FALSE(record.musicStarted);
    // The message is evaluated only when the check fails, so misuse[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(record.misuse.empty()) << record.misuse[0];
    // An upper bound, not an exact count: a failed window leaves neither object to release, and a
    // failed CreateSurface leaves only the DirectDraw one. Two releases of either would be a
    // double release.
    EXPECT_LE(record.directDrawReleases, 1u);
    EXPECT_LE(record.surfaceReleases, 1u);
}

// The top bit is set, which marks an HRESULT as a failure.
const HRESULT kCode = static_cast<HRESULT>(0x88760123u);

// The rows from Window to Timer follow the call order of the first test. WorkBuffer has no
// platform call to fail, so it sets g_allocFailed through the beforeRun hook. The closing lambda
// makes the row name part of the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SetupFailureTest,
    ::testing::Values(
        FailureCase{"Window", [](VirtualConfig& c) { c.failCreateWindow = true; }, nullptr,
                    kExitNoWindow, "linebeat: the main window could not be created"},
        FailureCase{"DirectDrawCreate", [](VirtualConfig& c) { c.directDrawCreateResult = kCode; },
                    "DirectDrawCreate FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"CooperativeLevel", [](VirtualConfig& c) { c.cooperativeLevelResult = kCode; },
                    "SetCooperativeLevel FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"AllDepths",
                    [](VirtualConfig& c) {
                        // All three depths must be refused to get the box, since a single refusal
                        // only moves on to the next depth.
                        c.displayMode32Result = kCode;
                        c.displayMode24Result = kCode;
                        c.displayMode16Result = kCode;
                    },
                    "SetDisplayMode FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"CreateSurface", [](VirtualConfig& c) { c.createSurfaceResult = kCode; },
                    "CreateSurface FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"AttachedSurface", [](VirtualConfig& c) { c.attachedSurfaceResult = kCode; },
                    "GetAttachedSurface FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"SurfaceDesc", [](VirtualConfig& c) { c.surfaceDescResult = kCode; },
                    "GetSurfaceDesc FAILED", kExitDisplayFailed, nullptr},
        FailureCase{"Timer", [](VirtualConfig& c) { c.failSetTimer = true; },
                    "SetTimer for FPS FAILED", kExitTimerFailed, nullptr},
        FailureCase{"WorkBuffer", [](VirtualConfig& c) { c.beforeRun = [] { g_allocFailed = 1; }; },
                    nullptr, kExitNoBuffer, "linebeat: the work buffer could not be allocated"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Audio is initialized only once the intro is over, so this failure comes with the display already
// running: the process leaves through ExitProcess instead of returning, and the last frame is
// still the intro's normal one at 5050 ms.
TEST(SetupTest, AudioDeviceFailureEndsThroughFatalExitAfterTheIntro) {
    const MusicSource music = Notes("end 100\n");
    VirtualConfig config = ShowConfig(&music);
    config.failBassInit = true;
    const VirtualRunResult result = RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    EXPECT_TRUE(result.viaExitProcess);
    EXPECT_EQ(result.exitCode, kExitFatal);
    ASSERT_EQ(record.messageBoxes.size(), 1u);
    EXPECT_EQ(record.messageBoxes[0].text, "Can't initialize device");
    EXPECT_TRUE(record.messageBoxes[0].displayReleased);
    EXPECT_EQ(LastFrameTime(), kIntroEndFrame);
    EXPECT_EQ(record.bassFrees, 1);
    EXPECT_TRUE(record.misuse.empty());
}

// Three different codes show which one comes back: 11 and 12 are dropped and 13, from the last
// attempt, is returned. They are positive, so a sign test such as FAILED would take them for
// success; any result other than DD_OK has to count as a refusal.
TEST(SetupTest, DisplayModeFailureReturnsTheSixteenBitCode) {
    VirtualConfig config;
    config.displayMode32Result = 11;
    config.displayMode24Result = 12;
    config.displayMode16Result = 13;
    ResetVirtualPlatform(config);
    EXPECT_EQ(CreateMainWindow(nullptr, 10), 13);
}

// The pitch is in bytes and the stride in 32-bit pixels. modeCalls counts attempts, including the
// accepted one.
struct DepthCase {
    bool refuse32, refuse24, refuse16;
    PixelKind kind;
    std::int32_t pitch;
    std::int32_t stride;
    int modeCalls;
};

// How a case shows in the test's name and messages.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << "refused:" << (c.refuse32 ? " 32" : "") << (c.refuse24 ? " 24" : "")
        << (c.refuse16 ? " 16" : "");
}

class DepthFallbackTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthFallbackTest, TakesTheFirstDepthTheDisplayAccepts) {
    const DepthCase& row = GetParam();
    VirtualConfig config;
    config.displayMode32Result = row.refuse32 ? kCode : DD_OK;
    config.displayMode24Result = row.refuse24 ? kCode : DD_OK;
    config.displayMode16Result = row.refuse16 ? kCode : DD_OK;
    config.frameLimit = 1;
    RunVirtualShow(config);
    EXPECT_EQ(g_pixelKind, row.kind);
    EXPECT_EQ(g_surfacePitch, row.pitch);
    EXPECT_EQ(g_canvas.stride, row.stride);
    int modeCalls = 0;
    for (const std::string& call : VirtualRecordOfRun().calls) {
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test that ignores the arguments.
        modeCalls += call.rfind("SetDisplayMode", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(modeCalls, row.modeCalls);
    // Refusals that end in an accepted depth stay silent.
    EXPECT_TRUE(VirtualRecordOfRun().messageBoxes.empty());
}

// Pitches are 640 pixels times 4, 3 or 2 bytes: 2560, 1920 and 1280. The stride stays 640
// throughout, as the 24- and 16-bit modes draw in a 32-bit work buffer and convert afterwards. The
// third and fifth rows also refuse depths after the accepted one, which must not be asked: the
// fifth still makes one call.
INSTANTIATE_TEST_SUITE_P(Depths, DepthFallbackTest,
                         ::testing::Values(DepthCase{false, false, false, 0, 2560, 640, 1},
                                           DepthCase{true, false, false, 1, 1920, 640, 2},
                                           DepthCase{true, false, true, 1, 1920, 640, 2},
                                           DepthCase{true, true, false, 2, 1280, 640, 3},
                                           DepthCase{false, true, true, 0, 2560, 640, 1}));

// At 32 bits the canvas is the surface itself, so its rows must step by the surface's pitch: 3072
// bytes / 4 = 768 pixels, not 640. A stride of 640 would shear the picture.
TEST(SetupTest, WidePitchOfA32BitDisplayWidensTheCanvasStride) {
    VirtualConfig config;
    config.pitch = 3072;
    config.frameLimit = 1;
    RunVirtualShow(config);
    EXPECT_EQ(g_canvas.stride, 768);
}

TEST(SetupTest, ReleaseDisplayIsSafeBeforeSetUpAndWhenRepeated) {
    ResetVirtualPlatform(VirtualConfig{});
    ReleaseDisplay();  // nothing created yet
    EXPECT_TRUE(VirtualRecordOfRun().calls.empty());

    // Zero means success; without a created display the release counts below would mean nothing.
    ASSERT_EQ(CreateMainWindow(nullptr, 10), 0);
    ReleaseDisplay();
    ReleaseDisplay();
    // Held by reference, so the lock and flip counts read at the end include the PresentFrame call
    // made after this line.
    const VirtualRecord& record = VirtualRecordOfRun();
    EXPECT_EQ(record.surfaceReleases, 1u);
    EXPECT_EQ(record.directDrawReleases, 1u);
    // The cleared pointers are what later calls can test to see that the display is gone.
    EXPECT_EQ(g_directDraw, nullptr);
    EXPECT_EQ(g_primarySurface, nullptr);
    EXPECT_EQ(g_backSurface, nullptr);
    EXPECT_TRUE(record.misuse.empty());
    PresentFrame();  // a released display presents nothing
    EXPECT_EQ(record.locks, 0u);
    EXPECT_EQ(record.flips, 0u);
}

}  // namespace
