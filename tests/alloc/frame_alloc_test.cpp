// RenderFrame and PresentFrame allocate nothing over the intro and thousands of show frames with
// every effect armed, at each pixel depth; a control case shows the counter sees each allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "counting_allocator.h"
#include "display/display.h"
#include "platform/backends/virtual/virtual_platform.h"
#include "shell/shell.h"

namespace {

// Keeps the optimiser from dropping an allocation whose block is never used.
void Escape(void* block) {
    asm volatile("" : : "g"(block) : "memory");
}

struct AllocationCase {
    const char* name;
    void (*allocate)();  // allocates once and frees again
};

void PrintTo(const AllocationCase& row, std::ostream* out) {
    *out << row.name;
}

class CountingAllocatorTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(CountingAllocatorTest, CountsTheAllocation) {
    if (!AllocationCountingAvailable()) {
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";
    }
    StartCountingAllocations();
    GetParam().allocate();
    EXPECT_EQ(StopCountingAllocations(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, CountingAllocatorTest,
    ::testing::Values(AllocationCase{"New",
                                     [] {
                                         int* block = new int(7);
                                         Escape(block);
                                         delete block;
                                     }},
                      AllocationCase{"NewArray",
                                     [] {
                                         int* block = new int[64];
                                         Escape(block);
                                         delete[] block;
                                     }},
                      AllocationCase{"NewAligned",
                                     [] {
                                         struct alignas(64) Line {
                                             char bytes[64];
                                         };
                                         Line* block = new Line;
                                         Escape(block);
                                         delete block;
                                     }},
                      AllocationCase{"Malloc",
                                     [] {
                                         void* block = std::malloc(100);
                                         Escape(block);
                                         std::free(block);
                                     }},
                      AllocationCase{"Calloc",
                                     [] {
                                         void* block = std::calloc(10, 10);
                                         Escape(block);
                                         std::free(block);
                                     }},
                      AllocationCase{"Realloc",
                                     [] {
                                         void* block = std::realloc(nullptr, 100);
                                         Escape(block);
                                         std::free(block);
                                     }},
                      AllocationCase{"AlignedAlloc",
                                     [] {
                                         void* block = std::aligned_alloc(64, 128);
                                         Escape(block);
                                         std::free(block);
                                     }},
                      AllocationCase{"PosixMemalign",
                                     [] {
                                         void* block = nullptr;
                                         EXPECT_EQ(posix_memalign(&block, 64, 128), 0);
                                         Escape(block);
                                         std::free(block);
                                     }},
                      AllocationCase{"StringGrowth",
                                     [] {
                                         std::string text(40, 'x');  // past the in-place buffer
                                         Escape(text.data());
                                     }}),
    [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

// The arming schedule: effect j of kEffectOrder gets a note every kArmPeriods[j] show frames, with
// notes and volumes running over their whole ranges; several land on the same frame. Every period
// is shorter than the shortest run of an effect (28 steps), so each effect runs throughout; the
// bloom (id 7) takes a note only in the last few steps of its fade, so it gets one every 3 frames.
constexpr int kArmPeriods[kEffectCount] = {4, 5, 6, 7, 8, 9, 11, 3, 12, 13, 14};
constexpr int kShowFrames = 2500;
constexpr int kFrameMs = 10;

void ArmForFrame(int showFrame) {
    for (int j = 0; j < kEffectCount; ++j) {
        if (showFrame % kArmPeriods[j] == 0) {
            ArmEffectSlot(g_effectSlots[kEffectOrder[j]], (showFrame * 7 + j * 13) % 96,
                          (showFrame * 5 + j * 11) % 65);
        }
    }
}

bool EveryEffectActive() {
    for (const std::int32_t id : kEffectOrder) {
        if (g_effectSlots[id].active.load() == 0) {
            return false;
        }
    }
    return true;
}

struct FrameCase {
    const char* name;
    PixelKind kind;
    bool throughPresent;  // PresentFrame on the virtual display, else RenderFrame on a buffer
};

void PrintTo(const FrameCase& row, std::ostream* out) {
    *out << row.name;
}

class FrameAllocationTest : public ::testing::TestWithParam<FrameCase> {};

// The clock stands still outside the message loop, so each frame moves the phase start back by
// one timer period instead: the frame's tick is that of a 10 ms timer, through the intro's end
// (which restarts the clock) into the show.
TEST_P(FrameAllocationTest, AllocatesNothingOverIntroAndShow) {
    if (!AllocationCountingAvailable()) {
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";
    }
    const FrameCase& row = GetParam();
    VirtualConfig config;
    config.displayMode32Result = row.kind == kPixelKind32 ? DD_OK : kVirtualFailure;
    config.displayMode24Result = row.kind == kPixelKind24 ? DD_OK : kVirtualFailure;
    // Room for every frame's record, and one more, so that the limit never ends the loop.
    config.frameLimit = 1000 + kShowFrames;
    ResetVirtualPlatform(config);
    std::vector<std::uint8_t> surface;
    if (row.throughPresent) {
        ASSERT_EQ(CreateMainWindow(nullptr, 10), 0);
        ASSERT_EQ(g_pixelKind, row.kind);
    } else {
        g_backBufferPitch = 640 * (row.kind == kPixelKind32 ? 4 : row.kind == kPixelKind24 ? 3 : 2);
        surface.assign(static_cast<std::size_t>(g_backBufferPitch) * 480, 0);
    }
    ASSERT_NE(InitCanvas(g_backBufferPitch, row.kind), 0);

    std::uint64_t allocations = 0;
    int showFrame = -1;  // -1 during the intro
    int framesWithEveryEffect = 0;
    while (showFrame < kShowFrames) {
        g_startTime -= kFrameMs;
        if (showFrame >= 0) {
            ArmForFrame(showFrame);  // the audio thread's work, not counted
        }
        StartCountingAllocations();
        if (row.throughPresent) {
            PresentFrame();
        } else {
            RenderFrame(surface.data(), row.kind);
        }
        allocations += StopCountingAllocations();
        if (showFrame >= 0) {
            framesWithEveryEffect += EveryEffectActive() ? 1 : 0;
            ++showFrame;
        } else if (!g_introActive) {
            showFrame = 0;
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(framesWithEveryEffect, kShowFrames);  // the fixture keeps all eleven running
    if (row.throughPresent) {
        EXPECT_EQ(VirtualRecordOfRun().frameTimes.size(), g_frameCount);
        EXPECT_TRUE(VirtualRecordOfRun().misuse.empty());
    }
    FreeCanvas();
}

INSTANTIATE_TEST_SUITE_P(Depths, FrameAllocationTest,
                         ::testing::Values(FrameCase{"Render32", kPixelKind32, false},
                                           FrameCase{"Render24", kPixelKind24, false},
                                           FrameCase{"Render16", kPixelKind16, false},
                                           FrameCase{"Present32", kPixelKind32, true},
                                           FrameCase{"Present24", kPixelKind24, true},
                                           FrameCase{"Present16", kPixelKind16, true}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return info.param.name;
                         });

}  // namespace
