// The heard clock of the PulseAudio stream against made-up servers: one that counts a quantum at
// a time and stamps its answers later (PipeWire's PulseAudio service), one whose answers are
// exact but whose card drifts (PulseAudio), and the sound's gaps.
#include "platform/backends/sdl/heard_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kTrueOriginNs = 5000 * kMs;  // when frame 0 is heard, in truth
constexpr std::int64_t kDelayNs = 725000;           // what the server says its sink holds

// A server that reads a quantum at the start of each cycle and answers at reportNs with what it
// counted then: the frame after its count is heard one quantum after that count, but the answer
// tells it as heard kDelayNs after the answer. lateNs stamps the answer that much after the next
// cycle instead (its count not yet moved on).
void AddQuantumReport(HeardClock* clock, std::int64_t reportNs, std::int64_t quantumFrames,
                      std::int64_t lateNs = 0) {
    const std::int64_t quantumNs = FramesToNs(quantumFrames, kRate);
    const std::int64_t cycle = (reportNs - kTrueOriginNs) / quantumNs;
    const std::int64_t counted = cycle * quantumFrames;  // the frames read at the cycle's start
    AddHeardReport(clock, reportNs + lateNs, reportNs + lateNs + kDelayNs, counted, kRate);
}

std::int64_t OriginNs(const HeardClock& clock, std::int64_t nowNs) {
    std::int64_t origin = 0;
    EXPECT_TRUE(HeardOrigin(clock, nowNs, &origin));
    return origin;
}

TEST(HeardClockTest, SettlesOnTheQuantumServersTruthWhateverItsQuantum) {
    // The true origin of such a server: its count's frame heard a quantum after the count.
    for (const std::int64_t quantumFrames : {59, 470, 941, 1882}) {
        SCOPED_TRACE(quantumFrames);
        HeardClock clock;
        ResetHeardClock(&clock);
        std::int64_t now = kTrueOriginNs + 3000 * kMs;
        for (int i = 0; i < 150; ++i, now += 10 * kMs + 137000) {  // answers at every phase
            AddQuantumReport(&clock, now, quantumFrames, i % 40 == 7 ? 3 * kMs : 0);
        }
        const std::int64_t truth = kTrueOriginNs + FramesToNs(quantumFrames, kRate) + kDelayNs;
        const std::int64_t origin = OriginNs(clock, now);
        EXPECT_LE(origin, truth + 100000) << "the late answers were taken";
        EXPECT_GE(origin, truth - 2 * kMs) << "the early answers were taken";
    }
}

TEST(HeardClockTest, FollowsADriftingCardWithinAFractionOfAMillisecond) {
    HeardClock clock;
    ResetHeardClock(&clock);
    for (const int ppm : {-250, 250}) {
        SCOPED_TRACE(ppm);
        std::int64_t now = kTrueOriginNs;
        std::int64_t truth = 0;
        for (int i = 0; i < 500; ++i, now += 10 * kMs) {
            truth = kTrueOriginNs + (now - kTrueOriginNs) / 1000000 * ppm;
            AddHeardReport(&clock, now, truth + FramesToNs(44100 * i, kRate), 44100 * i, kRate);
        }
        EXPECT_NEAR(OriginNs(clock, now), truth, 300000);
    }
}

TEST(HeardClockTest, AGapInTheSoundIsFollowedAtOnceAndOldReportsExpire) {
    HeardClock clock;
    ResetHeardClock(&clock);
    std::int64_t now = kTrueOriginNs;
    for (int i = 0; i < 100; ++i, now += 10 * kMs) {
        AddHeardReport(&clock, now, now + 20 * kMs, 441 * i, kRate);
    }
    const std::int64_t before = OriginNs(clock, now);
    // After a gap of 30 ms, the same frames are heard 30 ms later: five answers say so.
    for (int i = 100; i < 105; ++i, now += 10 * kMs) {
        AddHeardReport(&clock, now, now + 50 * kMs, 441 * i, kRate);
    }
    EXPECT_EQ(OriginNs(clock, now), before + 30 * kMs);
    std::int64_t origin = 0;
    EXPECT_FALSE(HeardOrigin(clock, now + kHeardClockWindowNs + 10 * kMs, &origin));
    ResetHeardClock(&clock);
    EXPECT_FALSE(HeardOrigin(clock, now, &origin));
}

TEST(HeardClockTest, FramesLastExactlyForAMonthOfSound) {
    const std::int64_t month = std::int64_t{kRate} * 3600 * 24 * 30;
    EXPECT_EQ(FramesToNs(month, kRate), std::int64_t{3600} * 24 * 30 * 1000000000);
    EXPECT_EQ(FramesToNs(month + 441, kRate), std::int64_t{3600} * 24 * 30 * 1000000000 + 10 * kMs);
}

}  // namespace
