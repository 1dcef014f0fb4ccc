// --react on a module: its instruments classed by how they sound and how the song uses them, the
// effects that follow, and --map over either default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "audio/analysis/module_reaction.h"
#include "audio/analysis/reaction_setup.h"
#include "audio/analysis/sound_analysis.h"
#include "audio/player/module_player.h"
#include "audio/source/music_source.h"
#include "audio_fixtures.h"
#include "track/default_track.h"

namespace {

// The default track's instruments are synthesized for their parts: each of its drums, its bass,
// its chords and its arpeggios is heard as what it is.
TEST(ModuleReaction, TheDefaultTracksPartsAreHeardAsWhatTheyAre) {
    const std::vector<std::uint8_t> bytes = SerializeXm(BuildDefaultTrack());
    ModuleReaction reaction;
    std::string error;
    ASSERT_TRUE(ClassifyModuleMemory(bytes.data(), bytes.size(), true, &reaction, &error)) << error;
    const std::map<int, InstrumentClass> expected = {
        {kTrackBass, InstrumentClass::kBass},    {kTrackChords, InstrumentClass::kChord},
        {kTrackHats, InstrumentClass::kHat},     {kTrackKick, InstrumentClass::kKick},
        {kTrackPluck, InstrumentClass::kMelody}, {kTrackGlass, InstrumentClass::kMelody},
        {kTrackSnare, InstrumentClass::kSnare},
    };
    ASSERT_EQ(reaction.instruments.size(), static_cast<std::size_t>(kTrackInstrumentCount));
    for (const auto& [instrument, sound] : expected) {
        const InstrumentReaction& r =
            reaction.instruments[static_cast<std::size_t>(instrument - 1)];
        EXPECT_EQ(InstrumentClassName(r.sound), std::string(InstrumentClassName(sound)))
            << "instrument " << instrument << " '" << r.name << "'";
    }
    // Every instrument the song plays arms an effect of the show.
    for (const InstrumentReaction& r : reaction.instruments) {
        EXPECT_NE(reaction.map.instruments[static_cast<std::size_t>(r.instrument)].effect, 0)
            << r.instrument;
    }
    const ModuleInstrumentArming kick = reaction.map.instruments[kTrackKick];
    EXPECT_EQ(kick.effect, 5);
    EXPECT_EQ(kick.second, 8);
    EXPECT_EQ(kick.arming, NoteArming::kBarAlso);
}

// Each instrument is heard alone: a looping bass struck before a hat does not sound on under it.
TEST(ModuleReaction, AnInstrumentIsHeardWithoutTheOnesBeforeIt) {
    XmModule module = EmptySong(32, 125, 1, 0);
    XmInstrument bass;
    bass.name = "fixture bass";
    bass.samples.push_back(
        MakeXmSawtooth({.frames = 1520, .period = 152, .low = -12000, .step = 160}, 64));
    bass.samples.back().loopLength = 1520;
    XmInstrument hat;
    hat.name = "fixture hat";
    XmSample noise;
    std::uint32_t seed = 1;
    int previous = 0;
    for (int f = 0; f < 1500; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const int value = static_cast<int>(seed >> 17) - 16384;
        noise.data.push_back(static_cast<std::int16_t>((value - previous) * (1500 - f) / 1500));
        previous = value;
    }
    hat.samples.push_back(noise);
    module.instruments = {bass, hat};
    constexpr int kBassNotes[] = {25, 28, 30, 32};  // C-2, D#2, F-2, G-2
    for (int row = 0; row < 32; ++row) {
        if (row % 4 == 0) {
            PutNote(module, row, 0, kBassNotes[(row / 4) % 4], 1);
        }
        if (row % 2 == 0) {
            PutNote(module, row, 1, 73, 2);  // C-6
        }
    }
    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    ModuleReaction reaction;
    std::string error;
    ASSERT_TRUE(ClassifyModuleMemory(bytes.data(), bytes.size(), true, &reaction, &error)) << error;
    ASSERT_EQ(reaction.instruments.size(), 2u);
    EXPECT_STREQ(InstrumentClassName(reaction.instruments[0].sound), "bass");
    EXPECT_STREQ(InstrumentClassName(reaction.instruments[1].sound), "hat")
        << ModuleReactionText(reaction);
}

// A tone is a bass by the pitch it holds, not by its spectrum alone: a bright low pulse is a
// bass, the same pulse two octaves up a melody; doubled at the octave it is still a bass, struck
// with its third a chord. Overtones whose common pitch is low but that hold nothing below 150 Hz
// (a chord sample's low virtual pitch) are no bass. A short low tone the song plays at two notes
// is a bass, at one note a kick; so is a bright pluck that dies away at once.
TEST(ModuleReaction, LowTonesAreBassesByTheirPitch) {
    XmSample pulse;  // 130.8 Hz at C-4: one frame in 64 high, the rest low; its harmonics alike
    pulse.relativeNote = 24;
    for (int f = 0; f < 25600; ++f) {
        pulse.data.push_back(static_cast<std::int16_t>(f % 256 < 4 ? 16000 : -250));
    }
    pulse.loopLength = 25600;
    XmSample pluck = pulse;  // the pulse gone in 150 ms at C-3
    pluck.data.resize(2500);
    for (std::size_t f = 0; f < pluck.data.size(); ++f) {
        pluck.data[f] =
            static_cast<std::int16_t>(pluck.data[f] * (2500 - static_cast<int>(f)) / 2500);
    }
    pluck.loopLength = 0;
    XmSample overtones;  // harmonics 4 to 12 of the pulse's note alone: nothing at its pitch
    overtones.relativeNote = 24;
    for (int f = 0; f < 25600; ++f) {
        double value = 0.0;
        for (int h = 4; h <= 12; ++h) {
            value += std::sin(2.0 * 3.141592653589793 * h * (f % 256) / 256.0);
        }
        overtones.data.push_back(static_cast<std::int16_t>(2500.0 * value));
    }
    overtones.loopLength = 25600;
    const XmSample thump = MakeXmSawtooth(
        {.frames = 1600, .period = 128, .low = -12000, .step = 190, .fades = true}, 64);
    struct Case {
        const char* what;
        XmSample sample;
        std::vector<int> notes;
        int with;  // semitones above each note that a second channel strikes with it, or 0
        const char* sound;
    };
    const Case cases[] = {
        {"a bright pulse at C-3 to G-3", pulse, {37, 40, 42, 44}, 0, "bass"},
        {"the pulse at C-5 to G-5", pulse, {61, 64, 66, 68}, 0, "melody"},
        {"the pulse at D-2 to A-2 (too low for 46 ms)", pulse, {27, 30, 32, 34}, 0, "bass"},
        {"the low pulse doubled at the octave", pulse, {37, 40, 42, 44}, 12, "bass"},
        {"the low pulse struck with its third", pulse, {37, 40, 42, 44}, 4, "chord"},
        {"overtones of C-2 to G-2 alone", overtones, {37, 40, 42, 44}, 0, "melody"},
        {"a short low tone at two notes", thump, {49, 51}, 0, "bass"},
        {"the short low tone at one note", thump, {49}, 0, "kick"},
        {"a bright pluck at C-3 and D#3", pluck, {37, 40}, 0, "bass"},
    };
    for (const Case& c : cases) {
        XmModule module = EmptySong(32, 125, 1, 0);
        XmInstrument instrument;
        instrument.name = "fixture";
        instrument.samples.push_back(c.sample);
        module.instruments = {instrument};
        for (int row = 0; row < 32; row += 4) {
            const int note = c.notes[static_cast<std::size_t>(row / 4) % c.notes.size()];
            PutNote(module, row, 0, note, 1);
            if (c.with != 0) {
                PutNote(module, row, 1, note + c.with, 1);
            }
        }
        const std::vector<std::uint8_t> bytes = SerializeXm(module);
        ModuleReaction reaction;
        std::string error;
        ASSERT_TRUE(ClassifyModuleMemory(bytes.data(), bytes.size(), true, &reaction, &error))
            << error;
        ASSERT_EQ(reaction.instruments.size(), 1u);
        EXPECT_STREQ(InstrumentClassName(reaction.instruments[0].sound), c.sound)
            << c.what << "\n"
            << ModuleReactionText(reaction);
    }
}

// The default track played and heard as a recording: most notes of its chord stabs, hats and
// snares arm their own effects (its stabs cross zero as often as noise and bring no one pitch; its
// hats are struck with plucks and bass notes, its snares with kicks).
TEST(ModuleReaction, TheDefaultTrackHeardAsARecordingArmsItsPartsEffects) {
    const std::vector<std::uint8_t> bytes = SerializeXm(BuildDefaultTrack());
    std::string error;
    ModulePlayer* player = OpenModulePlayerFromMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(player, nullptr) << error;
    const ModuleRendering played = RenderWholeModule(player, kModuleMaxFrames, true);
    CloseModulePlayer(player);
    const std::vector<ModuleNoteEvent> heard =
        AnalyzeWholeSound(played.pcm.data(), played.pcm.size() / 2, AnalysisMode::kRecording);
    struct Part {
        int instrument;
        std::vector<int> effects;
        double share;  // of its notes that one of its effects answers within 50 ms, at least
    };
    const Part parts[] = {
        {kTrackChords, {2}, 0.5}, {kTrackHats, {3, 13}, 0.7}, {kTrackSnare, {10}, 0.9}};
    constexpr std::int64_t kWindow = kModuleSampleRate / 20;
    for (const Part& part : parts) {
        int notes = 0;
        int answered = 0;
        for (const ModuleNoteEvent& note : played.events) {
            if (note.instrument != part.instrument) {
                continue;
            }
            ++notes;
            answered += std::any_of(heard.begin(), heard.end(), [&](const ModuleNoteEvent& e) {
                return std::llabs(e.frame - note.frame) <= kWindow &&
                       std::find(part.effects.begin(), part.effects.end(), e.instrument) !=
                           part.effects.end();
            });
        }
        ASSERT_GT(notes, 0) << part.instrument;
        EXPECT_GE(answered, part.share * notes)
            << "instrument " << part.instrument << ": " << answered << " of " << notes;
    }
}

TEST(ModuleReaction, MapListsAreReadOrRefused) {
    struct Case {
        const char* list;
        bool ok;
        std::vector<std::pair<int, int>> effects;  // (instrument, effect) after it
    };
    const Case cases[] = {
        {"1=5,4=10,17=3", true, {{1, 5}, {4, 10}, {17, 3}, {2, 2}}},
        {"4=0", true, {{4, 0}}},
        {"256=13", true, {{256, 13}}},
        {"3=5,3=10", true, {{3, 10}}},  // the last word for an instrument wins
        {"", false, {}},
        {"1=5,", false, {}},
        {"1=4", false, {}},  // no effect 4
        {"1=14", false, {}},
        {"0=5", false, {}},
        {"257=5", false, {}},
        {"1:5", false, {}},
        {"a=5", false, {}},
        {"1=-5", false, {}},
    };
    for (const Case& c : cases) {
        ModuleNoteMap map = OwnNumbersNoteMap();
        std::string error;
        EXPECT_EQ(ApplyNoteMapList(c.list, &map, nullptr, &error), c.ok) << c.list;
        EXPECT_EQ(error.empty(), c.ok) << c.list << ": " << error;
        for (const auto& [instrument, effect] : c.effects) {
            EXPECT_EQ(map.instruments[static_cast<std::size_t>(instrument)].effect, effect)
                << c.list << ", instrument " << instrument;
        }
    }
}

// The notes of a module played with --react keep their times; each arms what its instrument's
// class arms, and --map over that gives the instruments it names the effects it names.
TEST(ModuleReaction, ReactingModulesKeepTheirNotesTimes) {
    const ScratchDir dir("module-react");
    const std::string path = WriteModule(BuildDefaultTrack(), dir.File("track.xm"));
    MusicSource own;
    MusicSource reacting;
    std::string error;
    ASSERT_TRUE(LoadModuleMusic(path, false, &own, &error)) << error;
    std::string listing;
    std::string notice;
    SetUpReaction(path, {true, false, "13=7", false}, &listing, &notice);
    EXPECT_TRUE(notice.empty()) << notice;
    EXPECT_NE(listing.find("kick"), std::string::npos) << listing;
    ASSERT_TRUE(LoadModuleMusic(path, false, &reacting, &error)) << error;
    SetModuleNoteMap(nullptr);
    // Each note of the kick arms 5 at its time, and 8 too on a bar's first beat; the blips, which
    // --map names, arm 7.
    std::map<std::uint64_t, std::vector<std::uint32_t>> armed;
    for (const MusicNote& note : reacting.notes) {
        armed[note.position].push_back(note.instrument);
    }
    int kicks = 0;
    int downbeats = 0;
    for (const MusicNote& note : own.notes) {
        const std::vector<std::uint32_t>& at = armed[note.position];
        if (note.instrument == kTrackKick) {
            ++kicks;
            EXPECT_NE(std::find(at.begin(), at.end(), 5u), at.end()) << note.position;
            downbeats += std::find(at.begin(), at.end(), 8u) != at.end();
        }
        if (note.instrument == kTrackBlip) {
            EXPECT_NE(std::find(at.begin(), at.end(), 7u), at.end()) << note.position;
        }
    }
    EXPECT_GT(kicks, 0);
    EXPECT_EQ(downbeats * 4, kicks);  // four on the floor: a bar's first beat is every fourth kick
    EXPECT_EQ(reacting.endPosition, own.endPosition);
}

}  // namespace
