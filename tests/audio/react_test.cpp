// --react on the virtual backend: a sound file's notes come from its sound through the stream
// decoder's block hook, the same notes whatever the file's format, and a module keeps its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// --react on a module changes nothing, and says so; with --events it is refused.
TEST(CaptureReact, ModuleKeepsItsOwnNotes) {
    const ScratchDir dir("capture-react-module");
    WriteModule(ShortSong(), dir.File("song.xm"));
    const ProgramRun plain = Capture(dir, {"--music", "song.xm", "--hash"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramRun react = Capture(dir, {"--react", "--music", "song.xm", "--hash"});
    ASSERT_EQ(react.status, 0) << react.err;
    EXPECT_EQ(react.out, plain.out);
    EXPECT_NE(react.err.find("--react: song.xm is not a sound file"), std::string::npos)
        << react.err;
    std::ofstream(dir.File("notes.txt")) << "0 5 0 64\n";
    const ProgramRun events = Capture(dir, {"--react", "--events", "notes.txt", "--hash"});
    EXPECT_EQ(events.status, 2);
    EXPECT_NE(events.err.find("--react and --events exclude each other"), std::string::npos)
        << events.err;
}

}  // namespace
