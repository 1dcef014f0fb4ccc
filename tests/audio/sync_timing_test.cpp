// How close to the audible note the SDL audio layer calls its syncs. A module of known note times
// plays into a null device of the test's own, with the clock of a sound card: it plays exactly
// 44,100 frames a second, takes each buffer while the one before plays (so a buffer is heard one
// buffer after it is due to be taken), and like a real device's callbacks its pulls come up to
// 1.5 ms late. Every note's sync must run within 5 ms of the moment its first frame is heard.
// Run alone (RUN_SERIAL), as other tests' load would blur what it measures.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "platform/backends/sdl/sdl_backend.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kLateNs = 1500000;  // the latest a pull comes after its time
constexpr double kTargetMs = 5.0;

std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void SleepUntilNs(std::int64_t when) {
    const timespec due = {static_cast<time_t>(when / kNanosPerSecond),
                          static_cast<long>(when % kNanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
    }
}

// The null device.
int g_bufferFrames = 0;
std::int64_t g_deviceStartNs = 0;  // when its first buffer is due to be taken
std::atomic<bool> g_deviceStop{false};
std::thread g_deviceThread;
// How much later than it meant to each pull came: this machine's scheduling, which a sound card
// does not have; the time of the sound heard from that pull is moved by as much.
std::vector<std::int64_t> g_pullOverrunNs;

// When frame `frame` of the device's output is heard.
std::int64_t HeardNs(std::int64_t frame) {
    const std::size_t pull = static_cast<std::size_t>(frame / g_bufferFrames);
    const std::int64_t overrun = pull < g_pullOverrunNs.size() ? g_pullOverrunNs[pull] : 0;
    return g_deviceStartNs + (frame + g_bufferFrames) * kNanosPerSecond / kModuleSampleRate +
           overrun;
}

bool OpenNullDevice(int bufferFrames) {
    g_bufferFrames = bufferFrames;
    return true;
}

void StartNullDevice() {
    g_deviceStop.store(false);
    g_pullOverrunNs.clear();
    g_pullOverrunNs.reserve(100000);
    g_deviceStartNs = NowNs() + 20000000;
    g_deviceThread = std::thread([] {
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(g_bufferFrames) * 2);
        std::uint32_t random = 12345;
        for (std::int64_t pull = 0; !g_deviceStop.load(); ++pull) {
            random = random * 214013 + 2531011;
            const std::int64_t late = static_cast<std::int64_t>(random >> 16) * kLateNs / 0xFFFF;
            const std::int64_t meant = g_deviceStartNs +
                                       pull * g_bufferFrames * kNanosPerSecond / kModuleSampleRate +
                                       late;
            SleepUntilNs(meant);
            g_pullOverrunNs.push_back(NowNs() - meant);
            SdlAudioPull(buffer.data(), g_bufferFrames);
        }
    });
}

void CloseNullDevice() {
    g_deviceStop.store(true);
    g_deviceThread.join();
}

const SdlAudioDevice kNullDevice = {OpenNullDevice, StartNullDevice, CloseNullDevice};

struct Heard {
    DWORD user;
    DWORD data;
    std::int64_t atNs;
};
std::mutex g_heardLock;
std::vector<Heard> g_heard;
std::atomic<bool> g_ended{false};
std::int64_t g_endNs = 0;

void CALLBACK OnNote(HSYNC, DWORD, DWORD data, DWORD user) {
    const std::int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(g_heardLock);
    g_heard.push_back({user, data, now});
}

void CALLBACK OnEnd(HSYNC, DWORD, DWORD, DWORD) {
    g_endNs = NowNs();
    g_ended.store(true);
}

// How far from its sound each note's sync ran in one play of the module, and the end's.
struct Measurement {
    std::vector<double> notesMs;  // sync time minus heard time, per note
    double endMs = 0;
    double worstMs = 0;
    double meanMs = 0;
    double machineLateMs = 0;  // the worst wake-up of the probe during the play
};

// A probe of the machine itself: a thread that wakes at deadlines 1 ms apart, as the sync thread
// does, and notes how late it wakes. When the machine is busy with other work its wake-ups come
// late too, and a late sync then says nothing about the audio layer.
class WakeUpProbe {
  public:
    WakeUpProbe()
        : thread_([this] {
              std::int64_t due = NowNs();
              while (!stop_.load()) {
                  due += 1000000;
                  SleepUntilNs(due);
                  const std::int64_t late = NowNs() - due;
                  worstNs_.store(std::max(worstNs_.load(), late));
                  due = std::max(due, NowNs());
              }
          }) {}
    ~WakeUpProbe() {
        stop_.store(true);
        thread_.join();
    }
    double WorstMs() const { return static_cast<double>(worstNs_.load()) / 1e6; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> worstNs_{0};
    std::thread thread_;
};

void PlayAndMeasure(const std::string& path, const ModuleRendering& reference,
                    Measurement* measurement) {
    g_heard.clear();
    g_ended.store(false);
    WakeUpProbe probe;
    SdlUseAudioDevice(&kNullDevice);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HMUSIC module = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 5);
    ASSERT_NE(module, 0u);
    BASS_ChannelSetSync(module, BASS_SYNC_END, 0, OnEnd, 0);
    for (DWORD i = 0; i < 32; ++i) {
        BASS_ChannelSetSync(module, BASS_SYNC_MUSICINST, i | 0xFFFF0000u, OnNote, i);
    }
    // Playing before the device starts puts the music's first frame in the device's first.
    ASSERT_TRUE(BASS_MusicPlayEx(module, 0, -1, TRUE));
    ASSERT_TRUE(BASS_Start());
    const std::int64_t deadline = NowNs() + 10 * kNanosPerSecond;
    while (!g_ended.load() && NowNs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    BASS_Free();
    SdlUseAudioDevice(nullptr);
    measurement->machineLateMs = probe.WorstMs();
    ASSERT_TRUE(g_ended.load());

    std::lock_guard<std::mutex> lock(g_heardLock);
    ASSERT_EQ(g_heard.size(), reference.events.size());
    double sumMs = 0;
    for (std::size_t i = 0; i < g_heard.size(); ++i) {
        const ModuleNoteEvent& note = reference.events[i];
        ASSERT_EQ(g_heard[i].user, static_cast<DWORD>(note.instrument)) << "note " << i;
        const double offMs = static_cast<double>(g_heard[i].atNs - HeardNs(note.frame)) / 1e6;
        measurement->notesMs.push_back(offMs);
        measurement->worstMs = std::max(measurement->worstMs, std::abs(offMs));
        sumMs += std::abs(offMs);
    }
    measurement->meanMs = sumMs / static_cast<double>(g_heard.size());
    measurement->endMs = static_cast<double>(g_endNs - HeardNs(reference.endFrame)) / 1e6;
}

// The machine the test runs on may be busy with other work (the probe then wakes late as well):
// such a play is played again, up to three times; when every play was spoiled so, the bound
// cannot be measured here and the test is skipped. A miss while the machine kept time fails.
TEST(SyncTimingTest, EachNoteSyncComesWithin5MsOfItsSound) {
    const ScratchDir dir("sync-timing");
    // 150 BPM: ticks of 735 frames, which fall anywhere in the 512-frame buffers.
    const std::string path = WriteModule(BusySong(32, 150), dir.File("busy.xm"));
    const ModuleRendering reference = RenderReference(path);
    ASSERT_GT(reference.events.size(), 30u);
    constexpr double kBusyMachineMs = 2.0;  // probe wake-ups this late spoil a play

    Measurement measurement;
    for (int play = 1; play <= 3; ++play) {
        measurement = Measurement{};
        PlayAndMeasure(path, reference, &measurement);
        if (HasFatalFailure()) {
            return;
        }
        std::printf(
            "play %d: sync after the sound: worst %.2f ms, mean %.2f ms over %zu notes; "
            "end %.2f ms; the machine's own wake-ups up to %.2f ms late\n",
            play, measurement.worstMs, measurement.meanMs, measurement.notesMs.size(),
            measurement.endMs, measurement.machineLateMs);
        const bool met =
            measurement.worstMs <= kTargetMs && std::abs(measurement.endMs) <= kTargetMs;
        if (met || measurement.machineLateMs <= kBusyMachineMs) {
            break;
        }
        if (play == 3) {
            GTEST_SKIP() << "the machine was too busy to keep time in every play (its own "
                            "wake-ups up to "
                         << measurement.machineLateMs << " ms late)";
        }
    }
    for (std::size_t i = 0; i < measurement.notesMs.size(); ++i) {
        EXPECT_LE(std::abs(measurement.notesMs[i]), kTargetMs)
            << "note " << i << " at frame " << reference.events[i].frame;
    }
    EXPECT_LE(std::abs(measurement.endMs), kTargetMs);
    RecordProperty("worst_ms", std::to_string(measurement.worstMs));
    RecordProperty("mean_ms", std::to_string(measurement.meanMs));
}

}  // namespace
