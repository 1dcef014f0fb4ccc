// Small modules for the player tests, written with the XM writer, and a way to play them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/player/module_player.h"
#include "track/xm_writer.h"

// At 125 BPM libxmp plays a tick in exactly 882 frames at 44,100 Hz.
constexpr std::int64_t kTickFrames = 882;

// A non-looping sawtooth long enough to keep sounding through a test.
inline XmSample LongSample(int volume, int frames = 40000) {
    return MakeXmSawtooth({.frames = frames, .period = 100, .low = -15000, .step = 300}, volume);
}

inline XmInstrument PlainInstrument(int volume) {
    XmInstrument instrument;
    instrument.name = "plain " + std::to_string(volume);
    instrument.samples.push_back(LongSample(volume));
    return instrument;
}

// One pattern of the given rows on two channels, speed 6, 125 BPM. Instrument 1 plays at
// volume 40, instrument 2 has no samples, instrument 3 plays at volume 50, instrument 4 at
// volume 40 with a volume envelope that starts silent.
inline XmModule BasicModule(int rows = 16) {
    XmModule module;
    module.name = "fixture";
    module.channels = 2;
    module.orders = {0};
    module.patterns.push_back(MakeXmPattern(rows, module.channels));
    module.instruments.push_back(PlainInstrument(40));
    XmInstrument silent;
    silent.name = "no samples";
    module.instruments.push_back(silent);
    module.instruments.push_back(PlainInstrument(50));
    XmInstrument swell = PlainInstrument(40);
    swell.volumeEnvelope = {{0, 0}, {20, 64}};
    module.instruments.push_back(swell);
    return module;
}

inline XmCell& Cell(XmModule& module, int row, int channel, int pattern = 0) {
    return XmCellAt(module.patterns[static_cast<std::size_t>(pattern)], module.channels, row,
                    channel);
}

// Plays the module from its start to its end (or maxFrames) through the player.
inline ModuleRendering PlayModule(const XmModule& module, std::int64_t maxFrames = kModuleMaxFrames,
                                  bool keepPcm = false) {
    const std::vector<std::uint8_t> bytes = SerializeXm(module);
    std::string error;
    ModulePlayer* player = OpenModulePlayerFromMemory(bytes.data(), bytes.size(), &error);
    if (player == nullptr) {
        ADD_FAILURE() << "fixture does not load: " << error;
        return {};
    }
    ModuleRendering rendering = RenderWholeModule(player, maxFrames, keepPcm);
    CloseModulePlayer(player);
    return rendering;
}
