// The capture's frame workers: hashes and PNGs made on several threads come back in frame order
// and equal those of one thread, and a failed write stops the work.
#include "capture/frame_workers.h"

#include <gtest/gtest.h>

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

// Runs kFrames frames through the workers with jobs threads; the results in the order retired.
// failAt: the frame whose retire fails (0: none).
std::vector<FrameResult> RunFrames(std::uint32_t jobs, std::uint32_t failAt = 0,
                                   bool* queueRefused = nullptr, bool* finished = nullptr) {
    std::vector<std::uint32_t> pixels(640 * 480);
    g_canvas.pixels = pixels.data();
    g_canvas.stride = 640;
    std::vector<FrameResult> retired;
    StartFrameWorkers(jobs, LayoutFrame(640, 480), [&](const FrameResult& result) {
        retired.push_back(result);
        return result.number != failAt;
    });
    bool refused = false;
    for (std::uint32_t number = 1; number <= kFrames && !refused; ++number) {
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
