// --react on the virtual backend: a sound file's notes come from its sound through the stream
// decoder's block hook, the same notes whatever the file's format, and a module keeps its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/decoder/stream_decoder.h"
#include "audio/source/music_source.h"
#include "audio_fixtures.h"
#include "support/recordings.h"
#include "support/run_program.h"

namespace {

class ReactTest : public ::testing::Test {
  protected:
    void SetUp() override { EnableStreamReaction(); }
    void TearDown() override { SetStreamBlockHook(nullptr); }
};

std::vector<std::int16_t> GroovePcm(double seconds) {
    Recording kicks;
    Recording snares;
    Recording hats;
    return RecordingPcm(Groove(seconds, &kicks, &snares, &hats), seconds);
}

// The notes the virtual backend takes from a stream are the analysis of its sound, as a whole
// recording analysed at once gives them: the block hook's blocks, its lag and its last call at
// the end lose nothing.
TEST_F(ReactTest, StreamNotesAreTheAnalysisOfItsSound) {
    const ScratchDir dir("react-notes");
    const std::vector<std::int16_t> pcm = GroovePcm(6.0);
    const std::vector<ModuleNoteEvent> expected = AnalyzeWholeSound(pcm.data(), pcm.size() / 2);
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, format] : {std::pair{"groove.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                       std::pair{"groove.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}}) {
        MusicSource source;
        std::string error;
        ASSERT_TRUE(LoadStreamMusic(WritePcm(dir.File(name), pcm, format), false, &source, &error))
            << error;
        ASSERT_EQ(source.notes.size(), expected.size()) << name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(source.notes[i].position, static_cast<std::uint64_t>(expected[i].frame));
            EXPECT_EQ(source.notes[i].instrument,
                      static_cast<std::uint32_t>(expected[i].instrument));
            EXPECT_EQ(source.notes[i].note, static_cast<std::uint32_t>(expected[i].note));
            EXPECT_EQ(source.notes[i].volume, static_cast<std::uint32_t>(expected[i].volume));
        }
    }
}

// A stream opened while another was half decoded starts an analysis of its own.
TEST_F(ReactTest, EachStreamIsAnalysedAfresh) {
    const ScratchDir dir("react-afresh");
    const std::string path = WritePcm(dir.File("groove.flac"), GroovePcm(4.0));
    std::string error;
    StreamDecoder* abandoned = OpenStreamDecoder(path, &error);
    ASSERT_NE(abandoned, nullptr) << error;
    std::vector<std::int16_t> block(kStreamBlockFrames * 2);
    std::vector<ModuleNoteEvent> ignored;
    for (int i = 0; i < 10; ++i) {
        DecodeStreamBlock(abandoned, block.data(), &ignored);
    }
    CloseStreamDecoder(abandoned);
    MusicSource first;
    MusicSource second;
    ASSERT_TRUE(LoadStreamMusic(path, false, &first, &error)) << error;
    ASSERT_TRUE(LoadStreamMusic(path, false, &second, &error)) << error;
    ASSERT_FALSE(first.notes.empty());
    ASSERT_EQ(first.notes.size(), second.notes.size());
    for (std::size_t i = 0; i < first.notes.size(); ++i) {
        EXPECT_EQ(first.notes[i].position, second.notes[i].position);
        EXPECT_EQ(first.notes[i].instrument, second.notes[i].instrument);
    }
}

TEST_F(ReactTest, SilenceAndModulesGiveNoHeardNotes) {
    const ScratchDir dir("react-none");
    MusicSource silence;
    std::string error;
    ASSERT_TRUE(LoadStreamMusic(
        WritePcm(dir.File("silence.flac"), std::vector<std::int16_t>(44100 * 4 * 2, 0)), false,
        &silence, &error))
        << error;
    EXPECT_TRUE(silence.notes.empty());
    EXPECT_FALSE(IsSoundFile(WriteModule(ShortSong(), dir.File("song.xm"))));
    EXPECT_FALSE(IsSoundFile(dir.File("missing.flac")));
    EXPECT_TRUE(IsSoundFile(dir.File("silence.flac")));
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ProgramRun Capture(const ScratchDir& dir, const std::vector<std::string>& args) {
    return RunProgram(LINEBEAT_CAPTURE_PATH, args, dir.Path().string());
}

// linebeat-capture --react: the same recording gives the same notes on every run, and those
// notes played back as an events script give the very frames of the run that heard them.
TEST(CaptureReact, HeardNotesAreTheSameEachRunAndReplayToTheSameFrames) {
    const ScratchDir dir("capture-react");
    WritePcm(dir.File("band.flac"), GroovePcm(4.0));
    const ProgramRun first =
        Capture(dir, {"--react", "--music", "band.flac", "--hash", "--events-out", "first.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    const ProgramRun second =
        Capture(dir, {"--music", "band.flac", "--react", "--events-out", "second.txt"});
    ASSERT_EQ(second.status, 0) << second.err;
    const std::string notes = ReadText(dir.File("first.txt"));
    EXPECT_EQ(ReadText(dir.File("second.txt")), notes);
    EXPECT_GT(std::count(notes.begin(), notes.end(), '\n'), 20) << notes;
    const ProgramRun replay = Capture(dir, {"--events", "first.txt", "--hash"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, first.out);
    // Without --react the recording arms nothing: only the end is in its events.
    const ProgramRun plain =
        Capture(dir, {"--music", "band.flac", "--hash", "--events-out", "plain.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out, first.out);
    const std::string plainNotes = ReadText(dir.File("plain.txt"));
    EXPECT_EQ(std::count(plainNotes.begin(), plainNotes.end(), '\n'), 2) << plainNotes;
}

// linebeat-capture --react=live: the notes are those of the live analysis of the sound, each at
// the time it was decided, in order.
TEST(CaptureReact, LiveNotesAreTheLiveAnalysisAtTheirDecidedTimes) {
    const ScratchDir dir("capture-react-live");
    const std::vector<std::int16_t> pcm = GroovePcm(4.0);
    WritePcm(dir.File("band.flac"), pcm);
    const std::vector<ModuleNoteEvent> expected =
        AnalyzeWholeSound(pcm.data(), pcm.size() / 2, AnalysisMode::kLive);
    ASSERT_FALSE(expected.empty());
    const ProgramRun live =
        Capture(dir, {"--react=live", "--music", "band.flac", "--events-out", "live.txt"});
    ASSERT_EQ(live.status, 0) << live.err;
    std::istringstream lines(ReadText(dir.File("live.txt")));
    std::string line;
    std::size_t i = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("end", 0) == 0) {
            continue;
        }
        ASSERT_LT(i, expected.size()) << line;
        std::istringstream fields(line);
        double ms = 0;
        int instrument = 0;
        int note = 0;
        fields >> ms >> instrument >> note;
        EXPECT_NEAR(ms, expected[i].frame * 1000.0 / 44100.0, 1.0) << line;
        EXPECT_EQ(instrument, expected[i].instrument) << line;
        EXPECT_EQ(note, expected[i].note) << line;
        ++i;
    }
    EXPECT_EQ(i, expected.size());
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--react=live", "--react", "--music", "band.flac", "--hash"},
          {"--react=live", "--events", "live.txt", "--hash"}}) {
        const ProgramRun run = Capture(dir, refused);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("exclude each other"), std::string::npos) << run.err;
    }
}

// An events script as --events-out writes it: its notes' lines as (ms, the rest), and its end.
struct Script {
    std::vector<std::pair<long long, std::string>> notes;
    long long end = 0;
};

Script ReadScript(const std::string& path) {
    Script script;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("end ", 0) == 0) {
            script.end = std::stoll(line.substr(4));
        } else if (!line.empty() && line[0] != '#') {
            const std::size_t at = line.find(' ');
            script.notes.emplace_back(std::stoll(line.substr(0, at)), line.substr(at));
        }
    }
    return script;
}

// Left and Right in a sound file with --react: the notes heard before the key, then those an
// analysis that begins at the new place finds (those of a file that begins there), each at its
// time after the jump; every frame is the one that script of notes gives. Back past the start
// hears the file from its start again; forward past its end ends the music at once.
TEST(CaptureReact, ASeekHearsTheSoundAfreshFromTheNewPlace) {
    const ScratchDir dir("capture-react-seek");
    const std::vector<std::int16_t> pcm = GroovePcm(12.0);
    WritePcm(dir.File("band.wav"), pcm, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(Capture(dir, {"--react", "--music", "band.wav", "--events-out", "full.txt"}).status,
              0);
    const Script full = ReadScript(dir.File("full.txt"));
    ASSERT_GT(full.notes.size(), 40u);
    constexpr long long kMusicStart = 5030;  // virtual time of music time 0
    struct Seek {
        const char* key;
        long long musicTime;  // when it is pressed
        long long target;     // the music time it goes to: whole 10 ms, whole frames
    };
    for (const Seek seek : {Seek{"right", 2010, 7010}, Seek{"left", 9000, 4000},
                            Seek{"left", 3330, 0}, Seek{"right", 8000, 13000}}) {
        std::string heard;
        for (const auto& [ms, rest] : full.notes) {
            if (ms <= seek.musicTime) {  // the syncs of a time run before its key
                heard += std::to_string(ms) + rest + "\n";
            }
        }
        long long end = seek.musicTime;
        const std::size_t from = static_cast<std::size_t>(seek.target * 441 / 10) * 2;
        if (from < pcm.size()) {
            WritePcm(dir.File("rest.wav"),
                     std::vector<std::int16_t>(pcm.begin() + static_cast<std::ptrdiff_t>(from),
                                               pcm.end()),
                     SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            ASSERT_EQ(
                Capture(dir, {"--react", "--music", "rest.wav", "--events-out", "rest.txt"}).status,
                0);
            const Script rest = ReadScript(dir.File("rest.txt"));
            for (const auto& [ms, line] : rest.notes) {
                heard += std::to_string(ms + seek.musicTime) + line + "\n";
            }
            end += rest.end;
        }
        std::ofstream(dir.File("heard.txt")) << heard << "end " << end << "\n";
        const ProgramRun sought =
            Capture(dir, {"--react", "--music", "band.wav", "--hash", "--key",
                          std::to_string(kMusicStart + seek.musicTime) + ":" + seek.key});
        const ProgramRun expected = Capture(dir, {"--events", "heard.txt", "--hash"});
        ASSERT_EQ(sought.status, 0) << sought.err;
        ASSERT_EQ(expected.status, 0) << expected.err;
        EXPECT_NE(sought.out.find("exit 1"), std::string::npos);
        EXPECT_EQ(sought.out, expected.out) << seek.key << " at " << seek.musicTime;
    }
}

// The note lines of an events script, comments and the end left out.
std::vector<std::string> NoteLines(const std::string& script) {
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#' && line.rfind("end", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// --react on a module keeps its notes and their times, and each arms the effects its
// instrument's sound fits: the capture writes those notes, with the map as comments, and prints
// the map with --show-map. The note of instrument 33, which has no effect of its number, arms one
// too. --map alone changes only the instruments it names. With --events, --react is refused.
TEST(CaptureReact, ModuleNotesArmTheEffectsTheirInstrumentsFit) {
    const ScratchDir dir("capture-react-module");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const ProgramRun plain = Capture(dir, {"--music", "song.xm", "--events-out", "plain.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramRun react =
        Capture(dir, {"--react", "--show-map", "--music", "song.xm", "--events-out", "react.txt"});
    ASSERT_EQ(react.status, 0) << react.err;
    EXPECT_NE(react.err.find(" 33 "), std::string::npos) << react.err;
    const std::string reactScript = ReadText(dir.File("react.txt"));
    EXPECT_NE(reactScript.find("# the module's instruments and the effects they arm:\n# "),
              std::string::npos)
        << reactScript;
    std::set<std::string> plainTimes;
    for (const std::string& line : NoteLines(ReadText(dir.File("plain.txt")))) {
        plainTimes.insert(line.substr(0, line.find(' ')));
    }
    std::set<std::string> reactTimes;
    for (const std::string& line : NoteLines(reactScript)) {
        reactTimes.insert(line.substr(0, line.find(' ')));
        const int effect = std::stoi(line.substr(line.find(' ') + 1));
        EXPECT_TRUE(effect >= 1 && effect <= 13 && effect != 4 && effect != 11) << line;
    }
    EXPECT_TRUE(
        std::includes(reactTimes.begin(), reactTimes.end(), plainTimes.begin(), plainTimes.end()));
    EXPECT_EQ(reactTimes.size(), plainTimes.size() + 1);

    const ProgramRun mapped =
        Capture(dir, {"--map", "4=10", "--music", "song.xm", "--events-out", "mapped.txt"});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    std::vector<std::string> expected;
    for (std::string line : NoteLines(ReadText(dir.File("plain.txt")))) {
        const std::size_t at = line.find(' ');
        if (line.compare(at, 3, " 4 ") == 0) {
            line.replace(at, 3, " 10 ");
        }
        expected.push_back(line);
    }
    EXPECT_EQ(NoteLines(ReadText(dir.File("mapped.txt"))), expected);

    std::ofstream(dir.File("notes.txt")) << "0 5 0 64\n";
    const ProgramRun events = Capture(dir, {"--react", "--events", "notes.txt", "--hash"});
    EXPECT_EQ(events.status, 2);
    EXPECT_NE(events.err.find("--react and --events exclude each other"), std::string::npos)
        << events.err;
}

}  // namespace
