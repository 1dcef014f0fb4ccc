// The SDL backend on SDL's dummy video driver: what each display depth shows on screen, lost
// render devices, SDL events and signals as the show's messages, timer pacing, message boxes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "compose/canvas.h"
#include "compose/convert.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/shared/messages/message_core.h"

namespace {

// Puts the show's window, message and DirectDraw calls on the SDL backend and checks them from the
// outside: pixels read back from the screen, and messages produced by SDL events or signals. The
// fixture starts SDL and creates a full-screen window for each test. Tests that draw then call
// SetUpDisplay to build the flip chain, while tests that feed events call PumpMessages to collect
// what the backend made of them. The video driver has to be chosen before SDL starts, and the
// surfaces are released before it shuts down.
UINT g_setCursorMessages;  // WM_SETCURSOR messages the test window received

// Answers WM_SETCURSOR by hiding the pointer itself. The count lets a test tell that the window
// was really asked, and how often.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR) {
        ++g_setCursorMessages;
        SetCursor(nullptr);
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class SdlBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it must be set before SdlStartup.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SdlStartup("linebeat");
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.lpszClassName = "linebeat";
        RegisterClassA(&windowClass);
        // The window takes the size of the whole screen, not the 640x480 of the frame; the depth
        // test relies on the scaling this causes.
        window_ = CreateWindowExA(WS_EX_TOPMOST, "linebeat", "linebeat", WS_POPUP, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, 1);
        SetFocus(window_);
        // Reset last, so that cursor messages caused by creating, showing or focusing the window
        // are not counted.
        g_setCursorMessages = 0;
    }

    // Runs even when a set-up step failed, so each pointer is checked. The primary surface can
    // exist only if the DirectDraw object does, and it is released before the object that created
    // it.
    void TearDown() override {
        if (directDraw_ != nullptr) {
            if (primary_ != nullptr) {
                primary_->Release();
            }
            directDraw_->Release();
        }
        SdlShutdown();
    }

    // The show's display set-up: the object, exclusive mode, the mode, the flip chain, the pitch.
    void SetUpDisplay(DWORD bitsPerPixel) {
        ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw_, nullptr), DD_OK);
        ASSERT_EQ(directDraw_->SetCooperativeLevel(window_, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
                  DD_OK);
        ASSERT_EQ(directDraw_->SetDisplayMode(640, 480, bitsPerPixel), DD_OK);
        DDSURFACEDESC desc{};
        desc.dwSize = 108;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
        ASSERT_EQ(directDraw_->CreateSurface(&desc, &primary_, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary_->GetAttachedSurface(&caps, &back_), DD_OK);
        DDSURFACEDESC backDesc{};
        backDesc.dwSize = 108;
        ASSERT_EQ(back_->GetSurfaceDesc(&backDesc), DD_OK);
        pitch_ = backDesc.lPitch;
        // The pitch may be wider than a row of pixels but never narrower: at least 2560 bytes for
        // 32 bits, 1920 for 24 and 1280 for 16.
        ASSERT_GE(pitch_, static_cast<LONG>(640 * bitsPerPixel / 8));
    }

    // Pumps SDL's queue and returns the messages it gave, up to a quit message of our own: the
    // quit message comes after every input message.
    std::vector<MSG> PumpMessages() {
        // Without this message GetMessageA would wait for more input once the queue is empty. With
        // it, the call returns 0 after the pending input and the loop ends. The messages are
        // collected but not dispatched.
        PostQuitMessage(0);
        std::vector<MSG> received;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) != 0) {
            received.push_back(msg);
        }
        return received;
    }

    // The screen pixel at (x, y) as 0xRRGGBB: the dummy driver's screen is the window surface.
    std::uint32_t ScreenPixel(int x, int y) {
        SDL_Surface* screen = SDL_GetWindowSurface(SdlWindowOf(window_));
        EXPECT_NE(screen, nullptr);
        if (screen == nullptr) {
            return 0;
        }
        const std::uint8_t* row =
            static_cast<const std::uint8_t*>(screen->pixels) + y * screen->pitch;
        std::uint32_t value = 0;
        // Copies just the pixel's own bytes, which avoids reading beyond the row in formats of
        // fewer than four bytes and needs no alignment. SDL_GetRGB then decodes the value by the
        // screen's format, so callers need not know the layout.
        std::memcpy(&value, row + x * screen->format->BytesPerPixel, screen->format->BytesPerPixel);
        Uint8 red, green, blue;
        SDL_GetRGB(value, screen->format, &red, &green, &blue);
        return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
               blue;
    }

    HWND window_ = nullptr;
    // Null until SetUpDisplay fills it, which is how TearDown knows what there is to release.
    LPDIRECTDRAW directDraw_ = nullptr;
    LPDIRECTDRAWSURFACE primary_ = nullptr;
    LPDIRECTDRAWSURFACE back_ = nullptr;
    // The back buffer's pitch as reported at set-up; tests compare later locks with it.
    LONG pitch_ = 0;
};

// Two colours whose red and blue differ widely, so that swapped channels or bytes show.
constexpr std::uint32_t kLeftColour = 0xFF8200;
constexpr std::uint32_t kRightColour = 0x08FF84;

// Kind 0 is copied to the surface as it is; the other kinds are passed to ConvertFrame, 1 for
// three bytes per pixel and 2 for two.
struct DepthCase {
    DWORD bitsPerPixel;
    std::int32_t pixelKind;
    int tolerance;  // per channel: what the depth's quantisation may lose
};

// How a case shows in the test's name and messages.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.bitsPerPixel << " bits";
}

// Whether two 0xRRGGBB colours differ by at most tolerance in each channel.
::testing::AssertionResult ColoursMatch(std::uint32_t shown, std::uint32_t drawn, int tolerance) {
    for (int shift : {16, 8, 0}) {
        // Both channels become signed before the subtraction, since an unsigned difference would
        // wrap when the shown value is the smaller one. Shown 0x80 against drawn 0x84 gives -4,
        // which a tolerance of 7 accepts.
        const int difference =
            static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>((drawn >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) {
            return ::testing::AssertionFailure()
                   << std::hex << "shown 0x" << shown << ", drawn 0x" << drawn;
        }
    }
    return ::testing::AssertionSuccess();
}

// The base is a plain fixture shared with the TEST_F tests, so the parameter comes in through
// WithParamInterface instead of TestWithParam. The other parameterised fixtures below do the same.
class DisplayDepthTest : public SdlBackendTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DisplayDepthTest, ShowsTheFrameInItsColoursScaledToTheScreen) {
    const DepthCase depth = GetParam();
    SetUpDisplay(depth.bitsPerPixel);

    // The frame as the show draws it: left half one colour, right half the other.
    std::vector<std::uint32_t> frame(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            frame[y * 640 + x] = x < 320 ? kLeftColour : kRightColour;
        }
    }
    DDSURFACEDESC lock{};
    lock.dwSize = 108;
    ASSERT_EQ(back_->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_NE(lock.lpSurface, nullptr);
    EXPECT_EQ(lock.lPitch, pitch_);
    // The 32-bit frame goes over row by row, because the surface's pitch may exceed the 2560 bytes
    // of a frame row and one single copy would then shear the picture.
    if (depth.pixelKind == 0) {
        for (int y = 0; y < 480; ++y) {
            std::memcpy(static_cast<std::uint8_t*>(lock.lpSurface) + y * lock.lPitch,
                        &frame[y * 640], 640 * 4);
        }
    } else {
        // ConvertFrame takes its source and the destination pitch from these globals, so both must
        // be set before the call.
        g_workBuffer = frame.data();
        g_surfacePitch = lock.lPitch;
        ConvertFrame(lock.lpSurface, depth.pixelKind);
        // The frame is local to this test, so the global must not keep pointing at it.
        g_workBuffer = nullptr;
    }
    ASSERT_EQ(back_->Unlock(nullptr), DD_OK);
    // The flip is what brings the back buffer to the screen, so pixels are read only after it.
    ASSERT_EQ(primary_->Flip(nullptr, 0), DD_OK);

    int width = 0;
    int height = 0;
    SDL_GetWindowSize(SdlWindowOf(window_), &width, &height);
    ASSERT_GT(width, 640);  // the frame is scaled up to the whole screen
    // The quarter points lie in the middle of each half, far from the seam where scaling may blend
    // the colours: at a width of 1024 they are 256 and 768, with the seam at 512.
    EXPECT_TRUE(ColoursMatch(ScreenPixel(width / 4, height / 2), kLeftColour, depth.tolerance));
    EXPECT_TRUE(
        ColoursMatch(ScreenPixel(3 * width / 4, height / 2), kRightColour, depth.tolerance));
    // Opposite corners show that the picture reaches the edges of the screen without a border.
    EXPECT_TRUE(ColoursMatch(ScreenPixel(0, 0), kLeftColour, depth.tolerance));
    EXPECT_TRUE(ColoursMatch(ScreenPixel(width - 1, height - 1), kRightColour, depth.tolerance));
}

// Depths 32 and 24 keep all eight bits of a channel, so they must match exactly. At 16 bits red
// and blue keep five bits, losing at most 7: 0x84 >> 3 is 16, and 16 << 3 is 0x80, 4 less.
INSTANTIATE_TEST_SUITE_P(Depths, DisplayDepthTest,
                         ::testing::Values(DepthCase{32, 0, 0}, DepthCase{24, 1, 0},
                                           DepthCase{16, 2, 7}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::to_string(info.param.bitsPerPixel) + "Bits";
                         });

TEST_F(SdlBackendTest, RefusesDepthsTheShowCannotDraw) {
    ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw_, nullptr), DD_OK);
    ASSERT_EQ(directDraw_->SetCooperativeLevel(window_, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // A depth of 15 is refused although its pixels also take two bytes: the two-byte conversion
    // writes six bits of green, which a 15-bit display would show in the wrong colours.
    for (DWORD bitsPerPixel : {8u, 15u, 0u}) {
        EXPECT_NE(directDraw_->SetDisplayMode(640, 480, bitsPerPixel), DD_OK) << bitsPerPixel;
    }
}

// The parameter is the type of the SDL event that reports the loss.
class RenderResetTest : public SdlBackendTest, public ::testing::WithParamInterface<Uint32> {};

TEST_P(RenderResetTest, SurfacesAreLostUntilRestored) {
    SetUpDisplay(32);
    SDL_Event reset{};
    reset.type = GetParam();
    ASSERT_EQ(SDL_PushEvent(&reset), 1);
    // The backend learns of the reset only when SDL's queue is read, so this must come before the
    // surfaces are tried.
    PumpMessages();

    DDSURFACEDESC lock{};
    lock.dwSize = 108;
    EXPECT_EQ(primary_->Flip(nullptr, 0), DDERR_SURFACELOST);
    EXPECT_EQ(back_->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // Restoring the primary surface is enough: the back buffer can be locked again without a call
    // of its own.
    ASSERT_EQ(primary_->Restore(), DD_OK);
    ASSERT_EQ(back_->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    // The pitch must survive the loss, because the show goes on using the one it read at set-up.
    EXPECT_EQ(lock.lPitch, pitch_);
    EXPECT_EQ(back_->Unlock(nullptr), DD_OK);
    EXPECT_EQ(primary_->Flip(nullptr, 0), DD_OK);
}

INSTANTIATE_TEST_SUITE_P(Resets, RenderResetTest,
                         ::testing::Values(SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET));

// One SDL event and the single window message expected from it.
struct InputCase {
    const char* name;
    SDL_Keycode key;  // SDLK_UNKNOWN: a window-manager close request instead of a key
    Uint16 modifiers;
    UINT message;
    WPARAM wParam;
};

// Holding either Alt turns a key into a system key. Alt itself and F10 are system keys without any
// modifier, as the RightAlt and F10 rows show. The close request becomes the system close command,
// not WM_CLOSE, so the window procedure can refuse it.
constexpr InputCase kInputCases[] = {
    {"Escape", SDLK_ESCAPE, KMOD_NONE, WM_KEYDOWN, VK_ESCAPE},
    {"EscapeWithAlt", SDLK_ESCAPE, KMOD_LALT, WM_SYSKEYDOWN, VK_ESCAPE},
    {"LeftAlt", SDLK_LALT, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU},
    {"RightAlt", SDLK_RALT, KMOD_NONE, WM_SYSKEYDOWN, VK_MENU},
    {"F10", SDLK_F10, KMOD_NONE, WM_SYSKEYDOWN, VK_F10},
    // Every other key has no code of its own: the show reads it only by whether Alt is held.
    {"F9", SDLK_F9, KMOD_NONE, WM_KEYDOWN, 0xFF},
    {"Letter", SDLK_q, KMOD_NONE, WM_KEYDOWN, 0xFF},
    {"LetterWithAlt", SDLK_q, KMOD_RALT, WM_SYSKEYDOWN, 0xFF},
    {"UnnamedKeyWithAlt", SDLK_F20, KMOD_LALT, WM_SYSKEYDOWN, 0xFF},
    {"CloseRequest", SDLK_UNKNOWN, KMOD_NONE, WM_SYSCOMMAND, SC_CLOSE},
};

TEST_F(SdlBackendTest, InputBecomesTheWindowsMessages) {
    for (const InputCase& input : kInputCases) {
        SDL_Event event{};
        if (input.key == SDLK_UNKNOWN) {
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = SDL_GetWindowID(SdlWindowOf(window_));
        } else {
            // The event names no window, yet its message must arrive addressed to the test window.
            event.type = SDL_KEYDOWN;
            event.key.state = SDL_PRESSED;
            event.key.keysym.sym = input.key;
            event.key.keysym.mod = input.modifiers;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        // Each event is pumped on its own, so a stray extra message is blamed on the input that
        // caused it.
        const std::vector<MSG> received = PumpMessages();
        ASSERT_EQ(received.size(), 1u) << input.name;
        EXPECT_EQ(received[0].hwnd, window_) << input.name;
        EXPECT_EQ(received[0].message, input.message) << input.name;
        EXPECT_EQ(received[0].wParam, input.wParam) << input.name;
    }
}

TEST_F(SdlBackendTest, PointerMotionAsksTheWindowForItsCursor) {
    // Makes the pointer visible first; otherwise the hidden state checked at the end would prove
    // nothing.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(SdlWindowOf(window_));
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    PumpMessages();
    // PumpMessages dispatches nothing, so this message must have been sent straight to the window
    // procedure rather than queued.
    EXPECT_EQ(g_setCursorMessages, 1u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

class StopSignalTest : public SdlBackendTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, EndsTheShowAsASystemKeyDoes) {
    // raise() returns only after the handler has run, so the signal has been noted before the pump
    // starts. Under the default action either signal would end the test process here.
    ASSERT_EQ(std::raise(GetParam()), 0);
    const std::vector<MSG> received = PumpMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].hwnd, window_);
    // The show ends on a system key in both its phases, whereas Escape is ignored during the
    // intro, so a stop signal has to arrive as a system key.
    EXPECT_EQ(received[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(PumpMessages().size(), 0u);  // one signal, one key
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// Adds user and system time over all threads of the process, so work done by SDL's own threads
// counts too. Only the difference between two calls is of use.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(SdlBackendTest, TimerMessagesComeEvery10MillisecondsWhileTheLoopSleeps) {
    ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    int timerMessages = 0;
    MSG msg;
    // The time is checked between messages, so the last wait may start just before 400 ms and end
    // just after.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
        ASSERT_NE(GetMessageA(&msg, nullptr, 0, 0), 0);
        if (msg.message == WM_TIMER && msg.wParam == 1) {
            ++timerMessages;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 400 ms at 10 ms each gives 40 messages, plus one for a last wait that crosses the end. A
    // late timer does not make up missed intervals, so a busy machine gives fewer, and the lower
    // bound of 20 allows for that.
    EXPECT_GE(timerMessages, 20);
    EXPECT_LE(timerMessages, 41);
    // A loop that polled without sleeping would use about as much processor time as wall time; for
    // 400 ms the limit is 200 ms.
    EXPECT_LT(ProcessCpuSeconds() - cpuStart, 0.5 * wall);  // waiting, not spinning
}

TEST_F(SdlBackendTest, MessageBoxesGoToStandardErrorWhereNoneCanBeShown) {
    struct Case {
        const char* setting;  // LINEBEAT_MESSAGE_BOX, or nullptr for none (and no display)
    };
    for (const Case& box : {Case{"stderr"}, Case{nullptr}}) {
        if (box.setting != nullptr) {
            setenv("LINEBEAT_MESSAGE_BOX", box.setting, 1);
        } else {
            // These stay unset for the rest of the process. Later tests can still start SDL,
            // because SetUp selects the dummy driver through SDL_VIDEODRIVER.
            unsetenv("LINEBEAT_MESSAGE_BOX");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        ::testing::internal::CaptureStderr();
        // The result is 1, the value of IDOK, as if the user had pressed the button, so the caller
        // continues the same way with or without a visible box.
        EXPECT_EQ(MessageBoxA(window_, "Can't initialize device", "linebeat", MB_OK), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "linebeat: Can't initialize device\n");
    }
}

}  // namespace
