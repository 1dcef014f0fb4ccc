// linebeat-test-module: writes a short module of the tests' own for the end-to-end tests of the
// show: notes of several effect instruments on every row, for the given number of seconds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "track/xm_writer.h"

namespace {

XmInstrument Instrument(int number) {
    XmInstrument instrument;
    instrument.name = "e2e " + std::to_string(number);
    instrument.samples.push_back(MakeXmSawtooth(
        {.frames = 6000, .period = 80, .low = -10000, .step = 250, .fades = true}, 40));
    return instrument;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linebeat-test-module FILE SECONDS\n");
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "linebeat-test-module: SECONDS must be 1 to 600\n");
        return 2;
    }
    // 125 BPM at speed 6: a row is 120 ms, a pattern of 25 rows 3 s; the last order is cut
    // short by a pattern break so that the module lasts the seconds asked for.
    XmModule module;
    module.name = "e2e";
    module.channels = 2;
    constexpr int kRows = 25;
    const int patterns = (seconds + 2) / 3;
    for (int i = 1; i <= 13; ++i) {
        module.instruments.push_back(Instrument(i));
    }
    constexpr int kEffects[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13};
    XmPattern full = MakeXmPattern(kRows, module.channels);
    for (int row = 0; row < kRows; ++row) {
        XmCellAt(full, module.channels, row, 0) = {static_cast<std::uint8_t>(37 + row % 12),
                                                   static_cast<std::uint8_t>(kEffects[row % 11]), 0,
                                                   0, 0};
        if (row % 4 == 0) {
            XmCellAt(full, module.channels, row, 1) = {49, 5, 0, 0, 0};
        }
    }
    module.patterns.push_back(full);
    const int lastRows = (seconds * 1000 - (patterns - 1) * 3000) / 120;
    XmPattern last = full;
    if (lastRows > 0 && lastRows < kRows) {
        XmCellAt(last, module.channels, lastRows - 1, 1) = {0, 0, 0, 0xD, 0};
    }
    module.patterns.push_back(last);
    for (int i = 0; i + 1 < patterns; ++i) {
        module.orders.push_back(0);
    }
    module.orders.push_back(1);
    std::string error;
    if (!WriteXmFile(module, argv[1], &error)) {
        std::fprintf(stderr, "linebeat-test-module: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
