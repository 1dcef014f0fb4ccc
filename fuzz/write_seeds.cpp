// write-fuzz-seeds: writes the fuzzers' seed corpora. The music fuzzer's: small modules made with
// the XM writer that reach the player's note rules (delays, portamento, key-off, loops, jumps,
// missing instruments, envelopes), a MOD, an S3M and an IT, and short sampled sound files made
// with libsndfile (WAV, FLAC, Ogg Vorbis, Opus, MP3). The analysis fuzzer's: the tests'
// synthesized recordings (drums, bass, chords, melody, a band) at several rates, channels and
// block sizes.
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis_input.h"
#include "seed_modules.h"
#include "support/recordings.h"
#include "track/xm_writer.h"

namespace {

// A short sawtooth, small enough to keep the seeds small.
XmInstrument SmallInstrument(int frames, int volume) {
    XmInstrument instrument;
    instrument.name = "seed";
    instrument.samples.push_back(
        MakeXmSawtooth({.frames = frames, .period = 16, .low = -16000, .step = 2000}, volume));
    return instrument;
}

// Cells name instruments by their place in this list, counted from 1: 1 is the plain sawtooth, 2
// has no samples, 3 is looped with an envelope. Modules() relies on that order, and on 7 being
// absent, so a new instrument belongs at the end.
XmModule BaseModule(int channels, int rows) {
    XmModule module;
    module.name = "seed";
    module.channels = channels;
    module.orders = {0};
    module.patterns.push_back(MakeXmPattern(rows, channels));
    module.instruments.push_back(SmallInstrument(64, 40));
    XmInstrument empty;
    empty.name = "no samples";
    module.instruments.push_back(empty);
    XmInstrument looped = SmallInstrument(48, 64);
    // The loop covers 32 of the 48 frames and runs back and forth, so a held note outlasts its
    // sample.
    looped.samples[0].loopLength = 32;
    looped.samples[0].pingPong = true;
    // The envelope climbs to 64 at tick 4 and waits there, at point 1 (points count from 0), until
    // a key-off lets it go on to 20 at tick 12 while the fadeout runs.
    looped.volumeEnvelope = {{0, 0}, {4, 64}, {12, 20}};
    looped.volumeSustainPoint = 1;
    looped.fadeout = 512;
    module.instruments.push_back(looped);
    return module;
}

// The pattern comes last and defaults to the first. module.channels is handed on to find the cell,
// so each pattern must have been made with the module's own channel count.
XmCell& At(XmModule& module, int row, int channel, int pattern = 0) {
    return XmCellAt(module.patterns[static_cast<std::size_t>(pattern)], module.channels, row,
                    channel);
}

// Each pair is a file name and its module. emplace_back copies the module, so its cells must be
// set before that call. A cell holds note, instrument, volume column, effect and parameter; note
// 49 is C-4.
std::vector<std::pair<std::string, XmModule>> Modules() {
    std::vector<std::pair<std::string, XmModule>> modules;

    XmModule plain = BaseModule(2, 16);
    // Channel 0 takes the even rows with rising notes, 49 on row 0 to 63 on row 14; channel 1
    // answers on the odd rows. Both end at volume 32, one by the volume column (0x30), the other
    // by effect C (0x20).
    for (int row = 0; row < 16; row += 2) {
        At(plain, row, 0) = {static_cast<std::uint8_t>(49 + row), 1, 0x30, 0, 0};
        At(plain, row + 1, 1) = {61, 3, 0, 0xC, 0x20};
    }
    modules.emplace_back("plain.xm", plain);

    XmModule effects = BaseModule(4, 16);
    At(effects, 0, 0) = {49, 1, 0, 0xE, 0xD2};  // note delay
    // With no instrument given, this slides the note that row 0 started on the same channel
    // towards 53; on another channel there would be nothing to slide from.
    At(effects, 1, 0) = {53, 0, 0, 0x3, 0x10};  // tone portamento
    At(effects, 2, 0) = {kXmKeyOff, 3, 0, 0xE, 0xD1};
    At(effects, 3, 1) = {49, 7, 0, 0, 0};           // an instrument the module lacks
    At(effects, 4, 1) = {49, 2, 0, 0, 0};           // the one without samples
    At(effects, 5, 2) = {49, 3, 0, 0x14, 0};        // K00 next to a note
    At(effects, 6, 2) = {50, 1, 0, 0xE, 0x93};      // retrigger
    At(effects, 7, 3) = {51, 1, 0xF4, 0, 0};        // volume-column portamento
    // Start and end share channel 3 because XM keeps loop points per channel. Two jumps back make
    // rows 8 and 9 play three times.
    At(effects, 8, 3) = {52, 3, 0, 0xE, 0x60};      // pattern loop start
    At(effects, 9, 3) = {0, 0, 0, 0xE, 0x62};       // loop twice
    At(effects, 10, 0) = {96, 1, 0x50, 0xE, 0xE2};  // pattern delay, highest note
    At(effects, 11, 1) = {1, 1, 0x1A, 0x7, 0x44};   // lowest note, tremolo
    // Effect F sets the speed below 0x20 and the tempo from 0x20 up: 0x1F is the highest speed, 31
    // ticks a row, and 0x40 is 64 beats a minute.
    At(effects, 12, 2) = {49, 1, 0, 0xF, 0x1F};     // speed
    At(effects, 13, 2) = {49, 1, 0, 0xF, 0x40};     // tempo
    modules.emplace_back("effects.xm", effects);

    // The path through the orders: pattern 0 plays rows 0 to 3, the break enters pattern 1 at row
    // 4, and row 5 jumps back to order 0.
    XmModule jumps = BaseModule(2, 8);
    jumps.patterns.push_back(MakeXmPattern(8, 2));
    jumps.orders = {0, 1, 0};
    At(jumps, 0, 0) = {49, 1, 0, 0, 0};
    At(jumps, 3, 1) = {0, 0, 0, 0xD, 0x04};  // pattern break
    At(jumps, 2, 0, 1) = {56, 3, 0, 0, 0};
    At(jumps, 5, 1, 1) = {0, 0, 0, 0xB, 0x00};  // jump back: the end
    modules.emplace_back("jumps.xm", jumps);

    XmModule endless = BaseModule(2, 4);
    At(endless, 0, 0) = {49, 1, 0, 0, 0};
    endless.restartPosition = 0;
    // The loop start is on channel 1 and the loop count on channel 0, in the same row, so the two
    // channels' loop states differ. 15 is the largest count the parameter's low digit can hold.
    At(endless, 3, 1) = {0, 0, 0, 0xE, 0x60};
    At(endless, 3, 0) = {0, 0, 0, 0xE, 0x6F};
    modules.emplace_back("loops.xm", endless);

    XmModule wide = BaseModule(32, 2);
    // All 32 channels strike at once on row 0, with notes 25 to 56.
    for (int channel = 0; channel < 32; ++channel) {
        At(wide, 0, channel) = {static_cast<std::uint8_t>(25 + channel), 1, 0, 0, 0};
    }
    modules.emplace_back("wide.xm", wide);
    return modules;
}

// Writes frames of a sawtooth in the given libsndfile format. False means the format was refused,
// the file could not be opened, or writing or closing it failed.
bool WriteSound(const std::string& path, int format, int rate, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The ramp runs from -16000 to 15200 and repeats every 40 values, counted across
        // interleaved channels: a mono file repeats after 40 frames (200 Hz at 8000), a stereo one
        // after 20.
        samples[i] = static_cast<short>((static_cast<int>(i) % 40) * 800 - 16000);
    }
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    // The close stands first so that it also happens after a short write.
    return sf_close(file) == 0 && written;
}

// Replaces the file at path. A failed open leaves the stream in a failed state, which the final
// flush reports along with errors in the write itself.
bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

// A recording of the tests brought to rate and channels by taking the nearest earlier sample
// (aliasing is welcome in a seed), every channel alike but for a sign.
AnalysisInput RecordingInput(const Recording& recording, double seconds, std::uint32_t rate,
                             int channels, std::vector<std::uint16_t> blocks) {
    AnalysisInput input;
    input.rate = rate;
    input.channels = channels;
    input.blocks = std::move(blocks);
    // A part frame is dropped: 2.5 seconds at 11025 give 27562 frames.
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        // Multiplying before dividing keeps the fraction until the end: frame number rate lands
        // exactly on kRecordingRate, one second in. Past the recording's end the seed is silent.
        const std::size_t source = i * kRecordingRate / rate;
        const float value = source < recording.mono.size() ? recording.mono[source] : 0.0f;
        const double scaled = std::clamp(value * 32767.0, -32768.0, 32767.0);
        for (int channel = 0; channel < channels; ++channel) {
            // The second channel is the first one negated, so averaging a stereo seed to mono
            // cancels to silence, while three channels leave a third of the signal.
            input.samples.push_back(static_cast<std::int16_t>(channel == 1 ? -scaled : scaled));
        }
    }
    return input;
}

// Writes into dir, which must already exist, and stops at the first failure, leaving the files
// written before it.
bool WriteAnalysisSeeds(const std::filesystem::path& dir) {
    Recording kicks;
    Recording snares;
    Recording hats;
    const Recording groove = Groove(2.5, &kicks, &snares, &hats);
    // The number after each recording is how many seconds of it to keep. The block lists include
    // the ends of the 16-bit range, 0 and 65535, and sizes such as 1 and 17 that divide nothing
    // evenly.
    const struct {
        const char* name;
        AnalysisInput input;
    } seeds[] = {
        {"groove-11025-mono", RecordingInput(groove, 2.5, 11025, 1, {4096})},
        {"kick-22050-stereo", RecordingInput(KickRecording(1.5), 0.7, 22050, 2, {1, 300, 4096})},
        {"snare-32000-mono", RecordingInput(SnareRecording(1.0), 1.0, 32000, 1, {256})},
        {"hat-44100-mono", RecordingInput(HatRecording(1.0), 0.7, 44100, 1, {4096, 0, 17})},
        {"bass-8000-mono", RecordingInput(BassRecording(3.0), 3.0, 8000, 1, {65535})},
        {"legato-11025-mono", RecordingInput(LegatoBassRecording(2.5), 2.5, 11025, 1, {512})},
        {"chord-16000-mono", RecordingInput(ChordRecording(2.0), 2.0, 16000, 1, {1000, 4095})},
        {"melody-48000-three", RecordingInput(MelodyRecording(1.0), 0.22, 48000, 3, {2048})},
    };
    for (const auto& seed : seeds) {
        if (!WriteBytes(dir / seed.name, AnalysisInputBytes(seed.input))) {
            std::fprintf(stderr, "write-fuzz-seeds: cannot write %s\n", seed.name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write-fuzz-seeds MUSIC-DIRECTORY ANALYSIS-DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::filesystem::path analysisDir = argv[2];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!error) {
        // Only tried when the first call succeeded, since a second success would clear its error.
        // Directories that already exist are no error, so the program can be run again.
        std::filesystem::create_directories(analysisDir, error);
    }
    if (error) {
        std::fprintf(stderr, "write-fuzz-seeds: %s\n", error.message().c_str());
        return 1;
    }
    for (const auto& [name, module] : Modules()) {
        std::string message;
        if (!WriteXmFile(module, (dir / name).string(), &message)) {
            std::fprintf(stderr, "write-fuzz-seeds: %s\n", message.c_str());
            return 1;
        }
    }
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } modules[] = {{"seed.mod", SeedMod()}, {"seed.s3m", SeedS3m()}, {"seed.it", SeedIt()}};
    for (const auto& module : modules) {
        if (!WriteBytes(dir / module.name, module.bytes)) {
            std::fprintf(stderr, "write-fuzz-seeds: cannot write %s\n", module.name);
            return 1;
        }
    }
    const struct {
        const char* name;
        int format, rate, channels;
    } sounds[] = {
        {"mono-8k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 3},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
        {"mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
        {"mono-22k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1},
        {"stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    };
    for (const auto& sound : sounds) {
        // 2000 frames last 250 ms at 8000 Hz and about 45 ms at 44100. A libsndfile built without
        // one of these formats ends the run here, before the analysis seeds.
        if (!WriteSound((dir / sound.name).string(), sound.format, sound.rate, sound.channels,
                        2000)) {
            // WriteSound keeps its handle to itself, so the text comes from the error libsndfile
            // stores for a null handle, the one a failed sf_open sets.
            std::fprintf(stderr, "write-fuzz-seeds: %s: %s\n", sound.name, sf_strerror(nullptr));
            return 1;
        }
    }
    return WriteAnalysisSeeds(analysisDir) ? 0 : 1;
}
