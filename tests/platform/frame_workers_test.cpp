// The capture's frame workers: hashes and PNGs made on several threads come back in frame order
// and equal those of one thread, and a failed write stops the work.
#include "capture/frame_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compose/canvas.h"

namespace {

constexpr std::uint32_t kFrames = 40;

// A different picture each frame: a few lit rows and a diagonal, the rest black, as the show's
// frames mostly are.
void DrawFrame(std::uint32_t number, std::vector<std::uint32_t>* pixels) {
    std::fill(pixels->begin(), pixels->end(), 0u);
    for (std::uint32_t x = 0; x < 640; ++x) {
        (*pixels)[((number * 7) % 480) * 640 + x] = 0x00FF0000u + number;
        (*pixels)[((x + number) % 480) * 640 + x] = 0x0000FF00u | x;
    }
}

// Frame buffers kept as the virtual display keeps them: each frame is drawn in a buffer that no
// queued frame holds, and a buffer handed back is overwritten at once, so that a worker that read
// a frame after handing it back, or without keeping it, would hash and compress other pixels.
struct BufferPool {
    std::vector<std::vector<std::uint32_t>> buffers;
    std::vector<bool> held;
    std::uint32_t keeps = 0;
    std::uint32_t wrongHandOffs = 0;  // a keep of a held buffer, a release of a free one
};
BufferPool g_pool;

std::size_t PoolIndexOf(const std::uint8_t* surface) {
    for (std::size_t i = 0; i < g_pool.buffers.size(); ++i) {
        if (reinterpret_cast<const std::uint8_t*>(g_pool.buffers[i].data()) == surface) {
            return i;
        }
    }
    ADD_FAILURE() << "a surface that is not the pool's";
    return 0;
}

void KeepBuffer(const VirtualFrame& frame) {
    const std::size_t i = PoolIndexOf(frame.surface);
    g_pool.wrongHandOffs += g_pool.held[i] ? 1 : 0;
    g_pool.held[i] = true;
    ++g_pool.keeps;
}

void ReleaseBuffer(const std::uint8_t* surface) {
    const std::size_t i = PoolIndexOf(surface);
    g_pool.wrongHandOffs += g_pool.held[i] ? 0 : 1;
    g_pool.held[i] = false;
    std::fill(g_pool.buffers[i].begin(), g_pool.buffers[i].end(), 0xFFFFFFFFu);
}

// The first buffer no queued frame holds, made when there is none.
std::vector<std::uint32_t>& FreeBuffer() {
    for (std::size_t i = 0; i < g_pool.buffers.size(); ++i) {
        if (!g_pool.held[i]) {
            return g_pool.buffers[i];
        }
    }
    g_pool.buffers.emplace_back(640 * 480);
    g_pool.held.push_back(false);
    return g_pool.buffers.back();
}

// Runs kFrames frames through the workers with jobs threads; the results in the order retired.
// failAt: the frame whose retire fails (0: none). keep: the frames' buffers are kept, not copied.
std::vector<FrameResult> RunFrames(std::uint32_t jobs, std::uint32_t failAt = 0,
                                   bool* queueRefused = nullptr, bool* finished = nullptr,
                                   bool keep = false) {
    g_pool = BufferPool{};
    g_canvas.stride = 640;
    std::vector<FrameResult> retired;
    StartFrameWorkers(
        jobs, LayoutFrame(640, 480),
        [&](const FrameResult& result) {
            retired.push_back(result);
            return result.number != failAt;
        },
        keep ? FrameKeeper{KeepBuffer, ReleaseBuffer} : FrameKeeper{});
    bool refused = false;
    for (std::uint32_t number = 1; number <= kFrames && !refused; ++number) {
        std::vector<std::uint32_t>& pixels = FreeBuffer();
        g_canvas.pixels = pixels.data();
        DrawFrame(number, &pixels);
        const VirtualFrame frame{number, number * 10,
                                 reinterpret_cast<std::uint8_t*>(pixels.data()), 640 * 4, 0};
        refused = !QueueFrame(frame, true, number % 3 != 0);
    }
    const bool done = FinishFrames();
    StopFrameWorkers();
    if (queueRefused != nullptr) {
        *queueRefused = refused;
    }
    if (finished != nullptr) {
        *finished = done;
    }
    return retired;
}

TEST(FrameWorkersTest, ResultsComeInFrameOrderAndEqualOneThreads) {
    const std::vector<FrameResult> one = RunFrames(1);
    ASSERT_EQ(one.size(), kFrames);
    for (const std::uint32_t jobs : {2u, 3u, 8u}) {
        const std::vector<FrameResult> many = RunFrames(jobs);
        ASSERT_EQ(many.size(), kFrames) << jobs << " jobs";
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(many[i].number, i + 1) << jobs << " jobs";
            EXPECT_EQ(many[i].time, one[i].time);
            EXPECT_TRUE(many[i].hashed);
            EXPECT_EQ(many[i].crc, one[i].crc) << "frame " << i + 1 << ", " << jobs << " jobs";
            EXPECT_EQ(many[i].encoded, one[i].encoded);
            EXPECT_TRUE(many[i].png == one[i].png) << "frame " << i + 1 << ", " << jobs << " jobs";
        }
    }
    // The CRC of a frame is that of its pixels.
    std::vector<std::uint32_t> pixels(640 * 480);
    DrawFrame(1, &pixels);
    EXPECT_EQ(one[0].crc, CanvasCrcOf(pixels.data(), 640));
}

// Kept frames are read where they were drawn, each kept once and handed back once it is retired.
TEST(FrameWorkersTest, KeptFramesAreReadInPlaceAndHandedBack) {
    const std::vector<FrameResult> one = RunFrames(1);
    ASSERT_EQ(one.size(), kFrames);
    for (const std::uint32_t jobs : {2u, 3u, 8u}) {
        const std::vector<FrameResult> many = RunFrames(jobs, 0, nullptr, nullptr, true);
        ASSERT_EQ(many.size(), kFrames) << jobs << " jobs";
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(many[i].crc, one[i].crc) << "frame " << i + 1 << ", " << jobs << " jobs";
            EXPECT_TRUE(many[i].png == one[i].png) << "frame " << i + 1 << ", " << jobs << " jobs";
        }
        EXPECT_EQ(g_pool.keeps, kFrames) << jobs << " jobs";
        EXPECT_EQ(g_pool.wrongHandOffs, 0u) << jobs << " jobs";
        EXPECT_EQ(std::count(g_pool.held.begin(), g_pool.held.end(), true), 0) << jobs << " jobs";
        EXPECT_GT(g_pool.buffers.size(), 2u) << jobs << " jobs: frames are held while drawing on";
    }
}

TEST(FrameWorkersTest, AFailedRetireStopsTheWork) {
    for (const std::uint32_t jobs : {1u, 4u}) {
        bool refused = false;
        bool finished = true;
        const std::vector<FrameResult> retired = RunFrames(jobs, 10, &refused, &finished);
        ASSERT_FALSE(retired.empty());
        EXPECT_EQ(retired.back().number, 10u) << jobs << " jobs: nothing is retired after it";
        EXPECT_TRUE(refused) << jobs << " jobs";
        EXPECT_FALSE(finished) << jobs << " jobs";
    }
}

}  // namespace
