// Thirty minutes of show with every instrument playing often: it ends with the music, its heap
// stays flat after warm-up, and linebeat-capture, run alongside, hashes every frame the same.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "capture/frame_output.h"
#include "platform/backends/virtual/virtual_platform.h"
#include "support/run_program.h"

namespace {

constexpr std::uint32_t kShowMs = 30 * 60 * 1000;
// Frames 10, 50 and 40 ms apart in turn: one or two steps, and three or four.
const std::vector<std::uint32_t> kFrameIntervals = {10, 50, 40};
const char* const kFrameMsOption = "10,50,40";

// The note script: each of instruments 1 to 13 (4 and 11 arm nothing) plays a note every 20 to
// 400 ms on a 20 ms grid, so that many notes fall together; now and then an instrument past the
// effects (14 to 40). Notes and volumes cover their ranges. The music ends at kShowMs.
std::string SoakScript() {
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    std::uint32_t due[14] = {};
    std::string script = "# soak: every instrument, often\n";
    char line[64];
    for (std::uint32_t ms = 0; ms < kShowMs; ms += 20) {
        for (std::uint32_t instrument = 1; instrument <= 13; ++instrument) {
            if (ms < due[instrument]) {
                continue;
            }
            std::snprintf(line, sizeof line, "%u %u %u %u\n", ms, instrument, next(96), next(65));
            script += line;
            due[instrument] = ms + 20 * (1 + next(20));
        }
        if (next(50) == 0) {
            std::snprintf(line, sizeof line, "%u %u %u %u\n", ms, 14 + next(27), next(96),
                          next(65));
            script += line;
        }
    }
    script += "end " + std::to_string(kShowMs) + "\n";
    return script;
}

// The heap of the show's thread: the bytes in use in the main arena and in mapped chunks. The run
// record's lists of frames and syncs, which take an entry per frame and per note, are given their
// room before the run starts (the frame limit, past the run's end, and the script's notes), so
// any growth is the show's own.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(SoakTest, ThirtyMinutesKeepTheHeapAndTwoRunsHashAlike) {
    const std::string script = SoakScript();
    std::string dir = (std::filesystem::temp_directory_path() / "linebeat-soak-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // Whatever assertion ends the test, the folder goes.
    struct RemoveDir {
        const std::string& dir;
        ~RemoveDir() { std::filesystem::remove_all(dir); }
    } removeDir{dir};
    const std::string path = dir + "/notes.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(script.data(), 1, script.size(), file), script.size());
    ASSERT_EQ(std::fclose(file), 0);

    // The second run, in its own process, alongside this one. Its hash lines and its standard
    // error (progress lines) go to files, so that no buffer of this process grows while the heap
    // is watched.
    const std::string hashPath = std::string(dir) + "/hashes.txt";
    const std::string errPath = std::string(dir) + "/capture.err";
    ProgramRun capture;
    std::thread other;
    // ... and the other run is waited for first, while what it writes to still exists.
    struct JoinThread {
        std::thread& thread;
        ~JoinThread() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joinOther{other};
    other = std::thread([&] {
        capture = RunProgram("/bin/sh",
                             {"-c",
                              "exec \"$0\" --events \"$1\" --frame-ms " +
                                  std::string(kFrameMsOption) + " --hash > \"$2\" 2> \"$3\"",
                              LINEBEAT_CAPTURE_PATH, path, hashPath, errPath},
                             "", false, 1000);
    });

    MusicSource music;
    std::string error;
    ASSERT_TRUE(ParseEventsScript(script, path, &music, &error)) << error;
    VirtualConfig config;
    config.frameIntervals = kFrameIntervals;
    config.music = &music;
    config.frameLimit = kShowMs / 10;  // more frames than the run has: room for every frame
    // The hash lines as linebeat-capture writes them, folded into one CRC as they come.
    uLong digest = crc32(0L, Z_NULL, 0);
    std::uint64_t lines = 0;
    // The heap after a minute of show, and the most it held at any later frame sampled.
    std::size_t warmHeap = 0;
    std::size_t largestHeap = 0;
    std::uint64_t samples = 0;
    const VirtualRecord& record = VirtualRecordOfRun();
    config.onFrame = [&](const VirtualFrame& frame) {
        const std::string line = HashLine(frame.number, frame.time, CanvasCrc());
        digest = crc32(digest, reinterpret_cast<const Bytef*>(line.data()),
                       static_cast<uInt>(line.size()));
        ++lines;
        if (!record.musicStarted || frame.time - record.musicStartTime < 60000 ||
            frame.number % 500 != 0) {
            return;
        }
        const std::size_t heap = HeapInUse();
        if (warmHeap == 0) {
            warmHeap = heap;
        }
        largestHeap = std::max(largestHeap, heap);
        ++samples;
    };
    const VirtualRunResult result = RunVirtualShow(config);
    const std::string last = result.ended ? "exit " + std::to_string(result.exitCode) + "\n"
                                          : std::string("exit none\n");
    digest =
        crc32(digest, reinterpret_cast<const Bytef*>(last.data()), static_cast<uInt>(last.size()));
    ++lines;

    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 1);  // the music's end
    EXPECT_TRUE(record.misuse.empty());
    EXPECT_TRUE(record.messageBoxes.empty());
    EXPECT_GE(record.frameTimes.back() - record.musicStartTime, kShowMs - 50);
    EXPECT_GT(samples, 50u);
    EXPECT_EQ(largestHeap, warmHeap)
        << "the show's heap grew by " << largestHeap - warmHeap << " bytes after its warm-up";

    other.join();
    std::ifstream errors(errPath, std::ios::binary);
    EXPECT_EQ(capture.status, 0) << errors.rdbuf();
    std::ifstream hashes(hashPath, std::ios::binary);
    const std::string captured((std::istreambuf_iterator<char>(hashes)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), static_cast<long>(lines));
    EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>(captured.data()),
                    static_cast<uInt>(captured.size())),
              digest);
}

}  // namespace
