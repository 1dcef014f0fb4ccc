// The music start-up through the virtual audio library, the notes that arm effect slots, the
// silent show without music, and the events-script reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "compose/scheduler.h"
#include "music/music.h"
#include "shell/shell.h"
#include "show_fixture.h"

namespace {

std::vector<std::string> AudioCalls() {
    std::vector<std::string> calls;
    for (const std::string& call : VirtualRecordOfRun().calls) {
        if (call.rfind("BASS_", 0) == 0) {
            calls.push_back(call);
        }
    }
    return calls;
}

std::vector<std::string> ExpectedStartUp(const char* channel, bool stream) {
    std::vector<std::string> calls = {"BASS_Init(-1, 44100, 0, 1)"};
    calls.push_back(stream ? "BASS_StreamCreateFile(0, vomak.xm, 0, 0, 0)"
                           : "BASS_StreamCreateFile(0, vomak.xm, 0, 0, 0) -> 0");
    if (!stream) {
        calls.push_back(std::string("BASS_MusicLoad(0, vomak.xm, 0, 0, 5)") +
                        (std::string(channel) == "0x0" ? " -> 0" : ""));
    }
    calls.push_back(std::string("BASS_ChannelSetSync(") + channel + ", 2, 0x00000000, 0)");
    for (int i = 0; i < 32; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "BASS_ChannelSetSync(%s, 1, 0xFFFF%04X, %d)", channel, i,
                      i);
        calls.push_back(line);
    }
    calls.push_back("BASS_Start()");
    calls.push_back(stream ? std::string("BASS_StreamPlay(") + channel + ", 0, 0)"
                           : std::string("BASS_MusicPlayEx(") + channel + ", 0, -1, 1)");
    calls.push_back("BASS_Free()");
    return calls;
}

TEST(MusicTest, ModuleStartsAfterTheIntroInOrder) {
    const MusicSource music = Notes("end 100\n");
    RunVirtualShow(ShowConfig(&music));
    EXPECT_EQ(AudioCalls(), ExpectedStartUp("0x20001", false));
    EXPECT_EQ(g_musicChannel, 0x20001u);
}

TEST(MusicTest, StreamIsPreferredToAModule) {
    MusicSource music = Notes("end 100\n");
    music.isStream = true;
    RunVirtualShow(ShowConfig(&music));
    EXPECT_EQ(AudioCalls(), ExpectedStartUp("0x10001", true));
}

// Without music the channel is 0, nothing is armed and nothing ends the show but the user.
TEST(MusicTest, MissingMusicRunsSilentUntilEscape) {
    VirtualConfig config = ShowConfig(nullptr);
    config.input = {Key(9000, "escape")};
    const VirtualRunResult result = RunVirtualShow(config);
    std::vector<std::string> expected = ExpectedStartUp("0x0", false);
    expected.insert(expected.end() - 1, "BASS_Free()");  // Escape's, before shutdown's
    EXPECT_EQ(AudioCalls(), expected);
    EXPECT_EQ(result.exitCode, kExitUserEnded);
    EXPECT_EQ(LastFrameTime(), 8950u);
    EXPECT_TRUE(VirtualRecordOfRun().syncs.empty());
    EXPECT_TRUE(VirtualRecordOfRun().messageBoxes.empty());
}

TEST(MusicTest, OnInstrumentArmsTheSlotWithNoteAndVolume) {
    ResetVirtualPlatform(VirtualConfig{});
    OnInstrument(0, 0, 0xFFFE0031u, 7);
    const EffectSlot& slot = g_effectSlots[7];
    EXPECT_EQ(slot.active.load(), 1);
    EXPECT_EQ(slot.trigger.load(), 1);
    EXPECT_EQ(slot.note.load(), 0x31);
    EXPECT_EQ(slot.volume.load(), 0xFFFE);  // the high word, unsigned
    OnMusicEnd(0, 0, 0, 0);
    EXPECT_EQ(g_musicEnded.load(), 1);
}

// Notes fire at their music times before the next message; only instruments 0 to 31 have
// syncs, and two notes between frames leave the second note's values in one armed slot. Slot 4
// has no effect, so it keeps what the notes wrote.
TEST(MusicTest, NotesFireTheRegisteredSyncsAtTheirTimes) {
    const MusicSource music = Notes(
        "0 4 10 20\n"
        "20 4 11 21\n"
        "30 40 1 1\n"
        "30 31 5 6\n"
        "end 1000\n");
    RunVirtualShow(ShowConfig(&music));
    const std::vector<VirtualSync>& syncs = VirtualRecordOfRun().syncs;
    ASSERT_EQ(syncs.size(), 4u);
    // Music time 0 is 5100 ms: the notes at 0, 20 and 30 ms fire before the 5150 ms message.
    EXPECT_EQ(syncs[0].time, kMusicStart);
    EXPECT_EQ(syncs[0].user, 4u);
    EXPECT_EQ(syncs[0].data, 10u | (20u << 16));
    EXPECT_EQ(syncs[1].time, kMusicStart + kFrameMs);
    EXPECT_EQ(syncs[2].user, 31u);
    EXPECT_EQ(syncs[3].type, BASS_SYNC_END);
    EXPECT_EQ(syncs[3].time, kMusicStart + 1000);
    EXPECT_EQ(g_effectSlots[4].trigger.load(), 1);
    EXPECT_EQ(g_effectSlots[4].note.load(), 11);
    EXPECT_EQ(g_effectSlots[4].volume.load(), 21);
    EXPECT_EQ(g_effectSlots[40].active.load(), 0);
}

TEST(MusicTest, NoteArmsItsEffectForTheNextFrame) {
    const MusicSource music = Notes("0 7 40 64\nend 1000\n");
    VirtualConfig config = ShowConfig(&music);
    std::vector<std::int32_t> triggers;  // slot 7's trigger after each show frame
    config.onFrame = [&](const VirtualFrame& frame) {
        if (frame.time > kMusicStart && frame.time < kMusicStart + 200) {
            triggers.push_back(g_effectSlots[7].trigger.load());
        }
    };
    RunVirtualShow(config);
    // The effect ran in the first show frame and took the trigger; it is not armed again.
    EXPECT_EQ(triggers, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(g_effectSlots[7].note.load(), 40);
    EXPECT_EQ(g_effectSlots[7].volume.load(), 64);
}

struct ScriptCase {
    const char* text;
    const char* error;  // part of the message, nullptr: valid
};

// How a case shows in the test's name and messages.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    // The script's own text, lines joined by " | ", so that every case is named apart.
    if (*c.text == '\0') {
        *os << "empty";
    }
    for (const char* p = c.text; *p != '\0'; ++p) {
        switch (*p) {
            case '\n':
                *os << (p[1] != '\0' ? " | " : "");
                break;
            case '\r':
                *os << "CR";
                break;
            case '\t':
                *os << "TAB";
                break;
            default:
                *os << *p;
        }
    }
}

class EventsScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(EventsScriptTest, AcceptsNotesAndNamesTheBadLine) {
    MusicSource source;
    source.notes.push_back({1, 2, 3, 4});  // left untouched on an error
    std::string error;
    const bool parsed = ParseEventsScript(GetParam().text, "notes.txt", &source, &error);
    if (GetParam().error == nullptr) {
        EXPECT_TRUE(parsed) << error;
    } else {
        EXPECT_FALSE(parsed);
        EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
        EXPECT_EQ(source.notes.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EventsScriptTest,
    ::testing::Values(ScriptCase{"", nullptr}, ScriptCase{"# only a comment\n\n", nullptr},
                      ScriptCase{"0 1 2 3\r\n5\t1 2 3 # trailing\nend 5\n", nullptr},
                      ScriptCase{"0 1 2 3\n0 1 2\n", "notes.txt:2: expected"},
                      ScriptCase{"0 1 2 3 4\n", "notes.txt:1: expected"},
                      ScriptCase{"\n\n-5 1 2 3\n", "notes.txt:3:"},
                      ScriptCase{"0 1 65536 3\n", "notes.txt:1:"},
                      ScriptCase{"0 1 2 65536\n", "notes.txt:1:"},
                      ScriptCase{"4294967296 1 2 3\n", "notes.txt:1:"},
                      ScriptCase{"0 x 2 3\n", "got '0 x 2 3'"},
                      ScriptCase{"10 1 2 3\n5 1 2 3\n", "notes.txt:2: note at 5 ms comes before"},
                      ScriptCase{"end 5\nend 6\n", "notes.txt:2: a second 'end'"},
                      ScriptCase{"end\n", "notes.txt:1: expected 'end <ms>'"},
                      ScriptCase{"end 5\n9 1 2 3\n", "comes after the end at 5 ms"}));

TEST(EventsScriptTest, ReadsValuesAndTheEnd) {
    MusicSource source;
    std::string error;
    ASSERT_TRUE(ParseEventsScript("100 7 50 64\n100 40 1 2\nend 3000\n", "x", &source, &error));
    ASSERT_EQ(source.notes.size(), 2u);
    EXPECT_EQ(source.notes[0].position, 100u);
    EXPECT_EQ(source.notes[0].instrument, 7u);
    EXPECT_EQ(source.notes[0].note, 50u);
    EXPECT_EQ(source.notes[0].volume, 64u);
    EXPECT_TRUE(source.hasEnd);
    EXPECT_EQ(source.endPosition, 3000u);
    EXPECT_EQ(source.positionRate, 1000u);
}

TEST(EventsScriptTest, UnreadableFileIsAnError) {
    MusicSource source;
    std::string error;
    EXPECT_FALSE(LoadEventsScript("/nonexistent/notes.txt", &source, &error));
    EXPECT_NE(error.find("/nonexistent/notes.txt"), std::string::npos);
    EXPECT_FALSE(LoadEventsScript("/", &source, &error));
}

}  // namespace
