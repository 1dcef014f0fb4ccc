// The SDL backend's audio layer on SDL's dummy driver, called as the show calls it: set-up and
// release in any order, files it refuses, a module's syncs arriving in order on the layer's own
// thread, a stream's end, a stream longer than its ring played frame for frame with its block
// hook's notes, and no sync after BASS_Free returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/decoder/stream_decoder.h"
#include "audio/library/sync_rules.h"
#include "audio/mixer/realtime_audio.h"
#include "audio/mixer/realtime_audio_testing.h"
#include "audio_fixtures.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "support/recordings.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the syncs were called with, from whatever thread called them.
struct SyncCall {
    DWORD data;
    DWORD user;
    std::thread::id thread;
};

std::mutex g_callsLock;
std::vector<SyncCall> g_calls;
std::atomic<int> g_callCount{0};
std::atomic<bool> g_ended{false};

void CALLBACK RecordNote(HSYNC, DWORD, DWORD data, DWORD user) {
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_calls.push_back({data, user, std::this_thread::get_id()});
    g_callCount.fetch_add(1);
}

void CALLBACK RecordEnd(HSYNC, DWORD, DWORD, DWORD) {
    g_ended.store(true);
    g_callCount.fetch_add(1);
}

class SdlAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_calls.clear();
        g_callCount.store(0);
        g_ended.store(false);
    }
    void TearDown() override { BASS_Free(); }

    // The show's registrations: the end, then every note of instruments 0 to 31.
    static void RegisterShowSyncs(DWORD channel) {
        ASSERT_NE(BASS_ChannelSetSync(channel, BASS_SYNC_END, 0, RecordEnd, 0), 0u);
        for (DWORD i = 0; i < 32; ++i) {
            ASSERT_NE(
                BASS_ChannelSetSync(channel, BASS_SYNC_MUSICINST, i | 0xFFFF0000u, RecordNote, i),
                0u);
        }
    }

    static bool WaitForEnd(std::chrono::milliseconds limit) {
        const Clock::time_point deadline = Clock::now() + limit;
        while (!g_ended.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return g_ended.load();
    }
};

TEST_F(SdlAudioTest, FreeIsHarmlessBeforeInitAndWhenRepeated) {
    EXPECT_FALSE(BASS_Free());
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr));  // once is enough
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));  // and it opens again
    EXPECT_TRUE(BASS_Start());
    EXPECT_TRUE(BASS_Free());
}

TEST_F(SdlAudioTest, NoDeviceNoInit) {
    const ScratchDir dir("sdl-nodevice");
    const std::string song = WriteModule(ShortSong(), dir.File("song.xm"));
    setenv("SDL_AUDIODRIVER", "linebeat-no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr));
    // Nothing opens or plays without the library.
    EXPECT_EQ(BASS_MusicLoad(FALSE, song.c_str(), 0, 0, 5), 0u);
    EXPECT_FALSE(BASS_Start());
    EXPECT_FALSE(BASS_Free());
}

// What is not a stream or not a module opens as neither; the channel 0 that the show then holds
// takes no sync and does not play.
TEST_F(SdlAudioTest, RefusesWhatItCannotPlay) {
    const ScratchDir dir("sdl-refuse");
    const std::vector<std::uint8_t> song = SerializeXm(ShortSong());
    const std::string module = WriteModule(ShortSong(), dir.File("song.xm"));
    const std::string tone = WriteTone(dir.File("tone.wav"), 44100, 2, 1000);
    WriteBytes(dir.File("text"), {'n', 'o', 'p', 'e'});
    WriteBytes(dir.File("empty"), {});
    WriteBytes(dir.File("cut.xm"), {song.begin(), song.begin() + 200});
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    for (const std::string& path : {dir.File("text"), dir.File("empty"), dir.File("cut.xm"),
                                    dir.File("missing"), dir.Path().string(), module}) {
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0), 0u) << path;
    }
    for (const std::string& path : {dir.File("text"), dir.File("empty"), dir.File("cut.xm"),
                                    dir.File("missing"), dir.Path().string(), tone}) {
        EXPECT_EQ(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 5), 0u) << path;
    }
    EXPECT_EQ(BASS_ChannelSetSync(0, BASS_SYNC_END, 0, RecordEnd, 0), 0u);
    EXPECT_TRUE(BASS_Start());
    EXPECT_FALSE(BASS_MusicPlayEx(0, 0, -1, TRUE));
    EXPECT_FALSE(BASS_StreamPlay(0, FALSE, 0));
    // What the show names is read as a whole file from disk only.
    EXPECT_EQ(BASS_MusicLoad(TRUE, song.data(), 0, static_cast<DWORD>(song.size()), 5), 0u);
    EXPECT_EQ(BASS_MusicLoad(FALSE, module.c_str(), 16, 0, 5), 0u);
}

// Every note of instruments 0 to 31 reaches its sync, in the module's order, with the note and
// volume, on one thread of the layer; a note-specific sync takes only its note; the end comes
// last, once.
TEST_F(SdlAudioTest, ModuleSyncsArriveInOrderOnTheLayersThread) {
    const ScratchDir dir("sdl-module");
    const std::string path = WriteModule(ShortSong(), dir.File("song.xm"));
    const ModuleRendering reference = RenderReference(path);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    ASSERT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0), 0u);
    const HMUSIC module = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 5);
    ASSERT_NE(module, 0u);
    RegisterShowSyncs(module);
    // Instrument 4 plays notes 39 and 43; this sync waits for the second only.
    ASSERT_NE(BASS_ChannelSetSync(module, BASS_SYNC_MUSICINST, 4 | (43u << 16), RecordNote, 100),
              0u);
    EXPECT_TRUE(BASS_Start());
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(BASS_MusicPlayEx(module, 0, -1, TRUE));
    EXPECT_FALSE(BASS_MusicPlayEx(module, 0, -1, TRUE));  // it plays once
    ASSERT_TRUE(WaitForEnd(std::chrono::seconds(10)));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<std::pair<DWORD, DWORD>> expected;  // (user, data)
    for (const ModuleNoteEvent& note : reference.events) {
        const DWORD data = static_cast<DWORD>(note.note) | static_cast<DWORD>(note.volume) << 16;
        if (note.instrument <= 31) {
            expected.push_back({static_cast<DWORD>(note.instrument), data});
        }
        if (note.instrument == 4 && note.note == 43) {
            expected.push_back({100, data});
        }
    }
    std::lock_guard<std::mutex> lock(g_callsLock);
    std::vector<std::pair<DWORD, DWORD>> got;
    for (const SyncCall& call : g_calls) {
        got.push_back({call.user, call.data});
        EXPECT_EQ(call.thread, g_calls.front().thread);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(g_callCount.load(), static_cast<int>(expected.size()) + 1);
    // The end is heard after the music has played (the dummy device takes a little less
    // than real time), not before.
    EXPECT_GT(seconds, 0.9 * static_cast<double>(reference.endFrame) / kModuleSampleRate);
}

TEST_F(SdlAudioTest, StreamEndsWithItsSoundAndHasNoNotes) {
    const ScratchDir dir("sdl-stream");
    const std::string path = WriteTone(dir.File("tone.flac"), 22050, 1, 6615,
                                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16);  // 0.3 s
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    RegisterShowSyncs(stream);
    EXPECT_TRUE(BASS_Start());
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    ASSERT_TRUE(WaitForEnd(std::chrono::seconds(5)));
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - started).count(), 0.25);
    EXPECT_EQ(g_callCount.load(), 1);
}

// A device of the test's own that records what it is handed: a thread pulls 512-frame buffers at
// about twice real time until it is closed.
std::vector<std::int16_t> g_pulled;  // written by the pulling thread only while it runs
std::atomic<int> g_pulls{0};         // buffers pulled so far
std::thread g_puller;
std::atomic<bool> g_pullerStop{false};

const SdlAudioDevice kRecordingDevice = {
    [](int) { return true; },
    [] {
        g_pullerStop.store(false);
        g_puller = std::thread([] {
            std::int16_t buffer[512 * 2];
            while (!g_pullerStop.load()) {
                SdlAudioPull(buffer, 512);
                g_pulled.insert(g_pulled.end(), buffer, buffer + 512 * 2);
                g_pulls.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(5800));
            }
        });
    },
    [] {
        g_pullerStop.store(true);
        if (g_puller.joinable()) {
            g_puller.join();
        }
    },
};

// A block hook that marks every block with a note of instrument 9: the note is the block's
// number (mod 96), its volume 64, at the block's third frame.
void MarkEveryBlock(const std::int16_t*, std::size_t frames, std::int64_t firstFrame,
                    std::vector<ModuleNoteEvent>* notes) {
    if (frames == 0) {
        return;  // the call after the last block
    }
    const int block = static_cast<int>(firstFrame / static_cast<std::int64_t>(kStreamBlockFrames));
    notes->push_back({firstFrame + 2, 9, block % 96, 64, 0});
}

// A stream of several rings' length, resampled, comes out frame for frame as the decoder makes
// it, then silence; each block's hook note reaches its sync in order; the end comes last.
TEST_F(SdlAudioTest, StreamPlaysEveryFrameAndItsBlockHooksNotes) {
    const ScratchDir dir("sdl-long-stream");
    const int sourceFrames = 48000 * 3 + 123;
    const std::string path =
        WriteTone(dir.File("tone.flac"), 48000, 1, sourceFrames, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<std::int16_t> expected;
    std::string error;
    ASSERT_TRUE(DecodeStreamFile(path, &expected, &error)) << error;
    const std::size_t frames = expected.size() / 2;
    ASSERT_GT(frames, 2 * kStreamRingFrames);

    g_pulled.clear();
    SdlUseAudioDevice(&kRecordingDevice);
    SetStreamBlockHook(MarkEveryBlock);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    SetStreamBlockHook(nullptr);
    ASSERT_NE(stream, 0u);
    RegisterShowSyncs(stream);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    ASSERT_TRUE(BASS_Start());
    const bool ended = WaitForEnd(std::chrono::seconds(20));
    BASS_Free();
    SdlUseAudioDevice(nullptr);
    ASSERT_TRUE(ended);

    ASSERT_GE(g_pulled.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g_pulled.begin()));
    EXPECT_TRUE(std::all_of(g_pulled.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                            g_pulled.end(), [](std::int16_t v) { return v == 0; }));
    const std::size_t blocks = (frames + kStreamBlockFrames - 1) / kStreamBlockFrames;
    std::lock_guard<std::mutex> lock(g_callsLock);
    ASSERT_EQ(g_calls.size(), blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        EXPECT_EQ(g_calls[i].user, 9u);
        EXPECT_EQ(g_calls[i].data, (i % 96) | (64u << 16)) << i;
    }
}

// Frames that tell their place in the stream: frame i is (1 + i % 20000, 1 + i / 20000), never
// silence.
std::vector<std::int16_t> NumberedFrames(std::size_t frames) {
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<std::int16_t>(1 + i % 20000);
        pcm[2 * i + 1] = static_cast<std::int16_t>(1 + i / 20000);
    }
    return pcm;
}

// Runs of consecutive numbers in a sequence, as (first, last).
std::vector<std::pair<long long, long long>> Runs(const std::vector<long long>& numbers) {
    std::vector<std::pair<long long, long long>> runs;
    for (const long long n : numbers) {
        if (runs.empty() || n != runs.back().second + 1) {
            runs.emplace_back(n, n);
        } else {
            runs.back().second = n;
        }
    }
    return runs;
}

// Right and then Left while a stream plays: the sound goes on from each new place frame for frame
// (what the ring held is dropped), the block hook sees the blocks from there on and their notes
// reach their syncs, and the end comes once, after the stream's last frame.
TEST_F(SdlAudioTest, AStreamPlaysOnFromWhereItIsSoughtWithTheNotesFromThere) {
    const ScratchDir dir("sdl-stream-seek");
    const std::size_t frames = 44100 * 6;
    const std::string path = WritePcm(dir.File("numbered.wav"), NumberedFrames(frames),
                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    g_pulled.clear();
    g_pulls.store(0);
    SdlUseAudioDevice(&kRecordingDevice);
    SetStreamBlockHook(MarkEveryBlock);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    SetStreamBlockHook(nullptr);
    ASSERT_NE(stream, 0u);
    RegisterShowSyncs(stream);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    ASSERT_TRUE(BASS_Start());
    const auto waitForPulls = [](int pulls) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (g_pulls.load() < pulls && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    waitForPulls(86);  // about 1 s of the stream
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, 4000));
    EXPECT_GE(BASS_ChannelGetPosition(stream), 4000u);
    waitForPulls(86 + 43);  // about 0.5 s further
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, 500));
    const bool ended = WaitForEnd(std::chrono::seconds(20));
    BASS_Free();
    SdlUseAudioDevice(nullptr);
    ASSERT_TRUE(ended);

    std::vector<long long> played;
    for (std::size_t i = 0; i + 1 < g_pulled.size(); i += 2) {
        if (g_pulled[i] != 0) {
            played.push_back(g_pulled[i] - 1 + (g_pulled[i + 1] - 1) * 20000LL);
        }
    }
    const auto runs = Runs(played);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_GE(runs[0].second, 40000);
    EXPECT_EQ(runs[1].first, 176400);  // 4 s
    EXPECT_GE(runs[1].second, 176400 + 20000);
    EXPECT_EQ(runs[2].first, 22050);  // 0.5 s
    EXPECT_EQ(runs[2].second, static_cast<long long>(frames) - 1);
    // The notes of the blocks as played: each block's number from its first frame.
    std::vector<long long> blocks;
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        for (const SyncCall& call : g_calls) {
            EXPECT_EQ(call.user, 9u);
            blocks.push_back(call.data & 0xFFFF);
        }
    }
    const auto noteRuns = Runs(blocks);
    ASSERT_EQ(noteRuns.size(), 3u);
    EXPECT_EQ(noteRuns[0].first, 0);
    EXPECT_EQ(noteRuns[1].first, 176400 / 4096);  // blocks from the new place on
    EXPECT_EQ(noteRuns[2].first, 22050 / 4096);
    EXPECT_EQ(noteRuns[2].second, static_cast<long long>(frames - 1) / 4096);
}

// With --react, a stream's heard notes are queued before their sound plays (the decoder runs
// further ahead than the analysis lags) and reach their syncs: the notes the analysis of the
// whole sound gives, in order.
TEST_F(SdlAudioTest, HeardNotesOfAStreamAreQueuedBeforeTheyPlay) {
    const ScratchDir dir("sdl-react");
    // Kicks from the very start, where the decoder has the least time to get ahead.
    Recording kicks;
    for (double t = 0.002; t < 2.5; t += 0.25) {
        kicks.onsets.push_back(SecondsToFrames(t));
        MixAt(kicks, kicks.onsets.back(), KickSound());
    }
    const std::vector<std::int16_t> pcm = RecordingPcm(kicks, 3.0);
    const std::vector<ModuleNoteEvent> expected = AnalyzeWholeSound(pcm.data(), pcm.size() / 2);
    ASSERT_FALSE(expected.empty());
    const std::string path = WritePcm(dir.File("groove.flac"), pcm);
    const std::uint64_t lateBefore = StreamNotesHeardLate();
    EnableStreamReaction();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    SetStreamBlockHook(nullptr);  // the stream keeps the hook it was opened with
    ASSERT_NE(stream, 0u);
    RegisterShowSyncs(stream);
    BASS_Start();
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    ASSERT_TRUE(WaitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(StreamNotesHeardLate(), lateBefore);
    std::lock_guard<std::mutex> lock(g_callsLock);
    ASSERT_EQ(g_calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_calls[i].user, static_cast<DWORD>(expected[i].instrument));
        EXPECT_EQ(g_calls[i].data, SyncNoteData(static_cast<std::uint32_t>(expected[i].note),
                                                static_cast<std::uint32_t>(expected[i].volume)));
    }
}

// BASS_Free in the middle of a busy module: once it returns, no sync runs again.
TEST_F(SdlAudioTest, NoSyncRunsAfterFreeReturns) {
    const ScratchDir dir("sdl-free");
    const std::string path = WriteModule(BusySong(64, 250), dir.File("busy.xm"));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    const HMUSIC module = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 5);
    ASSERT_NE(module, 0u);
    RegisterShowSyncs(module);
    BASS_Start();
    ASSERT_TRUE(BASS_MusicPlayEx(module, 0, -1, TRUE));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const Clock::time_point freeing = Clock::now();
    EXPECT_TRUE(BASS_Free());
    EXPECT_LT(Clock::now() - freeing, std::chrono::milliseconds(200));
    const int atFree = g_callCount.load();
    EXPECT_GT(atFree, 3);  // notes every 60 ms were heard before
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_callCount.load(), atFree);
    EXPECT_FALSE(g_ended.load());
}

}  // namespace
