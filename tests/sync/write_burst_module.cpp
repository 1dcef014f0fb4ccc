// linebeat-burst-module: writes the module of the sync test: a 30 ms burst of noise on instrument
// 5 (the spiral) every 500 ms and nothing else, for the given number of seconds, so that each
// burst's sound and the spiral it lights can be found from outside and matched one to one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "track/xm_writer.h"

namespace {

constexpr int kBurstInstrument = 5;
constexpr int kSampleRate = 8363;  // the rate at which C-4 plays a sample as it is
constexpr int kBurstFrames = kSampleRate * 30 / 1000;
constexpr std::uint8_t kNoteC4 = 49;
// 120 BPM at speed 6: a row is 125 ms, so a burst on every fourth row comes every 500 ms.
constexpr int kBpm = 120;
constexpr int kRowsPerBurst = 4;
constexpr int kRows = 64;  // 8 s a pattern

// Noise at a constant level from its first frame, so that its start is sharp.
XmSample Burst() {
    XmSample sample;
    sample.name = "burst";
    std::uint32_t random = 1;
    for (int i = 0; i < kBurstFrames; ++i) {
        random = random * 1664525u + 1013904223u;
        const int value = static_cast<int>(random >> 16) % 2 == 0 ? 20000 : -20000;
        sample.data.push_back(static_cast<std::int16_t>(value));
    }
    return sample;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linebeat-burst-module FILE SECONDS\n");
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "linebeat-burst-module: SECONDS must be 1 to 600\n");
        return 2;
    }
    XmModule module;
    module.name = "bursts";
    module.channels = 2;
    module.bpm = kBpm;
    for (int i = 1; i <= kBurstInstrument; ++i) {
        XmInstrument instrument;
        instrument.name = "instrument " + std::to_string(i);
        if (i == kBurstInstrument) {
            instrument.samples.push_back(Burst());
        }
        module.instruments.push_back(instrument);
    }
    const int bursts = seconds * 2;
    const int patterns = (bursts * kRowsPerBurst + kRows - 1) / kRows;
    for (int p = 0; p < patterns; ++p) {
        XmPattern pattern = MakeXmPattern(kRows, module.channels);
        const int rows = std::min(kRows, bursts * kRowsPerBurst - p * kRows);
        for (int row = 0; row < rows; row += kRowsPerBurst) {
            XmCellAt(pattern, module.channels, row, 0) = {
                kNoteC4, static_cast<std::uint8_t>(kBurstInstrument), 0, 0, 0};
        }
        if (rows < kRows) {
            XmCellAt(pattern, module.channels, rows - 1, 1) = {0, 0, 0, 0xD, 0};  // the end
        }
        pattern.rows = kRows;
        module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<std::uint8_t>(p));
    }
    std::string error;
    if (!WriteXmFile(module, argv[1], &error)) {
        std::fprintf(stderr, "linebeat-burst-module: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
