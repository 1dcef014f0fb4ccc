// Music files on the virtual backend: modules rendered by the player and streams read with
// libsndfile, opened through the show's own audio calls, their notes and end firing the syncs at
// their exact virtual times and arming the effect slots; files that are no music leave the show
// silent; and the stream reader's conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "audio/decoder/stream_decoder.h"
#include "audio/library/sync_rules.h"
#include "audio_fixtures.h"
#include "compose/scheduler.h"
#include "platform/backends/virtual/virtual_platform.h"
#include "shell/shell.h"
#include "virtual_fixtures.h"

namespace {

bool Called(const std::string& call) {
    const std::vector<std::string>& calls = VirtualRecordOfRun().calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The first timer message at or after the exact time of a sample position, in music time: the
// messages come every interval ms from the music's start, which is itself a message time.
DWORD FirstMessageAfter(std::int64_t frame, DWORD interval) {
    const std::int64_t step = std::int64_t{interval} * kModuleSampleRate;
    return static_cast<DWORD>((frame * 1000 + step - 1) / step * interval);
}

DWORD MillisecondsUp(std::int64_t frame) {
    return static_cast<DWORD>((frame * 1000 + kModuleSampleRate - 1) / kModuleSampleRate);
}

struct TimingCase {
    int bpm;
    DWORD frameMs;
};

// How a case shows in the test's name and messages.
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.bpm << " BPM, frames " << c.frameMs << " ms apart";
}

class VirtualModuleTest : public ::testing::TestWithParam<TimingCase> {};

// Each note of instruments 0 to 31 fires its sync at the first message at or after the moment it
// starts to sound; instrument 33 fires none; the end ends the show.
TEST_P(VirtualModuleTest, NotesFireTheirSyncsWhenTheySound) {
    const ScratchDir dir("virtual-notes");
    const std::string path = WriteModule(ShortSong(GetParam().bpm), dir.File("song.xm"));
    const ModuleRendering reference = RenderReference(path);
    ASSERT_GT(reference.endFrame, 0);

    VirtualConfig config;
    config.frameIntervals = {GetParam().frameMs};
    MusicSource music;
    config.music = LoadedMusic(path, &music);
    const VirtualRunResult result = RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, kExitMusicEnded);
    EXPECT_TRUE(Called("BASS_StreamCreateFile(0, vomak.xm, 0, 0, 0) -> 0"));
    EXPECT_TRUE(Called("BASS_MusicLoad(0, vomak.xm, 0, 0, 5)"));
    ASSERT_TRUE(record.musicStarted);
    const DWORD start = record.musicStartTime;

    std::vector<VirtualSync> expected;
    for (const ModuleNoteEvent& note : reference.events) {
        if (note.instrument > 31) {
            continue;
        }
        const DWORD data = static_cast<DWORD>(note.note) | static_cast<DWORD>(note.volume) << 16;
        expected.push_back({start + FirstMessageAfter(note.frame, GetParam().frameMs),
                            BASS_SYNC_MUSICINST, data, static_cast<DWORD>(note.instrument),
                            MillisecondsUp(note.frame), static_cast<DWORD>(note.instrument)});
    }
    expected.push_back({start + FirstMessageAfter(reference.endFrame, GetParam().frameMs),
                        BASS_SYNC_END, 0, 0, MillisecondsUp(reference.endFrame), 0});
    ASSERT_EQ(record.syncs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const VirtualSync& got = record.syncs[i];
        const VirtualSync& want = expected[i];
        EXPECT_EQ(got.time, want.time) << "sync " << i;
        EXPECT_EQ(got.type, want.type) << "sync " << i;
        EXPECT_EQ(got.data, want.data) << "sync " << i;
        EXPECT_EQ(got.user, want.user) << "sync " << i;
        EXPECT_EQ(got.musicTime, want.musicTime) << "sync " << i;
        EXPECT_EQ(got.instrument, want.instrument) << "sync " << i;
    }
    // The show ends at the message that sees the end: it is retrieved and not drawn.
    ASSERT_FALSE(record.frameTimes.empty());
    EXPECT_EQ(record.frameTimes.back(), expected.back().time - GetParam().frameMs);

    // Slots without an effect keep what OnInstrument wrote last; 33 is never armed.
    const ModuleNoteEvent* lastOf4 = nullptr;
    for (const ModuleNoteEvent& note : reference.events) {
        if (note.instrument == 4) {
            lastOf4 = &note;
        }
    }
    ASSERT_NE(lastOf4, nullptr);
    EXPECT_EQ(g_effectSlots[4].trigger.load(), 1);
    EXPECT_EQ(g_effectSlots[4].note.load(), lastOf4->note);
    EXPECT_EQ(g_effectSlots[4].volume.load(), lastOf4->volume);
    EXPECT_EQ(g_effectSlots[33].active.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tempi, VirtualModuleTest,
                         ::testing::Values(TimingCase{125, 10}, TimingCase{126, 1},
                                           TimingCase{126, 7}));

// At 125 BPM a tick is 882 frames, 20 ms: instrument 7's note, delayed a tick on row 2, starts
// at tick 13, 260 ms into the music, and the bloom takes it in the frame of that time.
TEST(VirtualMusicTest, DelayedNoteReachesItsEffectAtItsTime) {
    const ScratchDir dir("virtual-slot");
    VirtualConfig config;
    config.frameIntervals = {10};
    MusicSource music;
    config.music = LoadedMusic(WriteModule(ShortSong(), dir.File("song.xm")), &music);
    std::vector<std::int32_t> notesSeen;  // slot 7's note after each frame of the first 400 ms
    config.onFrame = [&](const VirtualFrame& frame) {
        const VirtualRecord& record = VirtualRecordOfRun();
        if (record.musicStarted && frame.time < record.musicStartTime + 400) {
            notesSeen.push_back(g_effectSlots[7].note.load());
        }
    };
    RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    const auto sync = std::find_if(record.syncs.begin(), record.syncs.end(),
                                   [](const VirtualSync& s) { return s.user == 7; });
    ASSERT_NE(sync, record.syncs.end());
    EXPECT_EQ(sync->musicTime, 260u);
    EXPECT_EQ(sync->time, record.musicStartTime + 260);
    // Frames at music time 10, 20, ...: the 26th is the first to find the note (52, C-0 = 0).
    ASSERT_EQ(notesSeen.size(), 39u);
    EXPECT_EQ(notesSeen[24], 0);
    EXPECT_EQ(notesSeen[25], 51);
    EXPECT_EQ(g_effectSlots[7].trigger.load(), 0);  // taken by the effect
}

struct StreamCase {
    int rate;
    int channels;
    int frames;
    DWORD endMs;  // music time of the end
};

// How a case shows in the test's name and messages.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames";
}

class VirtualStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VirtualStreamTest, StreamHasNoNotesAndEndsWithItsSound) {
    const ScratchDir dir("virtual-stream");
    VirtualConfig config;
    config.frameIntervals = {1};
    MusicSource music;
    config.music = LoadedMusic(
        WriteTone(dir.File("tone.wav"), GetParam().rate, GetParam().channels, GetParam().frames),
        &music);
    const VirtualRunResult result = RunVirtualShow(config);
    const VirtualRecord& record = VirtualRecordOfRun();
    EXPECT_EQ(result.exitCode, kExitMusicEnded);
    EXPECT_TRUE(Called("BASS_StreamCreateFile(0, vomak.xm, 0, 0, 0)"));
    EXPECT_TRUE(Called("BASS_StreamPlay(0x10001, 0, 0)"));
    ASSERT_EQ(record.syncs.size(), 1u);
    EXPECT_EQ(record.syncs[0].type, BASS_SYNC_END);
    EXPECT_NEAR(record.syncs[0].musicTime, GetParam().endMs, 1);
    EXPECT_EQ(record.syncs[0].time, record.musicStartTime + record.syncs[0].musicTime);
}

INSTANTIATE_TEST_SUITE_P(Rates, VirtualStreamTest,
                         ::testing::Values(StreamCase{44100, 2, 11025, 250},
                                           StreamCase{22050, 1, 11025, 500},
                                           StreamCase{48000, 2, 4800, 100}));

// Whatever the file holds, when it is neither a stream nor a module the show runs silent and
// Escape ends it.
TEST(VirtualMusicTest, FilesThatAreNoMusicLeaveTheShowSilent) {
    const ScratchDir dir("virtual-bad");
    const std::vector<std::uint8_t> song = SerializeXm(ShortSong());
    WriteBytes(dir.File("text.xm"), {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c', '\n'});
    WriteBytes(dir.File("empty.xm"), {});
    WriteBytes(dir.File("header-cut.xm"), {song.begin(), song.begin() + 60});
    WriteBytes(dir.File("pattern-cut.xm"), {song.begin(), song.begin() + 350});
    std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F,
                                      'W', 'A', 'V', 'E', 'f',  'm',  't',  ' '};
    WriteBytes(dir.File("wav-cut.xm"), riff);
    for (const char* name :
         {"text.xm", "empty.xm", "header-cut.xm", "pattern-cut.xm", "wav-cut.xm", "missing.xm"}) {
        VirtualConfig config;
        config.frameIntervals = {50};
        MusicSource music;
        config.music = LoadedMusic(dir.File(name), &music);
        VirtualInput escape{};
        ASSERT_TRUE(MakeKeyInput(9000, "escape", &escape));
        config.input = {escape};
        const VirtualRunResult result = RunVirtualShow(config);
        EXPECT_EQ(result.exitCode, kExitUserEnded) << name;
        EXPECT_TRUE(Called("BASS_MusicLoad(0, vomak.xm, 0, 0, 5) -> 0")) << name;
        EXPECT_TRUE(VirtualRecordOfRun().syncs.empty()) << name;
    }
    // Nothing would end a silent show but a key: the run says so rather than wait forever.
    VirtualConfig config;
    MusicSource music;
    config.music = LoadedMusic(dir.File("text.xm"), &music);
    EXPECT_THROW(RunVirtualShow(config), VirtualRunError);
}

// A module damaged inside its samples may still load; it then plays what is left, and the show
// ends with it or with the key.
TEST(VirtualMusicTest, DamagedModulesNeverStopTheShow) {
    const ScratchDir dir("virtual-damaged");
    std::vector<std::uint8_t> song = SerializeXm(ShortSong());
    for (const int percent : {40, 70, 90, 99}) {
        std::vector<std::uint8_t> cut(
            song.begin(), song.begin() + static_cast<std::ptrdiff_t>(song.size() * percent / 100));
        for (std::size_t i = 400; i < cut.size(); i += 997) {
            cut[i] ^= 0x5A;
        }
        WriteBytes(dir.File("damaged.xm"), cut);
        VirtualConfig config;
        config.frameIntervals = {50};
        MusicSource music;
        config.music = LoadedMusic(dir.File("damaged.xm"), &music);
        VirtualInput escape{};
        ASSERT_TRUE(MakeKeyInput(12000, "escape", &escape));
        config.input = {escape};
        const VirtualRunResult result = RunVirtualShow(config);
        EXPECT_TRUE(result.ended) << percent;
        EXPECT_TRUE(result.exitCode == kExitUserEnded || result.exitCode == kExitMusicEnded)
            << percent << "% gave " << result.exitCode;
    }
}

struct DecodeCase {
    int rate;
    int channels;
    int frames;
    int format;
    std::size_t decodedFrames;
};

// How a case shows in the test's name and messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " channels, format 0x" << std::hex << c.format;
}

class StreamDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

// Streams come out at 44,100 Hz in stereo: mono on both sides, the first two of more channels.
TEST_P(StreamDecoderTest, BringsStreamsToTheMixersFormat) {
    const ScratchDir dir("decode");
    const DecodeCase& c = GetParam();
    const std::string path =
        WriteTone(dir.File("tone.snd"), c.rate, c.channels, c.frames, c.format);
    std::vector<std::int16_t> stereo;
    std::string error;
    ASSERT_TRUE(DecodeStreamFile(path, &stereo, &error)) << error;
    ASSERT_NEAR(static_cast<double>(stereo.size() / 2), static_cast<double>(c.decodedFrames), 2);
    // The tone is written at half scale on channel 1 and a quarter on channel 2.
    std::int16_t left = 0;
    std::int16_t right = 0;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        left = std::max(left, stereo[i]);
        right = std::max(right, stereo[i + 1]);
    }
    EXPECT_NEAR(left, 16384, 600);
    EXPECT_NEAR(right, c.channels == 1 ? 16384 : 8192, 600);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamDecoderTest,
    ::testing::Values(DecodeCase{44100, 2, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4410},
                      DecodeCase{44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4410},
                      DecodeCase{44100, 3, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 4410},
                      DecodeCase{44100, 2, 4410, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4410},
                      DecodeCase{22050, 2, 2205, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 4410},
                      DecodeCase{48000, 1, 9600, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8820}));

TEST(StreamDecoderTest, RefusesWhatIsNoSoundFile) {
    const ScratchDir dir("decode-bad");
    WriteModule(ShortSong(), dir.File("song.xm"));
    WriteBytes(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
    for (const std::string& path : {dir.File("song.xm"), dir.File("text.wav"),
                                    dir.File("missing.wav"), dir.Path().string()}) {
        std::vector<std::int16_t> stereo;
        std::string error;
        EXPECT_FALSE(DecodeStreamFile(path, &stereo, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

void CALLBACK IgnoreSync(HSYNC, DWORD, DWORD, DWORD) {}

// Both backends keep their syncs in this list: at most 64, and only the two kinds they deliver.
TEST(SyncList, TakesTheTwoKindsUpToItsSize) {
    SyncList list;
    EXPECT_EQ(AddSync(list, BASS_SYNC_END, 0, nullptr, 0), 0u);
    EXPECT_EQ(AddSync(list, 3, 0, IgnoreSync, 0), 0u);
    for (int i = 0; i < kMaxSyncs; ++i) {
        EXPECT_EQ(AddSync(list, i == 0 ? BASS_SYNC_END : BASS_SYNC_MUSICINST, 0, IgnoreSync, 0),
                  static_cast<HSYNC>(i + 1));
    }
    EXPECT_EQ(AddSync(list, BASS_SYNC_MUSICINST, 0, IgnoreSync, 0), 0u);
    EXPECT_EQ(list.count, kMaxSyncs);
    list.count = 0;  // as when the channel goes: handles go on from where they were
    EXPECT_EQ(AddSync(list, BASS_SYNC_END, 0, IgnoreSync, 0), static_cast<HSYNC>(kMaxSyncs + 1));
}

}  // namespace
