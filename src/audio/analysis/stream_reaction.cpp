// The block hook of --react: one sound analysis a stream, fed every block in order and finished
// at the stream's end.
#include "audio/analysis/stream_reaction.h"

#include "audio/analysis/sound_analysis.h"
#include "audio/decoder/stream_decoder.h"

namespace {

// The analysis of the stream being decoded: one stream at a time, on the thread that decodes it.
SoundAnalyzer* g_analyzer = nullptr;
AnalysisMode g_mode = AnalysisMode::kRecording;
std::int64_t g_analysisStart = 0;   // the stream's frame where that analysis began
std::int64_t g_analyzedFrames = 0;  // where the next block of that stream must begin

void AnalyzeStreamBlock(const std::int16_t* stereo, std::size_t frames, std::int64_t firstFrame,
                        std::vector<ModuleNoteEvent>* notes) {
    // A stream's first block begins a new analysis; so does a block that does not follow the last
    // one: a seek, after which the sound is heard afresh from its new place, as if it began there
    // (what was heard before the jump would mix two sounds).
    if (firstFrame == 0 || firstFrame != g_analyzedFrames) {
        CloseSoundAnalyzer(g_analyzer);
        g_analyzer = OpenSoundAnalyzer(g_mode);
        g_analysisStart = firstFrame;
        g_analyzedFrames = firstFrame;
    }
    if (g_analyzer == nullptr) {
        return;
    }
    // The analysis counts the frames it was fed; the stream's notes lie where it began.
    const std::size_t first = notes->size();
    if (frames == 0) {
        FinishSoundAnalysis(g_analyzer, notes);
        CloseSoundAnalyzer(g_analyzer);
        g_analyzer = nullptr;
        g_analyzedFrames = -1;
    } else {
        AnalyzeSound(g_analyzer, stereo, frames, notes);
        g_analyzedFrames += static_cast<std::int64_t>(frames);
    }
    for (std::size_t i = first; i < notes->size(); ++i) {
        (*notes)[i].frame += g_analysisStart;
    }
}

}  // namespace

void EnableStreamReaction(AnalysisMode mode) {
    g_mode = mode;
    // Live notes lie where they are decided, within the block that decided them.
    SetStreamBlockHook(AnalyzeStreamBlock, mode == AnalysisMode::kLive ? 0 : kAnalysisLagFrames);
}

bool IsSoundFile(const std::string& path) {
    std::string error;
    StreamDecoder* decoder = OpenStreamDecoder(path, &error);
    CloseStreamDecoder(decoder);
    return decoder != nullptr;
}
