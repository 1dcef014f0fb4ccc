// The module player: which cells are note events and with what values, where they fall in the
// sound, where the music ends, the pull API against whole renderings, and bad input.
#include "audio/player/module_player.h"
#include "audio/player/module_player_testing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "fixtures.h"

namespace {

// Plays small XM modules through the module player and checks which notes it reports, at which
// frame, and where the music ends. In most tests a module is built in memory and its cells are
// edited; PlayModule then serialises it, opens a player on the bytes, renders to the end or a cap
// and closes the player. Tests of the pull API, the limits and bad input open the player
// themselves and must close it. Positions are mostly reckoned in ticks of 882 frames, which holds
// only at 125 BPM, so a test that changes the tempo does its own sums.
struct Expected {
    int tick;  // ticks from the start of playback
    int instrument;
    // Counted from 0, while a cell counts from 1: cell note 49 is reported as 48.
    int note;
    // The volume the note starts with, 0 to 64, before envelopes and global volume.
    int volume;
    int channel = 0;
};

// Compares in order, so events in the wrong sequence fail even if the set is right. The frame must
// match exactly; there is no tolerance for rounding.
void ExpectEvents(const std::vector<ModuleNoteEvent>& events, const std::vector<Expected>& expected,
                  const std::string& what) {
    // Guards the indexing below. It returns from this helper only, so a caller's loop goes on with
    // its next case.
    ASSERT_EQ(events.size(), expected.size()) << what;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ModuleNoteEvent& e = events[i];
        const Expected& x = expected[i];
        EXPECT_EQ(e.frame, x.tick * kTickFrames) << what << ", event " << i;
        EXPECT_EQ(e.instrument, x.instrument) << what << ", event " << i;
        EXPECT_EQ(e.note, x.note) << what << ", event " << i;
        EXPECT_EQ(e.volume, x.volume) << what << ", event " << i;
        EXPECT_EQ(e.channel, x.channel) << what << ", event " << i;
    }
}

struct RuleCase {
    const char* what;
    // Edits a fresh BasicModule, whose instruments 1 to 4 have the volumes 40, none, 50 and 40.
    std::function<void(XmModule&)> setup;
    std::vector<Expected> events;  // at speed 6 a row is 6 ticks
};

}  // namespace

TEST(ModulePlayer, NoteEventsFollowTheCells) {
    // Cells are written as note, instrument, volume column, effect and parameter, and fields left
    // out are 0. Row r starts at tick 6r unless the case changes the speed.
    const RuleCase cases[] = {
        {"a note with an instrument starts at its sample's volume",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1};
         },
         {{0, 1, 48, 40}}},
        {"the volume column sets the start volume",
         [](XmModule& m) {
             // Volume column values from 0x10 on set the volume, so 0x30 means 0x30 - 0x10 = 32.
             Cell(m, 0, 0) = {49, 1, 0x30};
         },
         {{0, 1, 48, 32}}},
        {"Cxx sets the start volume, at most 64",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1, 0, 0xC, 0x20};
             // 0x50 is 80, which is cut to the maximum of 64.
             Cell(m, 1, 0) = {50, 1, 0, 0xC, 0x50};
         },
         {{0, 1, 48, 32}, {6, 1, 49, 64}}},
        {"Cxx wins over the volume column",
         [](XmModule& m) {
             // The column alone would give 32; C10 gives 16.
             Cell(m, 0, 0) = {49, 1, 0x30, 0xC, 0x10};
         },
         {{0, 1, 48, 16}}},
        {"a fine slide on the note's tick is part of its volume",
         [](XmModule& m) {
             // EA4 slides up by 4 on the row's first tick, so the note is reported at 40 + 4 = 44.
             Cell(m, 0, 0) = {49, 1, 0, 0xE, 0xA4};
         },
         {{0, 1, 48, 44}}},
        {"a note without instrument keeps the channel's instrument and volume",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 3, 0, 0xC, 0x10};
             Cell(m, 1, 0) = {0, 0, 0, 0xA, 0x02};  // slides down 2 on ticks 1 to 5
             // The slide took 5 times 2 off the 16 of row 0, so this note starts at 6, still with
             // instrument 3.
             Cell(m, 2, 0) = {51};
         },
         {{0, 3, 48, 16}, {12, 3, 50, 6}}},
        {"an instrument number restarts the volume at its sample's default",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1, 0, 0xC, 0x10};
             // Naming instrument 3 brings in its sample's 50 in place of the 16 left by row 0.
             Cell(m, 2, 0) = {51, 3};
         },
         {{0, 1, 48, 16}, {12, 3, 50, 50}}},
        {"a note delay starts the note at its tick",
         [](XmModule& m) {
             // Row 1 starts at tick 6 and ED3 waits 3 more, hence tick 9; volume column 0x20 means
             // 16.
             Cell(m, 1, 0) = {49, 1, 0x20, 0xE, 0xD3};
         },
         {{9, 1, 48, 16}}},
        {"a note delay of the speed or more never plays",
         [](XmModule& m) {
             // At speed 6 a row has ticks 0 to 5, so delays of 6 and 15 are never reached and the
             // notes are dropped, not carried into the next row.
             Cell(m, 1, 0) = {49, 1, 0, 0xE, 0xD6};
             Cell(m, 2, 0) = {50, 1, 0, 0xE, 0xDF};
         },
         {}},
        {"a note delay is measured against the speed its row sets",
         [](XmModule& m) {
             Cell(m, 1, 0) = {49, 1, 0, 0xE, 0xD4};
             // The speed change stands on a later channel than the delayed note and still counts
             // for it: with speed 3 a delay of 4 is too long. Row 1 then lasts 3 ticks, so row 2
             // starts at 6 + 3 = 9 and its note, delayed by 2, at 11.
             Cell(m, 1, 1) = {0, 0, 0, 0xF, 0x03};
             Cell(m, 2, 0) = {50, 1, 0, 0xE, 0xD2};
         },
         {{6 + 3 + 2, 1, 49, 40}}},
        {"tone portamento starts no note (3xx, 5xx, volume column Fx)",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1};
             // In these three rows the note is only the pitch to slide to. The last names an
             // instrument too, which does not make it a new note either.
             Cell(m, 1, 0) = {53, 1, 0, 0x3, 0x10};
             Cell(m, 2, 0) = {55, 0, 0, 0x5, 0x01};
             Cell(m, 3, 0) = {57, 1, 0xF4};
         },
         {{0, 1, 48, 40}}},
        {"key-off starts no note, with or without instrument",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1};
             Cell(m, 1, 0) = {kXmKeyOff};
             Cell(m, 2, 0) = {kXmKeyOff, 1};
         },
         {{0, 1, 48, 40}}},
        {"retriggers are not new notes (E9x, Rxy)",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1, 0, 0xE, 0x92};
             // 0x1B is the effect letter R. This row has no note, so its retriggers report
             // nothing; row 2 has one and is reported once, at tick 12.
             Cell(m, 1, 0) = {0, 0, 0, 0x1B, 0x02};
             Cell(m, 2, 0) = {51, 1, 0, 0x1B, 0x02};
         },
         {{0, 1, 48, 40}, {12, 1, 50, 40}}},
        {"an instrument without samples plays nothing and takes the channel",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 2};
             // No instrument is named, so the channel still has the empty instrument 2 and this
             // note is silent.
             Cell(m, 1, 0) = {50};
             Cell(m, 2, 0) = {51, 1};
             // An instrument number without a note is enough to take the channel away from
             // instrument 1, which silences row 4.
             Cell(m, 3, 0) = {0, 2};
             Cell(m, 4, 0) = {52};
         },
         {{12, 1, 50, 40}}},
        {"an instrument number beyond the module plays nothing",
         [](XmModule& m) {
             Cell(m, 0, 0) = {49, 1};
             // The module has 4 instruments. Number 9 also replaces the remembered 1, so the note
             // in row 2, which names none, stays silent too.
             Cell(m, 1, 0) = {50, 9};
             Cell(m, 2, 0) = {51};
         },
         {{0, 1, 48, 40}}},
        {"a note on a channel that never had an instrument plays nothing",
         [](XmModule& m) { Cell(m, 0, 0) = {49}; },
         {}},
        {"volume envelopes and global volume leave the start volume alone",
         [](XmModule& m) {
             // Instrument 4's envelope starts at 0, yet the event carries the sample's 40.
             Cell(m, 0, 0) = {49, 4};
             Cell(m, 1, 1) = {0, 0, 0, 0x10, 0x10};  // global volume 16 of 64
             Cell(m, 2, 0) = {51, 1};
         },
         {{0, 4, 48, 40}, {12, 1, 50, 40}}},
        {"notes of one tick come in channel order, lowest and highest notes included",
         [](XmModule& m) {
             // Notes 96 and 1 are the ends of the cell range and come out as 95 and 0.
             Cell(m, 0, 0) = {96, 3};
             Cell(m, 0, 1) = {1, 1};
         },
         {{0, 3, 95, 50, 0}, {0, 1, 0, 40, 1}}},
    };
    for (const RuleCase& c : cases) {
        // Built anew for each case, so that one case's cells cannot leak into the next.
        XmModule module = BasicModule();
        c.setup(module);
        ExpectEvents(PlayModule(module).events, c.events, c.what);
    }
}

TEST(ModulePlayer, ReportsInstrumentNumbersAbove31) {
    XmModule module = BasicModule();
    module.instruments.clear();
    for (int i = 1; i <= 40; ++i) {
        // Each instrument's volume equals its number, so playing the wrong one would show in the
        // event's volume as well.
        module.instruments.push_back(PlainInstrument(i));
    }
    Cell(module, 0, 0) = {49, 32};
    Cell(module, 1, 0) = {49, 33};
    Cell(module, 2, 1) = {61, 40};
    ExpectEvents(PlayModule(module).events, {{0, 32, 48, 32}, {6, 33, 48, 33}, {12, 40, 60, 40, 1}},
                 "instruments 32, 33 and 40");
}

TEST(ModulePlayer, PositionsFollowSpeedAndTempo) {
    XmModule module = BasicModule(4);
    // Fxx below 0x20 sets the ticks per row; from 0x20 on it sets the tempo, as in row 2.
    Cell(module, 0, 0) = {49, 1, 0, 0xF, 0x03};  // speed 3 from row 0
    Cell(module, 1, 0) = {50, 1};
    Cell(module, 2, 0) = {51, 1, 0, 0xF, 150};  // 150 BPM: 735 frames a tick from row 2
    Cell(module, 3, 0) = {52, 1};
    const ModuleRendering r = PlayModule(module);
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].frame, 0);
    EXPECT_EQ(r.events[1].frame, 3 * 882);
    EXPECT_EQ(r.events[2].frame, 6 * 882);
    // A tick lasts 882 * 125 / 150 = 735 frames from row 2 on, so row 3 starts at 5292 + 2205 =
    // 7497 and the music ends at 9702.
    EXPECT_EQ(r.events[3].frame, 6 * 882 + 3 * 735);
    EXPECT_EQ(r.endFrame, 6 * 882 + 6 * 735);
    EXPECT_EQ(r.frames, r.endFrame);
}

// The end is the point where playback would leave the order list or return to an order already
// played. A restart position does not lengthen the music: both of the first two cases end at 2 *
// 48 = 96 ticks. Their second note falls at 48 + 3 * 6 = 66.
TEST(ModulePlayer, EndsWhereTheOrderListEndsOrJumpsBack) {
    struct FlowCase {
        const char* what;
        std::function<void(XmModule&)> setup;
        std::vector<int> eventTicks;
        int endTick;
    };
    // Two patterns of 8 rows (48 ticks each), orders 0 and 1, with a note at pattern 0 row 0
    // and one at pattern 1 row 3.
    const FlowCase cases[] = {
        {"past the last order", [](XmModule&) {}, {0, 66}, 96},
        {"past the last order with a restart position",
         [](XmModule& m) { m.restartPosition = 1; },
         {0, 66},
         96},
        {"a pattern break goes on at its row of the next order",
         [](XmModule& m) {
             // Rows 0 to 2 take 18 ticks, then play goes on at row 3 of pattern 1, right on its
             // note. The 5 rows left there add 30.
             Cell(m, 2, 1) = {0, 0, 0, 0xD, 0x03};
         },
         {0, 18},
         18 + 30},
        {"a jump back to an order already played",
         [](XmModule& m) {
             // The jump takes effect after its row has played: 48 ticks of pattern 0 and rows 0 to
             // 4 of pattern 1 make 78.
             Cell(m, 4, 1, 1) = {0, 0, 0, 0xB, 0x00};
         },
         {0, 66},
         48 + 30},
        // (FT2, and libxmp after it, start the next pattern at the row of the last E60, so the
        // loop starts at row 0 here.)
        {"a pattern loop repeats its rows and is not the end",
         [](XmModule& m) {
             Cell(m, 0, 1) = {0, 0, 0, 0xE, 0x60};
             // E62 repeats rows 0 and 1 twice more, so their notes sound three times. Pattern 0
             // thus plays 8 + 4 = 12 rows, or 72 ticks, before pattern 1 begins.
             Cell(m, 1, 1) = {0, 0, 0, 0xE, 0x62};
             Cell(m, 1, 0) = {53, 1};
         },
         {0, 6, 12, 18, 24, 30, 72 + 18},
         72 + 48},
        {"a pattern delay holds its row without playing its note again",
         [](XmModule& m) {
             // EE2 holds the row for two further row lengths, ticks 12 to 30 in all, with one
             // event at 12. Pattern 0 lasts 10 row lengths, or 60 ticks.
             Cell(m, 2, 0) = {53, 1, 0, 0xE, 0xE2};
             Cell(m, 3, 0) = {54, 1};
         },
         {0, 12, 30, 60 + 18},
         60 + 48},
    };
    for (const FlowCase& c : cases) {
        XmModule module = BasicModule(8);
        module.orders = {0, 1};
        module.patterns.push_back(MakeXmPattern(8, module.channels));
        Cell(module, 0, 0) = {49, 1};
        Cell(module, 3, 0, 1) = {50, 1};
        c.setup(module);
        const ModuleRendering r = PlayModule(module);
        std::vector<int> ticks;
        for (const ModuleNoteEvent& e : r.events) {
            // Checked before the division below, which would hide an event that lies inside a
            // tick.
            EXPECT_EQ(e.frame % kTickFrames, 0) << c.what;
            ticks.push_back(static_cast<int>(e.frame / kTickFrames));
        }
        EXPECT_EQ(ticks, c.eventTicks) << c.what;
        EXPECT_EQ(r.endFrame, c.endTick * kTickFrames) << c.what;
        EXPECT_EQ(r.frames, r.endFrame) << c.what;
    }
}

// Renders one module twice, in one go and in uneven pieces, and demands the same sound, events and
// end. The size of a request must not affect what the player produces.
TEST(ModulePlayer, PullingInPiecesGivesTheWholeRendering) {
    XmModule module = BasicModule(8);
    for (int row = 0; row < 8; ++row) {
        // The instrument comes out as 1 or 3, passing over instrument 2, which has no samples and
        // would give no event.
        Cell(module, row, row % 2) = {static_cast<std::uint8_t>(40 + row),
                                      static_cast<std::uint8_t>(1 + 2 * (row % 2))};
    }
    const ModuleRendering whole = PlayModule(module, kModuleMaxFrames, true);
    ASSERT_EQ(whole.frames, 48 * kTickFrames);
    ASSERT_EQ(whole.events.size(), 8u);

    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    std::string error;
    ModulePlayer* player = OpenModulePlayerFromMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(player, nullptr) << error;
    std::vector<std::int16_t> pcm;
    std::vector<ModuleNoteEvent> events;
    // Room for 1000 stereo frames, the largest piece asked for; sizes are in frames, and a frame
    // is two values.
    std::int16_t buffer[2 * 1000];
    // Odd sizes, so that pieces start and end inside ticks.
    const std::size_t sizes[] = {1, 999, 1000, 37, 882, 500};
    for (int call = 0; !ModuleEnded(player); ++call) {
        // Fails the test instead of looping forever if the player never reports its end.
        ASSERT_LT(call, 10000);
        const std::size_t want = sizes[call % 6];
        const std::size_t before = events.size();
        // New events are appended to the vector, so the ones from this call start at index before.
        const std::size_t got = RenderModule(player, buffer, want, &events);
        // Fewer frames than asked for are allowed only in the call that reaches the end.
        EXPECT_TRUE(got == want || ModuleEnded(player));
        pcm.insert(pcm.end(), buffer, buffer + 2 * got);
        // Each event falls within the frames of the call that reports it.
        for (std::size_t i = before; i < events.size(); ++i) {
            // The call covered the frames from played - got up to but not including played. The
            // first call renders 1 frame and may report only frame 0.
            EXPECT_GE(events[i].frame, ModuleFramesPlayed(player) - static_cast<std::int64_t>(got));
            EXPECT_LT(events[i].frame, ModuleFramesPlayed(player));
        }
    }
    EXPECT_EQ(pcm, whole.pcm);
    ASSERT_EQ(events.size(), whole.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].frame, whole.events[i].frame);
    }
    EXPECT_EQ(ModuleEndFrame(player), whole.endFrame);
    EXPECT_EQ(ModuleFramesPlayed(player), whole.frames);
    // Past the end a pull gives no frames and adds no events, so a caller may go on asking.
    EXPECT_EQ(RenderModule(player, buffer, 1000, &events), 0u);
    EXPECT_EQ(events.size(), whole.events.size());
    CloseModulePlayer(player);
}

TEST(ModulePlayer, LengthCapsStopPlayback) {
    XmModule module = BasicModule(64);
    Cell(module, 0, 0) = {49, 1};
    Cell(module, 20, 0) = {50, 1};

    // A limit on the player ends the music at the first tick that would reach it.
    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    std::string error;
    ModulePlayer* player = OpenModulePlayerFromMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(player, nullptr) << error;
    SetModuleFrameLimit(player, 10000);
    const ModuleRendering limited = RenderWholeModule(player, kModuleMaxFrames, false);
    EXPECT_TRUE(ModuleEnded(player));
    // 10,000 frames lie inside the 12th tick, which is played out: 11 ticks make 9702 frames and
    // 12 make 10,584.
    EXPECT_EQ(limited.endFrame, 12 * kTickFrames);
    EXPECT_EQ(limited.frames, 12 * kTickFrames);
    // The second note, in row 20, would come at tick 120, long after the limit.
    EXPECT_EQ(limited.events.size(), 1u);
    CloseModulePlayer(player);

    // A cap on a whole rendering stops it there without calling it the end.
    const ModuleRendering capped = PlayModule(module, 5000, true);
    // Unlike the player's limit, this cap is not rounded to a tick: it cuts inside the sixth.
    EXPECT_EQ(capped.frames, 5000);
    EXPECT_EQ(capped.pcm.size(), 2u * 5000);
    // -1 says that the end was not reached, so a capped rendering cannot be taken for a complete
    // one.
    EXPECT_EQ(capped.endFrame, -1);
    EXPECT_EQ(capped.events.size(), 1u);
}

TEST(ModulePlayer, RefusesFilesThatAreNoModule) {
    std::string error;
    EXPECT_EQ(OpenModulePlayerFromMemory(nullptr, 0, &error), nullptr);
    EXPECT_FALSE(error.empty());

    const std::string text = "this is not a tracker module, just some text";
    // Emptied before each attempt, so the text checked afterwards must come from that attempt.
    error.clear();
    EXPECT_EQ(OpenModulePlayerFromMemory(text.data(), text.size(), &error), nullptr);
    EXPECT_FALSE(error.empty());

    // A module cut inside its header or its patterns is refused.
    const std::vector<std::uint8_t> bytes = SerializeXm(BasicModule());
    for (std::size_t length :
         {std::size_t{17}, std::size_t{60}, std::size_t{200}, std::size_t{350}}) {
        error.clear();
        EXPECT_EQ(OpenModulePlayerFromMemory(bytes.data(), length, &error), nullptr) << length;
        EXPECT_FALSE(error.empty()) << length;
    }

    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("player_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // One path does not exist and the other is a directory; both must be refused with the path in
    // the message.
    for (const std::filesystem::path& path : {dir / "missing.xm", dir}) {
        error.clear();
        EXPECT_EQ(OpenModulePlayer(path.string(), &error), nullptr) << path;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    // The same module from a file plays as from memory.
    const std::string path = (dir / "song.xm").string();
    XmModule module = BasicModule();
    Cell(module, 0, 0) = {49, 1};
    ASSERT_TRUE(WriteXmFile(module, path, &error)) << error;
    ModulePlayer* player = OpenModulePlayer(path, &error);
    ASSERT_NE(player, nullptr) << error;
    EXPECT_EQ(ModuleTitle(player), "fixture");
    const ModuleRendering fromFile = RenderWholeModule(player, kModuleMaxFrames, false);
    CloseModulePlayer(player);
    EXPECT_EQ(fromFile.events.size(), 1u);
    EXPECT_EQ(fromFile.endFrame, PlayModule(module).endFrame);
    std::filesystem::remove_all(dir);
}

// Feeds 300 damaged copies of a good module to the player. Each must either be refused with a
// message or play within its cap and report only events in range.
TEST(ModulePlayer, DamagedModulesNeverCrashOrHang) {
    XmModule module = BasicModule(16);
    module.orders = {0, 0, 0};
    for (int row = 0; row < 16; ++row) {
        // The delays run from 0 to 7, so at speed 6 the good module already holds notes that play
        // late and notes that never play.
        Cell(module, row, row % 2) = {static_cast<std::uint8_t>(30 + row), 1, 0x40, 0xE,
                                      static_cast<std::uint8_t>(0xD0 + row % 8)};
    }
    const std::vector<std::uint8_t> good = SerializeXm(module);
    // A fixed seed gives the same damage in each run, so a failing trial number can be reproduced.
    std::mt19937 random(7);
    int loaded = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> bad = good;
        if (trial < 100) {
            // Cuts to trial percent of the length: trial 0 is empty and trial 50 keeps half.
            bad.resize(bad.size() * static_cast<std::size_t>(trial) / 100);
        } else {
            // Overwrite a few bytes, mostly in the header, pattern and instrument data.
            const std::size_t span = std::min<std::size_t>(bad.size(), 1200);
            // One to eight bytes, depending on the trial; the same position may be hit twice.
            for (int i = 0; i < 1 + trial % 8; ++i) {
                bad[random() % span] = static_cast<std::uint8_t>(random());
            }
        }
        std::string error;
        ModulePlayer* player = OpenModulePlayerFromMemory(bad.data(), bad.size(), &error);
        if (player == nullptr) {
            EXPECT_FALSE(error.empty()) << "trial " << trial;
            continue;
        }
        ++loaded;
        // Ten seconds of sound at most, since damaged orders or speeds may describe very long
        // music.
        const ModuleRendering r = RenderWholeModule(player, 10 * kModuleSampleRate, false);
        EXPECT_LE(r.frames, 10 * kModuleSampleRate);
        for (const ModuleNoteEvent& e : r.events) {
            // Note and volume limits hold whatever the file says, so code that uses events need
            // not expect other values.
            EXPECT_GE(e.note, 0);
            EXPECT_LE(e.note, 95);
            EXPECT_GE(e.volume, 0);
            EXPECT_LE(e.volume, 64);
            EXPECT_GE(e.instrument, 1);
        }
        CloseModulePlayer(player);
    }
    // Some of the damage leaves a playable module; those played within their cap.
    EXPECT_GT(loaded, 0);
}

TEST(ModulePlayer, RendersTwoMinutesOfMusicQuickly) {
    // 16 patterns of 64 rows at speed 6 and 125 BPM: 123 seconds on 8 busy channels.
    XmModule module;
    module.channels = 8;
    for (int p = 0; p < 16; ++p) {
        module.orders.push_back(static_cast<std::uint8_t>(p));
        module.patterns.push_back(MakeXmPattern(64, module.channels));
        for (int row = 0; row < 64; ++row) {
            // Even rows fill all 8 channels and odd rows every second one, 12 notes per pair of
            // rows. That makes 16 * 32 * 12 = 6144 notes, above the 5000 checked below.
            for (int c = 0; c < module.channels; c += 1 + row % 2) {
                XmCellAt(module.patterns.back(), module.channels, row, c) = {
                    static_cast<std::uint8_t>(37 + (row * 7 + c * 5) % 36),
                    static_cast<std::uint8_t>(1 + c % 4)};
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        XmInstrument instrument = PlainInstrument(30 + i * 10);
        // The loop keeps a voice sounding beyond the sample's own length, so that the channels
        // stay busy for the mixer.
        instrument.samples[0].loopStart = 1000;
        instrument.samples[0].loopLength = 20000;
        instrument.volumeEnvelope = {{0, 64}, {40, 24}, {200, 0}};
        module.instruments.push_back(instrument);
    }
    // The time covers serialising, loading and rendering inside PlayModule, but not building the
    // module above.
    const auto start = std::chrono::steady_clock::now();
    const ModuleRendering r = PlayModule(module, kModuleMaxFrames, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.endFrame, 16 * 64 * 6 * kTickFrames);
    EXPECT_GT(r.events.size(), 5000u);
    EXPECT_LT(seconds, 3.0);
}

// Lxx (set the volume envelope's position) on a channel that has no instrument yet: libxmp 4.5
// reads outside its instrument list there. The player keeps the effect from libxmp until the
// channel has an instrument; the sound is what it would be anyway, and Lxx still moves the
// envelope of a channel that plays. The valgrind test of tests/player runs the first case.
TEST(ModulePlayer, EnvelopePositionWaitsForTheChannelsInstrument) {
    // Effects past 9 are numbered by letter, A being 10, so L is 21, or 0x15.
    constexpr std::uint8_t kSetEnvelopePosition = 0x15;
    struct Case {
        const char* what;
        std::function<void(XmModule&)> setup;
        bool changesSound;  // against the same module without the Lxx cells
    };
    const Case cases[] = {
        {"on a channel that never plays",
         [&](XmModule& m) {
             Cell(m, 0, 1) = {0, 0, 0, kSetEnvelopePosition, 0};
             Cell(m, 2, 1) = {0, 7, 0, kSetEnvelopePosition, 4};  // an instrument it lacks
         },
         false},
        {"after the channel's note",
         [&](XmModule& m) {
             // The envelope rises from 0 to 64 over 20 ticks. Set to 16 it gives about 51 at once,
             // while an undisturbed note is only some 6 ticks into its rise here.
             Cell(m, 1, 0) = {0, 0, 0, kSetEnvelopePosition, 16};
         },
         true},
        {"with the note's own instrument",
         [&](XmModule& m) {
             // Only the effect and parameter change; the note and instrument 4 set below in the
             // plain module stay in the cell.
             Cell(m, 0, 0).effect = kSetEnvelopePosition, Cell(m, 0, 0).param = 16;
         },
         true},
        {"on a second channel, before and after its first note",
         [&](XmModule& m) {
             // This one comes before channel 1 has an instrument, the one in row 3 while its note
             // is swelling.
             Cell(m, 0, 1) = {0, 0, 0, kSetEnvelopePosition, 8};
             Cell(m, 2, 1) = {49, 4, 0, 0, 0};
             Cell(m, 3, 1) = {0, 0, 0, kSetEnvelopePosition, 16};
         },
         true},
    };
    for (const Case& c : cases) {
        XmModule plain = BasicModule(8);
        Cell(plain, 0, 0) = {49, 4, 0, 0, 0};  // instrument 4 swells in with its envelope
        XmModule withLxx = plain;
        c.setup(withLxx);
        // Copied from the edited module and stripped only of Lxx, so that notes and instrument
        // numbers the case added stay in both.
        XmModule withoutLxx = withLxx;
        for (XmPattern& pattern : withoutLxx.patterns) {
            for (XmCell& cell : pattern.cells) {
                if (cell.effect == kSetEnvelopePosition) {
                    cell.effect = cell.param = 0;
                }
            }
        }
        const ModuleRendering a = PlayModule(withLxx, kModuleMaxFrames, true);
        const ModuleRendering b = PlayModule(withoutLxx, kModuleMaxFrames, true);
        // With equal lengths, a difference in the samples below can only be a difference in sound.
        ASSERT_EQ(a.frames, b.frames) << c.what;
        // The check works both ways: where changesSound is false the two renderings must agree
        // sample for sample.
        EXPECT_EQ(a.pcm != b.pcm, c.changesSound) << c.what;
    }
}

// Inputs that once made the fuzzer crash inside libxmp (Lxx on a channel without an instrument,
// the probe's mono mixer running past a sample's end) load and play through the player; the
// valgrind test of tests/player checks that libxmp reads nothing outside its data meanwhile.
TEST(ModulePlayer, FuzzerFindingsPlayWithinTheirData) {
    int played = 0;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(LINEBEAT_FUZZ_REGRESSIONS)) {
        std::string error;
        ModulePlayer* player = OpenModulePlayer(entry.path().string(), &error);
        if (player == nullptr) {
            // A file the player refuses is no failure here; the count below makes sure that at
            // least one was played.
            continue;
        }
        ++played;
        const ModuleRendering r = RenderWholeModule(player, 3 * kModuleSampleRate, false);
        EXPECT_LE(r.frames, 3 * kModuleSampleRate) << entry.path();
        CloseModulePlayer(player);
    }
    EXPECT_GT(played, 0);
}

// Where the exit handler of the test below leaves its mark.
std::string g_exitHandlerMark;

void MarkExitHandler() {
    std::ofstream(g_exitHandlerMark, std::ios::app) << getpid() << "\n";
}

// libxmp hands a module packed with RAR to an external unrar in a forked child. Where none can be
// run, that child ends without running the process's exit handlers, which would run a second time
// there (and write out the process's unflushed output again).
TEST(ModulePlayer, PackedModuleWithoutItsUnpackerRunsNoExitHandler) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("player_packed_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string module = (dir / "packed.rar").string();
    std::ofstream(module, std::ios::binary) << "Rar!" << std::string(300, 'x');
    g_exitHandlerMark = (dir / "handlers.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("PATH", dir.c_str(), 1);  // no unrar in it
        std::atexit(MarkExitHandler);
        std::string error;
        CloseModulePlayer(OpenModulePlayer(module, &error));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(g_exitHandlerMark))
        << "an exit handler ran in libxmp's child";
    std::filesystem::remove_all(dir);
}

// The fuzzer's module whose header is shorter than its song (39 bytes: 19 of its 24 orders, in a
// module that says MED2XM made it): the orders the header does not store play pattern 0, and the
// song ends after all 24, loaded from the file or from memory alike.
TEST(ModulePlayer, OrdersPastAShortHeaderPlayPatternZero) {
    const std::string path = std::string(LINEBEAT_FUZZ_REGRESSIONS) + "/short-header-med2xm.xm";
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // A file that could not be opened gives an empty vector, so this also catches a missing file.
    ASSERT_FALSE(bytes.empty()) << path;
    constexpr std::int64_t kEnd = 24 * 4 * 6 * kTickFrames;  // 24 orders of 4 rows at speed 6
    for (const bool fromMemory : {false, true}) {
        std::string error;
        ModulePlayer* player = fromMemory
                                   ? OpenModulePlayerFromMemory(bytes.data(), bytes.size(), &error)
                                   : OpenModulePlayer(path, &error);
        ASSERT_NE(player, nullptr) << error;
        // The cap is twice the expected end, so music that ends too late still reports its real
        // end frame up to there.
        const ModuleRendering r = RenderWholeModule(player, 2 * kEnd, false);
        EXPECT_EQ(r.endFrame, kEnd) << (fromMemory ? "from memory" : "from the file");
        CloseModulePlayer(player);
    }
}
