// The note events heard in synthesized recordings: each kind of sound drives its effect's
// instrument at its known onsets, silence drives nothing, and the block sizes change nothing; live,
// each event comes within a few tens of milliseconds of its sound's onset.
#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/sound_analysis_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/recordings.h"

namespace {

constexpr double kSeconds = 8.0;
constexpr std::int64_t kToleranceFrames = kRecordingRate * 20 / 1000;
// In a recording, an event is placed at its sound's attack, within 3 ms of its onset.
constexpr std::int64_t kAttackToleranceFrames = kRecordingRate * 3 / 1000;
// Live, an event is decided after its onset, within 36 ms of it: the detector's find and the span
// that classes it.
constexpr std::int64_t kLiveLatestFrames = kRecordingRate * 36 / 1000;
// The instruments of the show's effects.
const std::set<int> kEffectInstruments = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13};

std::vector<ModuleNoteEvent> Analyze(const Recording& recording, double seconds = kSeconds,
                                     AnalysisMode mode = AnalysisMode::kRecording) {
    const std::vector<std::int16_t> pcm = RecordingPcm(recording, seconds);
    return AnalyzeWholeSound(pcm.data(), pcm.size() / 2, mode);
}

std::string Describe(const std::vector<ModuleNoteEvent>& events) {
    std::ostringstream out;
    for (const ModuleNoteEvent& event : events) {
        out << event.frame << " (" << event.frame * 1000 / kRecordingRate << " ms) i"
            << event.instrument << " n" << event.note << " v" << event.volume << "\n";
    }
    return out.str();
}

std::vector<std::int64_t> FramesOf(const std::vector<ModuleNoteEvent>& events,
                                   const std::set<int>& instruments) {
    std::vector<std::int64_t> frames;
    for (const ModuleNoteEvent& event : events) {
        if (instruments.count(event.instrument) != 0) {
            frames.push_back(event.frame);
        }
    }
    return frames;
}

// Known onsets without a found event within 20 ms (or from earliest to latest frames after the
// onset), and found events without an onset, each event standing for one onset at most.
struct Match {
    int missing = 0;
    int extra = 0;
};

Match MatchOnsets(const std::vector<std::int64_t>& onsets, const std::vector<std::int64_t>& found,
                  std::int64_t earliest = -kToleranceFrames,
                  std::int64_t latest = kToleranceFrames) {
    std::vector<bool> used(found.size(), false);
    Match match;
    for (std::int64_t onset : onsets) {
        bool matched = false;
        for (std::size_t i = 0; i < found.size() && !matched; ++i) {
            if (!used[i] && found[i] - onset >= earliest && found[i] - onset <= latest) {
                used[i] = matched = true;
            }
        }
        match.missing += matched ? 0 : 1;
    }
    match.extra = static_cast<int>(std::count(used.begin(), used.end(), false));
    return match;
}

struct KindCase {
    const char* name;
    std::function<Recording()> make;
    std::set<int> instruments;  // what the sound drives at each of its onsets
    std::set<int> companions;   // what it may drive now and then besides
    // Each note is struck, and no louder sound held under it blurs its attack: its events lie at
    // the attacks, within 3 ms.
    bool clearAttacks = true;
};

// Every known onset has an event of the kind's instruments within 20 ms (live: within
// kLiveLatestFrames after it), at most one in ten is missing or extra, and the other effects
// hardly hear the sound.
void CheckDrivesItsInstrument(const KindCase& kind, AnalysisMode mode) {
    const Recording recording = kind.make();
    const std::vector<ModuleNoteEvent> events = Analyze(recording, kSeconds, mode);
    const bool live = mode == AnalysisMode::kLive;
    const Match match =
        MatchOnsets(recording.onsets, FramesOf(events, kind.instruments),
                    live ? 0 : -kToleranceFrames, live ? kLiveLatestFrames : kToleranceFrames);
    const int allowed = static_cast<int>(recording.onsets.size()) / 10;
    EXPECT_LE(match.missing, allowed) << Describe(events);
    EXPECT_LE(match.extra, allowed) << Describe(events);
    std::set<int> others = kEffectInstruments;
    for (int instrument : kind.instruments) {
        others.erase(instrument);
    }
    for (int instrument : kind.companions) {
        others.erase(instrument);
    }
    EXPECT_LE(static_cast<int>(FramesOf(events, others).size()), allowed) << Describe(events);
    for (const ModuleNoteEvent& event : events) {
        EXPECT_GE(event.note, 0);
        EXPECT_LE(event.note, 95);
        EXPECT_GE(event.volume, 1);  // every sound here is well above the floor
        EXPECT_LE(event.volume, 64);
    }
}

class SoundKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(SoundKind, DrivesItsInstrumentAtItsOnsets) {
    CheckDrivesItsInstrument(GetParam(), AnalysisMode::kRecording);
}

// The onset detectors find a sound within a hop or two; its event lies where its attack begins.
TEST_P(SoundKind, EventsLieAtClearAttacks) {
    const KindCase& kind = GetParam();
    if (!kind.clearAttacks) {
        GTEST_SKIP() << "no clear attack to place the events at";
    }
    const Recording recording = kind.make();
    const std::vector<ModuleNoteEvent> events = Analyze(recording);
    const Match match = MatchOnsets(recording.onsets, FramesOf(events, kind.instruments),
                                    -kAttackToleranceFrames, kAttackToleranceFrames);
    EXPECT_LE(match.missing, static_cast<int>(recording.onsets.size()) / 10) << Describe(events);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SoundKind,
    ::testing::Values(
        KindCase{"Kick", [] { return KickRecording(kSeconds); }, {5}, {8}},
        // Its click lifts the middle and high bands above the low one.
        KindCase{"ClickyKick", [] { return ClickyKickRecording(kSeconds); }, {5}, {8}},
        // Soft kicks over a held low drone, which hides them from the band's level.
        KindCase{
            "KickOverDrone", [] { return KickOverDroneRecording(kSeconds); }, {5}, {1, 8}, false},
        KindCase{"Snare", [] { return SnareRecording(kSeconds); }, {10}, {7, 12}},
        KindCase{"Hat", [] { return HatRecording(kSeconds); }, {3}, {7, 12, 13}},
        KindCase{"DullHat", [] { return HatRecording(kSeconds, true); }, {3}, {7, 12, 13}},
        // Its body, which the mid band hears as a tone, may arm the chord too.
        KindCase{"BrightSnare", [] { return BrightSnareRecording(kSeconds); }, {10}, {2, 7, 12}},
        // The chord may arm its own effects now and then.
        KindCase{"HatsWithPlucks",
                 [] { return HatsWithPlucksRecording(kSeconds); },
                 {3},
                 {2, 6, 7, 9, 12, 13}},
        KindCase{"Bass", [] { return BassRecording(kSeconds); }, {1}, {}},
        KindCase{"Chords", [] { return ChordRecording(kSeconds); }, {2}, {}},
        KindCase{"Melody", [] { return MelodyRecording(kSeconds); }, {6, 9}, {}},
        // A bass moving to new notes without striking them.
        KindCase{"LegatoBass", [] { return LegatoBassRecording(kSeconds); }, {1}, {}, false},
        // An arpeggio over held chords and a bass line: each part drives its own.
        KindCase{"ArpeggioOverChords",
                 [] { return ArpeggioOverBass(kSeconds, ArpeggioPart::kArpeggio); },
                 {6, 9},
                 {1, 2},
                 false},
        KindCase{"ChordsUnderArpeggio",
                 [] { return ArpeggioOverBass(kSeconds, ArpeggioPart::kChords); },
                 {2},
                 {1, 6, 9}},
        KindCase{"BassUnderArpeggio",
                 [] { return ArpeggioOverBass(kSeconds, ArpeggioPart::kBass); },
                 {1},
                 {2, 6, 9}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Live, each sound is known from its first few tens of milliseconds.
class LiveSoundKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(LiveSoundKind, DrivesItsInstrumentSoonAfterItsOnsets) {
    CheckDrivesItsInstrument(GetParam(), AnalysisMode::kLive);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, LiveSoundKind,
    ::testing::Values(KindCase{"Kick", [] { return KickRecording(kSeconds); }, {5}, {8}},
                      KindCase{"Snare", [] { return SnareRecording(kSeconds); }, {10}, {7, 12}},
                      KindCase{"Hat", [] { return HatRecording(kSeconds); }, {3}, {7, 12, 13}},
                      KindCase{"Bass", [] { return BassRecording(kSeconds); }, {1}, {}},
                      KindCase{"Chords", [] { return ChordRecording(kSeconds); }, {2}, {}},
                      KindCase{"Melody", [] { return MelodyRecording(kSeconds); }, {6, 9}, {}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(SoundAnalysis, MelodyAlternatesItsTwoEffectsAndKeepsItsPitch) {
    const std::vector<ModuleNoteEvent> events = Analyze(MelodyRecording(kSeconds));
    ASSERT_GE(events.size(), 4u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].instrument, i % 2 == 0 ? 6 : 9) << Describe(events);
    }
    // The tune opens C5 D5 E5 G5: MIDI 72 to 79, less twelve.
    EXPECT_EQ(events[0].note, 60);
    EXPECT_EQ(events[1].note, 62);
    EXPECT_EQ(events[2].note, 64);
    EXPECT_EQ(events[3].note, 67);
}

TEST(SoundAnalysis, BassNotesCarryTheirPitch) {
    const std::vector<ModuleNoteEvent> events = Analyze(BassRecording(kSeconds));
    ASSERT_GE(events.size(), 3u);
    // A1 C2 E2: MIDI 33, 36, 40, less twelve.
    EXPECT_EQ(events[0].note, 21) << Describe(events);
    EXPECT_EQ(events[1].note, 24) << Describe(events);
    EXPECT_EQ(events[2].note, 28) << Describe(events);
}

TEST(SoundAnalysis, LegatoBassNotesCarryTheNewPitch) {
    const std::vector<ModuleNoteEvent> events = Analyze(LegatoBassRecording(kSeconds));
    // A1 B1 C2 E2 D2 G2 G1 G#1 C2 A2 E2 D2: the strike, then each note reached, less twelve.
    const int notes[] = {21, 23, 24, 28, 26, 31, 19, 20, 24, 33, 28, 26};
    ASSERT_GE(events.size(), std::size(notes)) << Describe(events);
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        EXPECT_EQ(events[i].note, notes[i]) << i << "\n" << Describe(events);
    }
}

TEST(SoundAnalysis, LouderSoundsHaveHigherVolumes) {
    Recording soft;
    Recording loud;
    for (int i = 0; i < 4; ++i) {
        soft.onsets.push_back(SecondsToFrames(0.25 + i * 0.5));
        MixAt(soft, soft.onsets.back(), KickSound(0.1));
        loud.onsets.push_back(SecondsToFrames(0.25 + i * 0.5));
        MixAt(loud, loud.onsets.back(), KickSound(0.8));
    }
    const std::vector<ModuleNoteEvent> softEvents = Analyze(soft, 3.0);
    const std::vector<ModuleNoteEvent> loudEvents = Analyze(loud, 3.0);
    ASSERT_FALSE(softEvents.empty());
    ASSERT_FALSE(loudEvents.empty());
    // Eight times the amplitude is 18 dB: 24 volume steps on the 48 dB scale.
    EXPECT_NEAR(loudEvents[0].volume - softEvents[0].volume, 24, 2);
}

TEST(SoundAnalysis, SilenceAndAFaintHissDriveNothing) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(kRecordingRate) * 5 * 2, 0);
    EXPECT_TRUE(AnalyzeWholeSound(silence.data(), silence.size() / 2).empty());
    // Dither-level noise, a least significant bit or two.
    std::vector<std::int16_t> hiss(silence.size());
    RecordingNoise noise;
    for (std::int16_t& value : hiss) {
        value = static_cast<std::int16_t>(std::lround(noise.Next() * 2.0));
    }
    EXPECT_TRUE(AnalyzeWholeSound(hiss.data(), hiss.size() / 2).empty());
    EXPECT_TRUE(AnalyzeWholeSound(nullptr, 0).empty());
}

TEST(SoundAnalysis, DrumsInAMixDriveTheirEffectsAndTheBarsArmTheFractal) {
    const double seconds = 16.0;
    Recording kicks;
    Recording snares;
    Recording hats;
    const Recording mix = Groove(seconds, &kicks, &snares, &hats);
    const std::vector<ModuleNoteEvent> events = Analyze(mix, seconds);
    // Each drum drives its effect at its own onsets: a few of them may be lost in the others, and
    // few events of its effect come where it did not play (one of the other drums heard as it).
    for (const auto& [name, drum, instrument] :
         {std::tuple{"kick", &kicks, 5}, {"snare", &snares, 10}, {"hat", &hats, 3}}) {
        const Match match = MatchOnsets(drum->onsets, FramesOf(events, {instrument}));
        const int onsets = static_cast<int>(drum->onsets.size());
        EXPECT_LE(match.missing, onsets / 5) << name << "\n" << Describe(events);
        EXPECT_LE(match.extra, onsets / 10) << name << "\n" << Describe(events);
    }
    // Once the beat is known, the kick on each bar's first beat arms the fractal too, once a
    // bar (a bar here is two kicks).
    const std::vector<std::int64_t> downbeats = FramesOf(events, {8});
    const std::vector<std::int64_t> kickFrames = FramesOf(events, {5});
    EXPECT_GE(downbeats.size(), 2u) << Describe(events);
    EXPECT_LE(downbeats.size(), kicks.onsets.size() / 2 + 1) << Describe(events);
    for (std::int64_t frame : downbeats) {
        EXPECT_NE(std::find(kickFrames.begin(), kickFrames.end(), frame), kickFrames.end());
    }
    // The hats fall half-way between the beats: off-beat clicks arm the crosshair.
    EXPECT_FALSE(FramesOf(events, {13}).empty()) << Describe(events);
}

// What one sound of a recording arms comes at one time, however far apart its bands' detectors
// placed it: two events lie at the same frame or at least 80 ms apart.
TEST(SoundAnalysis, OneSoundsEventsComeAtOneTime) {
    const double seconds = 8.0;
    Recording kicks;
    Recording snares;
    Recording hats;
    const std::vector<ModuleNoteEvent> events =
        Analyze(Groove(seconds, &kicks, &snares, &hats), seconds);
    ASSERT_GT(events.size(), 10u);
    for (std::size_t i = 1; i < events.size(); ++i) {
        const std::int64_t gap = events[i].frame - events[i - 1].frame;
        EXPECT_TRUE(gap == 0 || gap >= 3528) << gap << " frames\n" << Describe(events);
    }
}

// The events depend on the samples only, never on the blocks they came in; a recording's lie far
// enough behind what was fed, live ones within what was fed.
class BlockSizes : public ::testing::TestWithParam<AnalysisMode> {};

TEST_P(BlockSizes, ChangeNothing) {
    const AnalysisMode mode = GetParam();
    const std::int64_t lag = mode == AnalysisMode::kLive ? 1 : kAnalysisDecideFrames;
    Recording kicks;
    Recording snares;
    Recording hats;
    const std::vector<std::int16_t> pcm = RecordingPcm(Groove(10.0, &kicks, &snares, &hats), 10.0);
    const std::size_t frames = pcm.size() / 2;
    const std::vector<ModuleNoteEvent> whole = AnalyzeWholeSound(pcm.data(), frames, mode);
    ASSERT_FALSE(whole.empty());
    for (const std::vector<std::size_t>& sizes :
         {std::vector<std::size_t>{1}, {255, 257}, {7, 441, 1000, 4096, 3}, {512}, {65536}}) {
        SoundAnalyzer* analyzer = OpenSoundAnalyzer(mode);
        ASSERT_NE(analyzer, nullptr);
        std::vector<ModuleNoteEvent> events;
        std::size_t done = 0;
        for (std::size_t i = 0; done < frames; ++i) {
            const std::size_t block = std::min(sizes[i % sizes.size()], frames - done);
            const std::size_t before = events.size();
            AnalyzeSound(analyzer, pcm.data() + 2 * done, block, &events);
            // What is handed out lies far enough behind what was fed, and no further behind than
            // the declared lag (from the start of the hop the block began in).
            const std::int64_t hopStart =
                static_cast<std::int64_t>(done) / kAnalysisHopFrames * kAnalysisHopFrames;
            done += block;
            for (std::size_t e = before; e < events.size(); ++e) {
                EXPECT_LE(events[e].frame + lag, static_cast<std::int64_t>(done));
                if (mode == AnalysisMode::kRecording) {
                    EXPECT_GE(events[e].frame, hopStart - kAnalysisLagFrames);
                }
            }
        }
        EXPECT_EQ(SoundFramesAnalyzed(analyzer), static_cast<std::int64_t>(frames));
        FinishSoundAnalysis(analyzer, &events);
        CloseSoundAnalyzer(analyzer);
        ASSERT_EQ(events.size(), whole.size()) << "block sizes from " << sizes[0];
        for (std::size_t e = 0; e < events.size(); ++e) {
            EXPECT_EQ(events[e].frame, whole[e].frame);
            EXPECT_EQ(events[e].instrument, whole[e].instrument);
            EXPECT_EQ(events[e].note, whole[e].note);
            EXPECT_EQ(events[e].volume, whole[e].volume);
        }
    }
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end(),
                               [](const auto& a, const auto& b) { return a.frame < b.frame; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockSizes,
                         ::testing::Values(AnalysisMode::kRecording, AnalysisMode::kLive),
                         [](const ::testing::TestParamInfo<AnalysisMode>& info) {
                             return info.param == AnalysisMode::kLive ? "Live" : "Recording";
                         });

}  // namespace
