// The shared window and message core on a hand-driven clock: message order, the quit message,
// window destruction and timers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared/messages/message_core.h"

namespace {

// Runs the window and message core on a simulated clock: the three hooks read g_clock, hand over
// input that has fallen due and jump the clock forward where a real backend would sleep. SetUp
// clears this shared state, installs the hooks and creates one focused window, so the tests start
// at time 0. They pull messages with Next(), which does not dispatch them, and g_seen records what
// reaches the window procedure by dispatch or direct send.
DWORD g_clock = 0;
// Must be filled in time order, because Poll and Wait look only at the front entry.
std::vector<std::pair<DWORD, UINT>> g_pendingInput;  // (time, key) still to come
std::vector<std::string> g_seen;                     // what the window procedure received

DWORD Clock() {
    return g_clock;
}

// Input due exactly now counts as arrived. An entry is removed whether or not the core accepts it,
// so the loop ends even when no window has the focus.
void Poll() {
    while (!g_pendingInput.empty() && g_pendingInput.front().first <= g_clock) {
        QueueInputMessage(nullptr, WM_KEYDOWN, g_pendingInput.front().second, 0);
        g_pendingInput.erase(g_pendingInput.begin());
    }
}

// Jumps to the next thing that can happen. When a key and the deadline are both at 10, the second
// branch runs, but the clock reads 10 either way and Poll then finds the key due.
void Wait(bool hasDeadline, DWORD deadline) {
    if (!g_pendingInput.empty() && (!hasDeadline || g_pendingInput.front().first < deadline)) {
        g_clock = g_pendingInput.front().first;
    } else if (hasDeadline) {
        g_clock = deadline;
    } else {
        // A real loop would block for good here. Throwing lets a test prove that no timer or input
        // is left.
        throw std::runtime_error("waiting with no timer and no input to come");
    }
}

const MessageCoreHooks kHooks = {Clock,   Poll,    Wait,    nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

// Records before acting, so a message sent from inside another one's handling is listed after it.
// The quit code 7 is nonzero so that it can be recognised when it returns as the wParam of
// WM_QUIT.
LRESULT CALLBACK TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(std::to_string(message) + ":" + std::to_string(wParam));
    if (message == WM_DESTROY) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class MessageCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_clock = 0;
        g_pendingInput.clear();
        g_seen.clear();
        ResetMessageCore(&kHooks);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = TestProc;
        windowClass.lpszClassName = "test";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window_ = CreateWindowExA(0, "test", "test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Input queued for a null window goes to the focus window, and the death cases below find
        // the window through FocusWindow().
        SetFocus(window_);
    }

    MSG Next() {
        MSG msg{};
        last_ = GetMessageA(&msg, nullptr, 0, 0);
        return msg;
    }

    HWND window_ = nullptr;
    BOOL last_ = TRUE;
};

TEST_F(MessageCoreTest, PostedThenInputThenTimerAtTheSameTime) {
    ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
    g_pendingInput = {{10, 'A'}};
    MSG first = Next();  // the clock moves to 10: the key and the timer are both due
    // Posted while the timer is already due but not yet retrieved, and it still overtakes the
    // timer message.
    PostMessageA(window_, WM_ACTIVATE, 5, 0);
    MSG second = Next();
    MSG third = Next();
    EXPECT_EQ(first.message, WM_KEYDOWN);
    EXPECT_EQ(second.message, WM_ACTIVATE);
    EXPECT_EQ(third.message, WM_TIMER);
    EXPECT_EQ(third.wParam, 1u);
    EXPECT_EQ(third.time, 10u);
}

TEST_F(MessageCoreTest, LateTimerGivesOneMessageAndRestartsFromNow) {
    ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
    g_clock = 95;  // a slow frame: nine intervals have passed
    std::vector<DWORD> times;
    for (int i = 0; i < 3; ++i) {
        times.push_back(Next().time);
    }
    // The timer was due at 10, so the late message is stamped with the retrieval time, 95. The
    // next is due at 95 + 10 = 105, not at 100, and the missed intervals are not made up.
    EXPECT_EQ(times, (std::vector<DWORD>{95, 105, 115}));
}

TEST_F(MessageCoreTest, CloseDestroysAtOnceAndQuitEndsTheLoop) {
    ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
    PostMessageA(window_, WM_CLOSE, 0, 0);
    PostMessageA(window_, WM_ACTIVATE, 0, 0);  // dropped with the window
    MSG close = Next();
    // The default handling of WM_CLOSE destroys the window during this call, and WM_DESTROY is
    // sent rather than queued. Both entries are therefore in g_seen when the dispatch returns.
    DispatchMessageA(&close);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"16:0", "2:0"}));  // WM_CLOSE, then WM_DESTROY
    EXPECT_FALSE(IsWindowAlive(window_));
    EXPECT_EQ(FocusWindow(), nullptr);

    MSG quit = Next();
    EXPECT_EQ(last_, FALSE);
    EXPECT_EQ(quit.message, WM_QUIT);
    EXPECT_EQ(quit.wParam, 7u);
    // The timer died with the window: nothing is left to come. Nor can anything be posted to
    // the window any more.
    EXPECT_THROW(Next(), std::runtime_error);
    EXPECT_EQ(PostMessageA(window_, WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(DestroyWindow(window_), FALSE);
    EXPECT_EQ(SetTimer(window_, 1, 10, nullptr), 0u);
}

TEST_F(MessageCoreTest, SystemCloseCommandReachesCloseThroughTheDefault) {
    // The low four bits of a WM_SYSCOMMAND wParam belong to the system, so the default masks them
    // off before comparing: SC_CLOSE | 2 still closes.
    EXPECT_EQ(SendMessageToWindow(window_, WM_SYSCOMMAND, SC_CLOSE | 2, 0), 0);
    EXPECT_FALSE(IsWindowAlive(window_));
    EXPECT_EQ(DefWindowProcA(window_, WM_NCACTIVATE, 0, 0), TRUE);
}

TEST_F(MessageCoreTest, InputWithoutFocusIsDropped) {
    SetFocus(nullptr);
    EXPECT_FALSE(QueueInputMessage(nullptr, WM_KEYDOWN, 'A', 0));
    // Focus matters only for input with no target; a named window receives its input without it.
    EXPECT_TRUE(QueueInputMessage(window_, WM_KEYDOWN, 'A', 0));
}

TEST_F(MessageCoreTest, ClassesAndWindowsNeedTheirNames) {
    WNDCLASSA again{};
    again.lpfnWndProc = TestProc;
    again.lpszClassName = "test";
    // A name already taken is an ordinary failure that returns 0, whereas a second class under a
    // new name ends the process, as the death cases show.
    EXPECT_EQ(RegisterClassA(&again), 0);  // already registered
    EXPECT_EQ(
        CreateWindowExA(0, "other", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
}

// What the show never does ends the process with a message instead of half-working.
using MessageCoreDeathTest = MessageCoreTest;

void CALLBACK TestTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

// EXPECT_DEATH runs each call in a child process, so one case cannot change the class, window or
// timer that the next one starts from. The lambdas capture nothing because they must convert to
// plain function pointers.
TEST_F(MessageCoreDeathTest, WhatTheShowNeverDoesFailsLoudly) {
    const struct {
        const char* what;
        void (*call)();
    } kCases[] = {
        {"a second window class",
         [] {
             WNDCLASSA other{};
             other.lpfnWndProc = TestProc;
             other.lpszClassName = "other";
             RegisterClassA(&other);
         }},
        {"a second window",
         [] {
             CreateWindowExA(0, "test", "again", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
         }},
        {"a second timer",
         [] {
             SetTimer(FocusWindow(), 1, 10, nullptr);
             SetTimer(FocusWindow(), 2, 10, nullptr);
         }},
        {"timer procedures", [] { SetTimer(FocusWindow(), 1, 10, TestTimerProc); }},
    };
    for (const auto& c : kCases) {
        EXPECT_DEATH(c.call(), std::string("does not support ") + c.what) << c.what;
    }
}

}  // namespace
