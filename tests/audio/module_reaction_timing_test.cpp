// A module's classification for --react is done before the intro ends: the 31 instruments a MOD
// can have take less than 200 ms.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/analysis/module_reaction.h"
#include "track/xm_writer.h"

namespace {

TEST(ModuleReactionTiming, ThirtyOneInstrumentsAreClassedWithin200Ms) {
    XmModule module;
    module.channels = 8;
    module.orders = {0};
    module.patterns.push_back(MakeXmPattern(64, module.channels));
    for (int i = 0; i < 31; ++i) {
        XmInstrument instrument;
        instrument.name = "saw " + std::to_string(i + 1);
        // The period runs from 40 to 250 and the step from 150 to 450 over the loop, so no two
        // instruments have the same waveform settings.
        instrument.samples.push_back(MakeXmSawtooth(
            {.frames = 20000, .period = 40 + 7 * i, .low = -12000, .step = 150 + 10 * i}, 48));
        module.instruments.push_back(instrument);
        for (int row = i % 4; row < 64; row += 4) {
            // Notes stay within 25 to 72: i = 30 at row 2 gives 25 + 152 % 48 = 33.
            XmCellAt(module.patterns[0], module.channels, row, i % module.channels) = {
                static_cast<std::uint8_t>(25 + (i * 5 + row) % 48),
                static_cast<std::uint8_t>(i + 1)};
        }
    }
    // Serialized before the clock starts, so building the module does not count towards the limit.
    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    ModuleReaction reaction;
    std::string error;
    // The fastest of three runs counts, so a passing load on the machine does not fail the test:
    // 260, 150 and 170 ms give 150.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ClassifyModuleMemory(bytes.data(), bytes.size(), true, &reaction, &error))
            << error;
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    // All runs fill the same reaction, so 31 also shows that a repeated call does not add to the
    // earlier result.
    EXPECT_EQ(reaction.instruments.size(), 31u);
    EXPECT_LT(best, 200.0);
}

}  // namespace
