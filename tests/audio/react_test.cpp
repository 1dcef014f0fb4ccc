// --react on the virtual backend: a sound file's notes come from its sound through the stream
// decoder's block hook, the same notes whatever the file's format, and a module keeps its own.
#include <gtest/gtest.h>

#include <vector>

#include "audio_fixtures.h"
#include "platform/backends/virtual/music_source.h"
#include "platform/shared/audio/sound_analysis.h"
#include "platform/shared/audio/stream_decoder.h"
#include "platform/shared/audio/stream_reaction.h"
#include "support/recordings.h"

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

}  // namespace
