// Keys and window messages in both phases, the exit codes, and the message that ends each loop
// without being handled.
#include <gtest/gtest.h>

#include <ostream>

#include "compose/scheduler.h"
#include "platform/shared/messages/message_core.h"
#include "platform/shared/messages/message_core_testing.h"
#include "shell/shell.h"
#include "show_fixture.h"

namespace {

// The music ends 2 s after it starts, at 7100 ms: the timer message of 7100 ms sees it.
constexpr DWORD kMusicEnd = kMusicStart + 2000;
constexpr DWORD kShowTime = 6000;  // a time in the show, on a frame
constexpr DWORD kIntroTime = 1000;

struct InputCase {
    const char* name;
    std::vector<VirtualInput> input;
    int exitCode;
    bool musicStarted;
    DWORD lastFrame;
    int bassFrees = 1;  // 2 when a key also stopped the sound at once
};

// How a case shows in the test's name and messages.
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputTest, EndsTheShowOrNot) {
    const InputCase& row = GetParam();
    const MusicSource music = Notes("end 2000\n");
    VirtualConfig config = ShowConfig(&music);
    config.input = row.input;
    const VirtualRunResult result = RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(record.musicStarted, row.musicStarted);
    EXPECT_EQ(LastFrameTime(), row.lastFrame);
    EXPECT_TRUE(record.misuse.empty());
    EXPECT_EQ(record.bassFrees, row.bassFrees);
    if (row.exitCode == kExitUserEnded) {
        EXPECT_TRUE(Called("DestroyWindow(1)"));
        EXPECT_EQ(record.directDrawReleases, 1u);
    } else {
        EXPECT_FALSE(Called("DestroyWindow(1)"));
    }
}

VirtualInput Command(DWORD time, WPARAM command) {
    return {time, WM_SYSCOMMAND, command, 0};
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndCommands, InputTest,
    ::testing::Values(
        InputCase{"NoInput", {}, kExitMusicEnded, true, kMusicEnd - kFrameMs},
        InputCase{"EscapeInIntroIsIgnored",
                  {Key(kIntroTime, "escape")},
                  kExitMusicEnded,
                  true,
                  kMusicEnd - kFrameMs},
        // A key at the time of a timer message comes first: that frame is never drawn.
        InputCase{"EscapeInShowEnds",
                  {Key(kShowTime, "escape")},
                  kExitUserEnded,
                  true,
                  kShowTime - kFrameMs,
                  2},
        InputCase{"AltInIntroEnds",
                  {Key(kIntroTime, "alt")},
                  kExitUserEnded,
                  false,
                  kIntroTime - kFrameMs,
                  2},
        InputCase{
            "F10InIntroEnds", {Key(kIntroTime + 1, "f10")}, kExitUserEnded, false, kIntroTime, 2},
        InputCase{"AltInShowEnds",
                  {Key(kShowTime, "alt")},
                  kExitUserEnded,
                  true,
                  kShowTime - kFrameMs,
                  2},
        InputCase{"F10InShowEnds",
                  {Key(kShowTime, "f10")},
                  kExitUserEnded,
                  true,
                  kShowTime - kFrameMs,
                  2},
        InputCase{"OtherKeyInShowIsIgnored",
                  {{kShowTime, WM_KEYDOWN, 'A', 0}},
                  kExitMusicEnded,
                  true,
                  kMusicEnd - kFrameMs},
        InputCase{"CloseCommandIsRefused",
                  {Command(kIntroTime, SC_CLOSE), Command(kShowTime, SC_CLOSE)},
                  kExitMusicEnded,
                  true,
                  kMusicEnd - kFrameMs},
        InputCase{"ScreenSaverIsRefused",
                  {Command(kShowTime, SC_SCREENSAVE)},
                  kExitMusicEnded,
                  true,
                  kMusicEnd - kFrameMs},
        // Commands are compared whole: with low bits set the close command gets through.
        InputCase{"CloseCommandWithLowBitsCloses",
                  {Command(kShowTime, SC_CLOSE | 3)},
                  kExitUserEnded,
                  true,
                  kShowTime - kFrameMs}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

TEST(LoopEndTest, MessageAfterTheIntroEndingFrameIsNotHandled) {
    const MusicSource music = Notes("end 2000\n");
    VirtualConfig config = ShowConfig(&music);
    RunVirtualShow(config);
    const std::vector<DWORD>& times = VirtualRecordOfRun().frameTimes;
    const auto introEnd = std::find(times.begin(), times.end(), kIntroEndFrame);
    ASSERT_NE(introEnd, times.end());
    EXPECT_EQ(*(introEnd + 1), kMusicStart + kFrameMs);  // no frame at 5100 ms
    EXPECT_EQ(VirtualRecordOfRun().musicStartTime, kMusicStart);
}

// A system key that arrives right after the intro's last frame is the message that ends the
// intro loop: it is not handled, the music starts at its time, and the show goes on.
TEST(LoopEndTest, KeyEndingTheIntroLoopIsSwallowed) {
    const MusicSource music = Notes("end 2000\n");
    VirtualConfig config = ShowConfig(&music);
    config.input = {Key(kIntroEndFrame + 25, "alt")};
    const VirtualRunResult result = RunVirtualShow(config);
    EXPECT_EQ(result.exitCode, kExitMusicEnded);
    EXPECT_EQ(VirtualRecordOfRun().musicStartTime, kIntroEndFrame + 25);
    EXPECT_EQ(VirtualRecordOfRun().frameTimes.at(101), kMusicStart);
}

// The show loop's last message is not handled either, and its wParam is the exit code: a key
// retrieved when the end is seen gives its key code, and does not close the window.
TEST(LoopEndTest, ExitCodeIsTheWParamOfTheMessageThatSawTheEnd) {
    const MusicSource music = Notes("end 2000\n");
    VirtualConfig config = ShowConfig(&music);
    config.input = {Key(kMusicEnd, "escape")};
    const VirtualRunResult result = RunVirtualShow(config);
    EXPECT_EQ(result.exitCode, static_cast<int>(VK_ESCAPE));
    EXPECT_EQ(VirtualRecordOfRun().bassFrees, 1);
    EXPECT_FALSE(Called("DestroyWindow(1)"));
    EXPECT_EQ(LastFrameTime(), kMusicEnd - kFrameMs);
}

// The pointer stays hidden and the frame active; the activation messages are answered with 0.
TEST(WindowProcTest, CursorAndActivationMessages) {
    const MusicSource music = Notes("end 2000\n");
    VirtualConfig config = ShowConfig(&music);
    config.frameLimit = 1;
    RunVirtualShow(config);
    ASSERT_TRUE(IsWindowAlive(g_mainWindow));
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(WindowProc(g_mainWindow, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(CurrentCursor(), nullptr);
    EXPECT_EQ(WindowProc(g_mainWindow, WM_NCACTIVATE, 0, 0), 0);
    EXPECT_EQ(WindowProc(g_mainWindow, WM_NCACTIVATE, 1, 0),
              DefWindowProcA(g_mainWindow, WM_NCACTIVATE, 1, 0));
    EXPECT_EQ(WindowProc(g_mainWindow, WM_ACTIVATE, 0, 0), 0);
    EXPECT_EQ(WindowProc(g_mainWindow, WM_ACTIVATEAPP, 0, 0), 0);
    // Another timer's messages draw nothing.
    const std::uint32_t locks = VirtualRecordOfRun().locks;
    WindowProc(g_mainWindow, WM_TIMER, 2, 0);
    EXPECT_EQ(VirtualRecordOfRun().locks, locks);
    EXPECT_TRUE(IsWindowAlive(g_mainWindow));
}

}  // namespace
