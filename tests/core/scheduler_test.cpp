// The frame clock and the scheduler: steps, the intro's end, the slot protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "compose/scheduler_testing.h"
#include "support/test_clock.h"

namespace {

// One call of a probe effect, as the scheduler made it.
struct Call {
    int id;
    // The order matches an effect's parameters after the id, so Call{7, 1, 2, 61, 41} reads as
    // slot 7, triggered, 2 steps, note 61, volume 41.
    std::int32_t trigger, steps, note, volume;
    bool operator==(const Call&) const = default;
};

// The probes take no context argument, so what they record and how they behave is file-level
// state, which SetUp puts back before each fixture test.
std::vector<Call> g_calls;
// Returned by every probe: 1 keeps the slot active for the next frame, 0 stops it until it is
// armed again.
std::int32_t g_probeResult = 1;
// Runs inside a probe, before it returns, to stand for a note that arrives while the effect is
// being drawn.
void (*g_duringCall)(int id) = nullptr;

// The effect's arguments do not say which slot is being run, so each table entry needs an instance
// of its own with the id compiled in.
template <int Id>
std::int32_t Probe(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                   std::int32_t volume) {
    // Recorded before the hook runs, so during the first call the hook already sees a g_calls size
    // of 1.
    g_calls.push_back({Id, trigger, steps, note, volume});
    if (g_duringCall != nullptr) {
        g_duringCall(Id);
    }
    return g_probeResult;
}

// Replaces every effect of the order with a probe that records its calls.
class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreForTest();
        // The effect table is shared by the whole test program; the copy lets TearDown put the
        // real effects back for tests outside this fixture.
        std::memcpy(saved_, g_effectEntries, sizeof saved_);
        g_effectEntries[1] = Probe<1>;
        g_effectEntries[2] = Probe<2>;
        g_effectEntries[3] = Probe<3>;
        g_effectEntries[5] = Probe<5>;
        g_effectEntries[6] = Probe<6>;
        g_effectEntries[7] = Probe<7>;
        g_effectEntries[8] = Probe<8>;
        g_effectEntries[9] = Probe<9>;
        g_effectEntries[10] = Probe<10>;
        g_effectEntries[12] = Probe<12>;
        g_effectEntries[13] = Probe<13>;
        g_calls.clear();
        g_probeResult = 1;
        g_duringCall = nullptr;
        g_slotReadSeam = nullptr;
        surface_.assign(640 * 480, 0);
        g_surfacePitch = 2560;
        // With the intro active, no armed slot would be run and the probes would record nothing.
        g_introActive = 0;
    }
    void TearDown() override { std::memcpy(g_effectEntries, saved_, sizeof saved_); }

    // A frame at the given clock time, drawn into the test surface.
    void FrameAt(std::uint32_t ms) {
        g_testClockMs = ms;
        RenderFrame(surface_.data(), 0);
    }

    EffectFn saved_[kEffectSlotCount];
    std::vector<std::uint32_t> surface_;
};

// The steps are the tick less the last frame's tick, plus one, at 20 ms a tick: 5 - 0 + 1 = 6,
// then 5 - 5 + 1 = 1, then 9 - 5 + 1 = 5. A frame within the same tick therefore still advances
// its effects by one step.
TEST_F(SchedulerTest, StepsCountOnePerFramePlusOnePerTick) {
    ArmEffectSlot(g_effectSlots[1], 0, 0);
    FrameAt(100);  // tick 5
    FrameAt(119);  // still tick 5
    FrameAt(180);  // tick 9
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].steps, 6);
    EXPECT_EQ(g_calls[1].steps, 1);
    EXPECT_EQ(g_calls[2].steps, 5);
    EXPECT_EQ(g_lastTick, 9);
}

TEST_F(SchedulerTest, RunsArmedEffectsInTheFixedOrderWithOneTrigger) {
    // Armed in an order unlike the expected one, so a scheduler that followed the arming order
    // would fail. Note and volume are derived from the id to show that each call got its own
    // slot's values.
    for (int id : {12, 13, 8, 7, 9, 6, 10, 3, 2, 1, 5}) {
        ArmEffectSlot(g_effectSlots[id], id, 2 * id);
    }
    FrameAt(0);
    std::vector<int> order;
    for (const Call& c : g_calls) {
        order.push_back(c.id);
        EXPECT_EQ(c.trigger, 1);
        EXPECT_EQ(c.note, c.id);
        EXPECT_EQ(c.volume, 2 * c.id);
    }
    EXPECT_EQ(order, (std::vector<int>{5, 1, 2, 3, 10, 6, 9, 7, 8, 13, 12}));
    g_calls.clear();
    // The probes returned 1, so all eleven slots are still active, but the first frame has used up
    // their triggers.
    FrameAt(20);
    ASSERT_EQ(g_calls.size(), 11u);
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.trigger, 0) << "id " << c.id;
    }
}

TEST_F(SchedulerTest, InactiveSlotIsNotRunAndKeepsItsTrigger) {
    // Sets the trigger without going through ArmEffectSlot, which would make the slot active as
    // well.
    g_effectSlots[5].trigger = 1;
    FrameAt(0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_effectSlots[5].trigger, 1);
}

TEST_F(SchedulerTest, EffectThatStopsWaitsForTheNextNote) {
    g_probeResult = 0;
    ArmEffectSlot(g_effectSlots[7], 60, 40);
    FrameAt(0);
    FrameAt(10);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_effectSlots[7].active, 0);
    ArmEffectSlot(g_effectSlots[7], 61, 41);
    FrameAt(20);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1], (Call{7, 1, 2, 61, 41}));
}

TEST_F(SchedulerTest, TwoNotesBetweenFramesGiveOneTriggerWithTheSecondNote) {
    ArmEffectSlot(g_effectSlots[2], 10, 20);
    // The trigger is a flag and not a count: the second note overwrites the first one's note and
    // volume, and the effect sees a trigger of 1.
    ArmEffectSlot(g_effectSlots[2], 11, 21);
    FrameAt(0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], (Call{2, 1, 1, 11, 21}));
}

TEST_F(SchedulerTest, SlotsWithoutAnEffectArmButDrawNothing) {
    for (int id : {0, 4, 11, 14, 20, 31}) {
        ArmEffectSlot(g_effectSlots[id], 1, 1);
    }
    FrameAt(0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_effectSlots[4].active, 1);
    // A trigger still at 1 shows that the frame passed the slot by without consuming it.
    EXPECT_EQ(g_effectSlots[4].trigger, 1);
}

TEST_F(SchedulerTest, NoteArrivingDuringItsEffectTriggersTheNextFrame) {
    // The effect stops, but a note of its instrument arrives while it is being called: the note
    // must not be wiped out by the call's result.
    g_probeResult = 0;
    g_duringCall = [](int id) {
        // Arms only during the first call; otherwise the effect would be re-armed in every frame
        // and never stop.
        if (g_calls.size() == 1) {
            ArmEffectSlot(g_effectSlots[id], 72, 33);
        }
    };
    ArmEffectSlot(g_effectSlots[10], 70, 30);
    FrameAt(0);
    EXPECT_EQ(g_effectSlots[10].active, 1);
    EXPECT_EQ(g_effectSlots[10].trigger, 1);
    FrameAt(20);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1], (Call{10, 1, 2, 72, 33}));
    FrameAt(40);
    EXPECT_EQ(g_calls.size(), 2u) << "the re-armed effect stops again when it returns 0";
}

TEST_F(SchedulerTest, NoteArrivingWhileTheSlotIsReadTriggersOnce) {
    // A note lands after the scheduler has taken the slot's arming count and before it reads the
    // trigger: the frame sees it, and the next frame must not see it a second time.
    static int reads;
    // A static keeps its value when the test is repeated in one process, so it is set back here.
    reads = 0;
    g_slotReadSeam = [](EffectSlot& slot) {
        if (reads++ == 0) {
            ArmEffectSlot(slot, 72, 33);
        }
    };
    g_probeResult = 0;
    ArmEffectSlot(g_effectSlots[9], 70, 30);
    FrameAt(0);
    g_slotReadSeam = nullptr;
    ASSERT_EQ(g_calls.size(), 1u);
    // The call carries the late note, 72 and 33, although the slot was armed with 70 and 30 when
    // the frame began.
    EXPECT_EQ(g_calls[0], (Call{9, 1, 1, 72, 33}));
    EXPECT_EQ(g_effectSlots[9].active, 0);
    EXPECT_EQ(g_effectSlots[9].trigger, 0);
    FrameAt(20);
    EXPECT_EQ(g_calls.size(), 1u) << "one note triggered its effect twice";
}

TEST_F(SchedulerTest, IntroEndingFrameRunsTheShowWithTheIntroTick) {
    g_introActive = 1;
    ArmEffectSlot(g_effectSlots[5], 0, 0);
    FrameAt(5000);  // tick 250: the intro goes on, no effect runs
    EXPECT_EQ(g_introActive, 1);
    EXPECT_TRUE(g_calls.empty());
    FrameAt(5020);  // tick 251: the intro ends and the clock restarts
    EXPECT_EQ(g_introActive, 0);
    EXPECT_EQ(g_startTime, 5020u);
    ASSERT_EQ(g_calls.size(), 1u);
    // The intro's frames left the last tick at 0, so the first show frame gets 251 - 0 + 1 = 252
    // steps.
    EXPECT_EQ(g_calls[0].steps, 252);
    EXPECT_EQ(g_lastTick, 251);
    FrameAt(5030);  // the restarted clock's tick 0 against the intro's last tick
    ASSERT_EQ(g_calls.size(), 2u);
    // 10 ms after the restart is tick 0, and 0 - 251 + 1 = -250: effects can be handed a negative
    // step count and must cope with it. The next frame, at tick 1, is back to 1 - 0 + 1 = 2.
    EXPECT_EQ(g_calls[1].steps, -250);
    FrameAt(5040);
    EXPECT_EQ(g_calls[2].steps, 2);
}

TEST_F(SchedulerTest, IntroLeavesSlotsAlone) {
    g_introActive = 1;
    ArmEffectSlot(g_effectSlots[1], 0, 0);
    FrameAt(100);
    EXPECT_TRUE(g_calls.empty());
    // The last tick stays at 0 although the frame was at tick 5, which is why the intro's whole
    // length reaches the first show frame as steps.
    EXPECT_EQ(g_lastTick, 0);
    EXPECT_EQ(g_effectSlots[1].trigger, 1);
}

TEST_F(SchedulerTest, WrappingMillisecondCounterGivesTheElapsedTicks) {
    ArmEffectSlot(g_effectSlots[1], 0, 0);
    // The start lies 16 ms before the counter wraps and the frame 56 ms after it. Unsigned
    // subtraction gives 72, and 72 / 20 is tick 3; a comparison of the raw times would take the
    // frame to be before the start.
    g_startTime = 0xFFFFFFF0u;
    FrameAt(0x00000038u);  // 72 ms after the start, across the wrap: tick 3
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_lastTick, 3);
    EXPECT_EQ(g_calls[0].steps, 4);
}

TEST_F(SchedulerTest, FirstTwoFramesClearTheWholeSurfaceThenOnlyTheCanvas) {
    constexpr int kStride = 768;
    std::vector<std::uint32_t> wide(kStride * 480);
    g_surfacePitch = kStride * 4;
    // InitCanvas is not called here, so the stride in pixels has to be set by hand to agree with
    // the pitch in bytes, 768 * 4 = 3072.
    g_canvas.stride = kStride;
    for (int frame = 1; frame <= 3; ++frame) {
        std::fill(wide.begin(), wide.end(), 0xABCDEFu);
        g_testClockMs = 20u * frame;
        RenderFrame(wide.data(), 0);
        const bool whole = frame <= 2;
        // Column 700 lies in the padding right of the 640 drawn columns, and column 639 is the
        // last drawn one. No slot is armed, so only the clearing can have changed these pixels.
        EXPECT_EQ(wide[10 * kStride + 700], whole ? 0u : 0xABCDEFu) << "frame " << frame;
        EXPECT_EQ(wide[10 * kStride + 639], 0u) << "frame " << frame;
        EXPECT_EQ(wide[479 * kStride + 767], whole ? 0u : 0xABCDEFu) << "frame " << frame;
    }
    EXPECT_EQ(g_frameCount, 3u);
}

TEST_F(SchedulerTest, ConvertingKindsDrawIntoTheWorkBuffer) {
    std::vector<std::uint32_t> work(640 * 480, 0x123456u);
    g_workBuffer = work.data();
    g_canvas.stride = 640;
    g_surfacePitch = 1280;
    std::vector<std::uint8_t> surface(1280 * 480, 0xEE);
    g_testClockMs = 0;
    RenderFrame(surface.data(), 2);
    EXPECT_EQ(g_canvas.pixels, work.data());
    EXPECT_EQ(work[0], 0u) << "the show frame clears the work buffer";
    EXPECT_EQ(surface[0], 0u);
    // The buffer belongs to the local vector, so the global must not go on pointing at it after
    // the test.
    g_workBuffer = nullptr;
}

TEST(InitCanvas, StrideFollowsThePitchOnlyIn32BitMode) {
    struct Case {
        std::int32_t pitch, kind, stride;
    };
    // In kind 0 the stride is the pitch over 4, so 3072 gives 768. The other kinds draw into the
    // work buffer, whose rows are 640 pixels whatever the surface's pitch, as the padded 4000 and
    // 2048 show.
    for (const Case c : {Case{2560, 0, 640}, Case{3072, 0, 768}, Case{1920, 1, 640},
                         Case{4000, 1, 640}, Case{1280, 2, 640}, Case{2048, 2, 640}}) {
        ResetCoreForTest();
        EXPECT_EQ(InitCanvas(c.pitch, c.kind), 1);
        EXPECT_EQ(g_canvas.stride, c.stride) << "pitch " << c.pitch << " kind " << c.kind;
        EXPECT_EQ(g_surfacePitch, c.pitch);
        ASSERT_NE(g_workBuffer, nullptr);
        // Reading the last pixel checks both that the buffer spans 640 x 480 and that it starts
        // out black.
        EXPECT_EQ(g_workBuffer[640 * 480 - 1], 0u);
        FreeCanvas();
        EXPECT_EQ(g_workBuffer, nullptr);
    }
}

TEST(InitCanvas, StartsTheClockAndDisarmsEverySlotButKeepsNotes) {
    ResetCoreForTest();
    for (EffectSlot& slot : g_effectSlots) {
        ArmEffectSlot(slot, 5, 6);
    }
    g_testClockMs = 1234;
    ASSERT_EQ(InitCanvas(2560, 0), 1);
    EXPECT_EQ(g_startTime, 1234u);
    for (const EffectSlot& slot : g_effectSlots) {
        EXPECT_EQ(slot.trigger, 0);
        EXPECT_EQ(slot.active, 0);
        EXPECT_EQ(slot.note, 5);
        EXPECT_EQ(slot.volume, 6);
    }
    FreeCanvas();
}

TEST(ClearCanvas, ClearsOnlyTheDrawnColumnsOfAWideRow) {
    ResetCoreForTest(768);
    std::fill(g_canvas.pixels, g_canvas.pixels + 768 * 480, 7u);
    ClearCanvas();
    EXPECT_EQ(g_canvas.pixels[0], 0u);
    EXPECT_EQ(g_canvas.pixels[479 * 768 + 639], 0u);
    // The first column past the drawn area in the last row: clearing by stride instead of by width
    // would wipe it.
    EXPECT_EQ(g_canvas.pixels[479 * 768 + 640], 7u);
    EXPECT_EQ(g_canvas.pixels[767], 7u);
}

}  // namespace
