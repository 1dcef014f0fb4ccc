// write-fuzz-seeds: writes the music fuzzer's seed corpus into a directory: small modules made
// with the XM writer that reach the player's note rules (delays, portamento, key-off, loops,
// jumps, missing instruments, envelopes), and short sampled sound files made with libsndfile.
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Cells name instruments by number from 1, in the order pushed here: 1 is the plain 64-frame tone,
// 2 has no samples, 3 has a looped sample and an envelope. Anything higher is missing from the
// module. Adding or reordering instruments changes what the cells in Modules() reach.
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
    // The loop covers 32 of the 48 frames, two whole 16-frame periods of the sawtooth.
    looped.samples[0].loopLength = 32;
    looped.samples[0].pingPong = true;
    // Pairs of tick and level: up to 64 by tick 4, then down to 20 by tick 12. The sustain point,
    // counted from 0, is the peak, so the fall and the fadeout wait for a key-off.
    looped.volumeEnvelope = {{0, 0}, {4, 64}, {12, 20}};
    looped.volumeSustainPoint = 1;
    looped.fadeout = 512;
    module.instruments.push_back(looped);
    return module;
}

// Gives a reference into the module's own pattern, so assigning to it edits the song. The pattern
// argument indexes module.patterns, not the order list, and isn't checked here.
XmCell& At(XmModule& module, int row, int channel, int pattern = 0) {
    return XmCellAt(module.patterns[static_cast<std::size_t>(pattern)], module.channels, row,
                    channel);
}

std::vector<std::pair<std::string, XmModule>> Modules() {
    std::vector<std::pair<std::string, XmModule>> modules;

    XmModule plain = BaseModule(2, 16);
    // Cells are note, instrument, volume column, effect, parameter. Even rows climb from note 49
    // to 63 on channel 0, odd rows play instrument 3 on channel 1. Both set volume 32, by
    // different routes: volume column 0x30 counts from 0x10, while effect C takes 0x20 directly.
    for (int row = 0; row < 16; row += 2) {
        At(plain, row, 0) = {static_cast<std::uint8_t>(49 + row), 1, 0x30, 0, 0};
        At(plain, row + 1, 1) = {61, 3, 0, 0xC, 0x20};
    }
    modules.emplace_back("plain.xm", plain);

    XmModule effects = BaseModule(4, 16);
    At(effects, 0, 0) = {49, 1, 0, 0xE, 0xD2};  // note delay
    // No instrument number here: the note is only the target that the sounding one slides to.
    At(effects, 1, 0) = {53, 0, 0, 0x3, 0x10};  // tone portamento
    At(effects, 2, 0) = {kXmKeyOff, 3, 0, 0xE, 0xD1};
    At(effects, 3, 1) = {49, 7, 0, 0, 0};           // an instrument the module lacks
    At(effects, 4, 1) = {49, 2, 0, 0, 0};           // the one without samples
    At(effects, 5, 2) = {49, 3, 0, 0x14, 0};        // K00 next to a note
    At(effects, 6, 2) = {50, 1, 0, 0xE, 0x93};      // retrigger
    At(effects, 7, 3) = {51, 1, 0xF4, 0, 0};        // volume-column portamento
    At(effects, 8, 3) = {52, 3, 0, 0xE, 0x60};      // pattern loop start
    // Loop points belong to a channel, so this must share channel 3 with the start on row 8. Two
    // repeats make three passes over rows 8 and 9.
    At(effects, 9, 3) = {0, 0, 0, 0xE, 0x62};       // loop twice
    At(effects, 10, 0) = {96, 1, 0x50, 0xE, 0xE2};  // pattern delay, highest note
    At(effects, 11, 1) = {1, 1, 0x1A, 0x7, 0x44};   // lowest note, tremolo
    // Effect F splits at 0x20: 0x1F is still a speed of 31 ticks per row, while 0x40 on the next
    // row is a tempo of 64.
    At(effects, 12, 2) = {49, 1, 0, 0xF, 0x1F};     // speed
    At(effects, 13, 2) = {49, 1, 0, 0xF, 0x40};     // tempo
    modules.emplace_back("effects.xm", effects);

    XmModule jumps = BaseModule(2, 8);
    jumps.patterns.push_back(MakeXmPattern(8, 2));
    // The break on row 3 enters pattern 1 at row 4; the jump on row 5 then returns to order 0.
    jumps.orders = {0, 1, 0};
    At(jumps, 0, 0) = {49, 1, 0, 0, 0};
    At(jumps, 3, 1) = {0, 0, 0, 0xD, 0x04};  // pattern break
    At(jumps, 2, 0, 1) = {56, 3, 0, 0, 0};
    At(jumps, 5, 1, 1) = {0, 0, 0, 0xB, 0x00};  // jump back: the end
    modules.emplace_back("jumps.xm", jumps);

    XmModule endless = BaseModule(2, 4);
    At(endless, 0, 0) = {49, 1, 0, 0, 0};
    endless.restartPosition = 0;
    // The loop start is on channel 1 and the count of 15 repeats on channel 0, both on the same
    // row.
    At(endless, 3, 1) = {0, 0, 0, 0xE, 0x60};
    At(endless, 3, 0) = {0, 0, 0, 0xE, 0x6F};
    modules.emplace_back("loops.xm", endless);

    XmModule wide = BaseModule(32, 2);
    // Notes 25 to 56 all start on one row, so 32 voices sound together.
    for (int channel = 0; channel < 32; ++channel) {
        At(wide, 0, channel) = {static_cast<std::uint8_t>(25 + channel), 1, 0, 0, 0};
    }
    modules.emplace_back("wide.xm", wide);
    return modules;
}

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
        // A ramp from -16000 to 15200 that restarts every 40 values. It runs over the interleaved
        // values, so neighbouring channels differ by one step of 800.
        samples[i] = static_cast<short>((static_cast<int>(i) % 40) * 800 - 16000);
    }
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    // Closing comes first in the expression so that the file is closed even after a short write; a
    // failed close also counts as failure.
    return sf_close(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-fuzz-seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // The error_code overload reports failure without throwing, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "write-fuzz-seeds: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // The first failure ends the run with status 1; seeds already written stay in the directory.
    for (const auto& [name, module] : Modules()) {
        std::string message;
        if (!WriteXmFile(module, (dir / name).string(), &message)) {
            std::fprintf(stderr, "write-fuzz-seeds: %s\n", message.c_str());
            return 1;
        }
    }
    // One, two and three channels, 8 and 16 bits, WAV and FLAC, each at a different rate.
    const struct {
        const char* name;
        int format, rate, channels;
    } sounds[] = {
        {"mono-8k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 3},
    };
    for (const auto& sound : sounds) {
        if (!WriteSound((dir / sound.name).string(), sound.format, sound.rate, sound.channels,
                        200)) {
            std::fprintf(stderr, "write-fuzz-seeds: %s: %s\n", sound.name, sf_strerror(nullptr));
            return 1;
        }
    }
    return 0;
}
