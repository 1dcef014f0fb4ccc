// libFuzzer target: arbitrary sound at an arbitrary rate and number of channels (analysis_input.h)
// as a WAV file, decoded the way --react decodes a recording (the stream decoder's blocks, brought
// to 44,100 Hz stereo, through the sound analysis' block hook), then the same decoded sound fed to
// a fresh analysis in the input's own block sizes. Both must give the same notes, in order, within
// their ranges and the hook's lag.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis_input.h"
#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/sound_analysis_testing.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/decoder/stream_decoder.h"
#include "memory_file.h"

namespace {

// Longer sounds are left out: a very low rate brought up to 44,100 Hz would otherwise make minutes
// of sound of a few bytes, and the analysis of each second costs some tens of ms here. (They are
// not cut either: a stream decoded up to a limit ends without the analysis' last notes.)
constexpr std::int64_t kMaxFrames = kModuleSampleRate * 4;

// The instruments the analysis gives notes of.
constexpr int kInstruments[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13};

void PutLittleEndian(std::vector<std::uint8_t>* bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A 16-bit PCM WAV of the input's samples.
std::vector<std::uint8_t> WavBytes(const AnalysisInput& input) {
    const std::uint32_t frames = static_cast<std::uint32_t>(input.samples.size()) /
                                 static_cast<std::uint32_t>(input.channels);
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(input.channels) * 2;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(input.channels) * 2;
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
    PutLittleEndian(&bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittleEndian(&bytes, 16, 4);
    PutLittleEndian(&bytes, 1, 2);  // PCM
    PutLittleEndian(&bytes, static_cast<std::uint32_t>(input.channels), 2);
    PutLittleEndian(&bytes, input.rate, 4);
    PutLittleEndian(&bytes, input.rate * blockAlign, 4);
    PutLittleEndian(&bytes, blockAlign, 2);
    PutLittleEndian(&bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutLittleEndian(&bytes, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames * static_cast<std::uint32_t>(input.channels); ++i) {
        PutLittleEndian(&bytes, static_cast<std::uint16_t>(input.samples[i]), 2);
    }
    return bytes;
}

// The notes of a sound of frames frames: in order, each of an instrument the analysis gives,
// within the note and volume ranges, inside the sound.
void CheckNotes(const std::vector<ModuleNoteEvent>& notes, std::int64_t frames) {
    std::int64_t last = 0;
    for (const ModuleNoteEvent& note : notes) {
        Require(note.frame >= last && note.frame < std::max<std::int64_t>(frames, 1),
                "a note out of order or outside the sound");
        Require(std::find(std::begin(kInstruments), std::end(kInstruments), note.instrument) !=
                    std::end(kInstruments),
                "a note of an instrument the analysis does not give");
        Require(note.note >= 0 && note.note <= 95 && note.volume >= 0 && note.volume <= 64,
                "a note outside its ranges");
        last = note.frame;
    }
}

// Whether the two lists hold the same notes; when not, the first that differs is printed, for
// whoever replays the input.
bool SameNotes(const std::vector<ModuleNoteEvent>& a, const std::vector<ModuleNoteEvent>& b) {
    const auto same = [](const ModuleNoteEvent& x, const ModuleNoteEvent& y) {
        return x.frame == y.frame && x.instrument == y.instrument && x.note == y.note &&
               x.volume == y.volume;
    };
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), same);
    if (differ.first == a.end() && differ.second == b.end()) {
        return true;
    }
    const auto print = [](const char* which, const std::vector<ModuleNoteEvent>& notes,
                          std::vector<ModuleNoteEvent>::const_iterator at) {
        if (at == notes.end()) {
            std::fprintf(stderr, "  %s: no note %zu (of %zu)\n", which,
                         static_cast<std::size_t>(at - notes.begin()), notes.size());
        } else {
            std::fprintf(stderr, "  %s: note %zu (of %zu) at frame %lld: %d %d %d\n", which,
                         static_cast<std::size_t>(at - notes.begin()), notes.size(),
                         static_cast<long long>(at->frame), at->instrument, at->note, at->volume);
        }
    };
    print("decoded", a, differ.first);
    print("in the input's blocks", b, differ.second);
    return false;
}

// The decoded sound fed to a fresh analysis in the input's block sizes, used in turn (one of them
// above 0); no note comes later than the lag allows.
std::vector<ModuleNoteEvent> AnalyzeInBlocks(const std::vector<std::int16_t>& stereo,
                                             const std::vector<std::uint16_t>& blocks) {
    SoundAnalyzer* analyzer = OpenSoundAnalyzer();
    Require(analyzer != nullptr, "the analysis could not be set up");
    std::vector<ModuleNoteEvent> notes;
    const std::size_t frames = stereo.size() / 2;
    std::size_t done = 0;
    for (std::size_t turn = 0; done < frames; ++turn) {
        const std::size_t size = std::min<std::size_t>(blocks[turn % blocks.size()], frames - done);
        const std::size_t before = notes.size();
        AnalyzeSound(analyzer, stereo.data() + 2 * done, size, &notes);
        // The analysis hands notes out as each hop ends, so a block that begins inside a hop may
        // bring notes up to that hop's start less the lag.
        const std::int64_t hopStart =
            static_cast<std::int64_t>(done) / kAnalysisHopFrames * kAnalysisHopFrames;
        for (std::size_t i = before; i < notes.size(); ++i) {
            if (notes[i].frame < hopStart - kAnalysisLagFrames) {
                std::fprintf(stderr, "  a note at frame %lld (%d %d %d) after frame %zu\n",
                             static_cast<long long>(notes[i].frame), notes[i].instrument,
                             notes[i].note, notes[i].volume, done);
                Require(false, "a note handed out later than the lag");
            }
        }
        done += size;
    }
    Require(SoundFramesAnalyzed(analyzer) == static_cast<std::int64_t>(frames),
            "the analysis counts other frames than it was fed");
    FinishSoundAnalysis(analyzer, &notes);
    CloseSoundAnalyzer(analyzer);
    return notes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnableStreamReaction();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AnalysisInput input;
    if (!ParseAnalysisInput(data, size, &input)) {
        return 0;
    }
    const std::uint64_t frames = input.samples.size() / static_cast<std::size_t>(input.channels);
    if (frames * kModuleSampleRate / input.rate + 1 > static_cast<std::uint64_t>(kMaxFrames)) {
        return 0;
    }
    const std::vector<std::uint8_t> wav = WavBytes(input);
    const std::string path = WriteMemoryFile(wav.data(), wav.size());
    if (path.empty()) {
        return 0;
    }
    std::vector<std::int16_t> stereo;
    std::vector<ModuleNoteEvent> notes;
    std::int64_t decoded = 0;
    std::string error;
    if (!DecodeStreamFile(path, &stereo, &error, &notes, &decoded)) {
        Require(!error.empty(), "a refused sound without a message");
        return 0;
    }
    Require(decoded >= 0 && decoded <= kMaxFrames &&
                stereo.size() == static_cast<std::size_t>(decoded) * 2,
            "the decoded sound is not as long as its count");
    CheckNotes(notes, decoded);
    if (std::all_of(input.blocks.begin(), input.blocks.end(),
                    [](std::uint16_t block) { return block == 0; })) {
        return 0;
    }
    Require(SameNotes(notes, AnalyzeInBlocks(stereo, input.blocks)),
            "other blocks of the same sound give other notes");
    return 0;
}
