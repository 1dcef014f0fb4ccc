// The note events of busy random modules against what libxmp itself plays: every event must be
// a voice that libxmp starts at that tick, with that note, instrument and volume, and every
// voice that libxmp starts from a note cell must be an event.
#include <gtest/gtest.h>
#include <xmp.h>

#include <map>
#include <random>

#include "fixtures.h"

namespace {

// Four channels, two patterns of 32 rows: notes, key-offs, instrument numbers (valid, without
// samples, missing), volume column commands and the effects that touch note starts and
// volume: slides, Cxx, fine slides, delays, portamento, speed, retriggers, Kxx, pattern delay.
XmModule RandomModule(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto slide = [&](void) { return pick(3) != 0 ? pick(16) << (4 * pick(2)) : 0; };
    XmModule module;
    module.channels = 4;
    module.speed = 4;
    module.orders = {0, 1};
    for (int p = 0; p < 2; ++p) {
        module.patterns.push_back(MakeXmPattern(32, module.channels));
        for (int row = 0; row < 32; ++row) {
            for (int c = 0; c < module.channels; ++c) {
                XmCell& x = XmCellAt(module.patterns.back(), module.channels, row, c);
                const int kind = pick(10);
                if (kind < 4) {
                    x.note = static_cast<std::uint8_t>(37 + pick(36));
                }
                if (kind == 4) {
                    x.note = kXmKeyOff;
                }
                if (pick(3) == 0) {
                    x.instrument = static_cast<std::uint8_t>(1 + pick(5));
                }
                const int volume = pick(12);
                const int volumeBase[] = {0x10, 0x60, 0x70, 0x80, 0x90, 0xF0};
                if (volume < 6) {
                    x.volume =
                        static_cast<std::uint8_t>(volumeBase[volume] + pick(volume == 0 ? 65 : 16));
                }
                int effect = 0, param = 0;
                switch (pick(18)) {
                    case 0:
                        effect = 0xA, param = slide();
                        break;
                    case 1:
                        effect = 0xC, param = pick(80);
                        break;
                    case 2:
                        effect = 0xE, param = 0xA0 | pick(16);
                        break;
                    case 3:
                        effect = 0xE, param = 0xB0 | pick(16);
                        break;
                    case 4:
                        effect = 0xE, param = 0xD0 | pick(6);
                        break;
                    case 5:
                        effect = 0x3, param = pick(40);
                        break;
                    case 6:
                        effect = 0x5, param = slide();
                        break;
                    case 7:
                        effect = 0x6, param = slide();
                        break;
                    case 8:
                        if (pick(4) == 0) {
                            effect = 0xF, param = 1 + pick(6);
                        }
                        break;
                    case 9:
                        effect = 0x14, param = pick(4);
                        break;
                    case 10:
                        effect = 0x1B, param = pick(256);
                        break;
                    case 11:
                        effect = 0xE, param = 0x90 | pick(4);
                        break;
                    case 12:
                        if (pick(3) == 0) {
                            effect = 0xE, param = 0xE0 | pick(3);
                        }
                        break;
                    default:
                        break;
                }
                x.effect = static_cast<std::uint8_t>(effect);
                x.param = static_cast<std::uint8_t>(param);
            }
        }
    }
    // Instruments 1 to 3 play (the third transposed down), 4 has no samples, 5 is missing.
    for (int i = 0; i < 3; ++i) {
        XmInstrument instrument = PlainInstrument(20 + 15 * i);
        instrument.samples[0].data.resize(300000, 0);
        instrument.samples[0].relativeNote = static_cast<std::int8_t>(i == 2 ? -30 : 0);
        module.instruments.push_back(instrument);
    }
    XmInstrument silent;
    silent.name = "no samples";
    module.instruments.push_back(silent);
    return module;
}

struct Tick {
    std::int64_t frame;
    xmp_frame_info info;
};

}  // namespace

TEST(NoteEventsAgainstLibxmp, EventsAreTheVoicesLibxmpStarts) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const XmModule module = RandomModule(seed);
        const ModuleRendering rendering = PlayModule(module);
        ASSERT_GT(rendering.events.size(), 20u) << "seed " << seed;
        std::map<std::pair<std::int64_t, int>, ModuleNoteEvent> events;
        for (const ModuleNoteEvent& e : rendering.events) {
            events[{e.frame, e.channel}] = e;
        }

        // libxmp on its own, tick by tick, with the cells it reads.
        const std::vector<std::uint8_t> bytes = SerializeXm(module);
        xmp_context context = xmp_create_context();
        ASSERT_EQ(
            xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())), 0);
        ASSERT_EQ(xmp_start_player(context, kModuleSampleRate, 0), 0);
        xmp_module_info moduleInfo;
        xmp_get_module_info(context, &moduleInfo);
        const xmp_module& mod = *moduleInfo.mod;
        std::vector<Tick> ticks;
        std::int64_t frame = 0;
        for (;;) {
            Tick tick{frame, {}};
            xmp_play_frame(context);
            xmp_get_frame_info(context, &tick.info);
            if (tick.info.loop_count > 0) {
                break;
            }
            ticks.push_back(tick);
            frame += tick.info.buffer_size / 4;
        }
        EXPECT_EQ(rendering.endFrame, frame) << "seed " << seed;

        bool retriggering[4] = {};
        std::size_t matched = 0;
        for (std::size_t t = 1; t + 1 < ticks.size(); ++t) {
            const xmp_frame_info& now = ticks[t].info;
            for (int c = 0; c < 4; ++c) {
                const xmp_channel_info& ci = now.channel_info[c];
                const xmp_channel_info& before = ticks[t - 1].info.channel_info[c];
                const xmp_channel_info& after = ticks[t + 1].info.channel_info[c];
                const xmp_event& cell = mod.xxt[mod.xxp[now.pattern]->index[c]]->event[now.row];
                const bool delayed = cell.fxt == 0xE && cell.fxp >> 4 == 0xD && (cell.fxp & 0xF);
                // Retriggers (E9x, Rxy, a note delay without a note) restart voices too; they
                // go on into rows whose cell is delayed.
                if (now.frame == 0 && !delayed) {
                    retriggering[c] = cell.fxt == 0x1B || (cell.fxt == 0xE && cell.fxp >> 4 == 9);
                }
                if (now.frame == 0 && delayed && cell.note == 0) {
                    retriggering[c] = true;
                }
                // A voice starts at position 0; two ticks in a row at position 0 do not tell a
                // start from a stopped voice.
                if (ci.position == 0 && before.position == 0) {
                    continue;
                }
                const auto found = events.find({ticks[t].frame, c});
                const std::string where =
                    "seed " + std::to_string(seed) + " pattern " + std::to_string(now.pattern) +
                    " row " + std::to_string(now.row) + " tick " + std::to_string(now.frame) +
                    " channel " + std::to_string(c);
                if (found == events.end()) {
                    const bool started = ci.position == 0 && after.position > 0;
                    EXPECT_TRUE(!started || retriggering[c]) << where << ": a voice but no event";
                    continue;
                }
                EXPECT_EQ(ci.position, 0u) << where << ": an event but no voice";
                EXPECT_EQ(found->second.note, ci.note - 12) << where;
                EXPECT_EQ(found->second.instrument, ci.instrument + 1) << where;
                // Kxx may release the note on its own tick, which silences it in libxmp's
                // output volume but not in the channel's.
                if (cell.fxt != 0x14) {
                    EXPECT_EQ(found->second.volume, ci.volume) << where;
                }
                ++matched;
            }
        }
        EXPECT_GT(matched, rendering.events.size() * 2 / 3)
            << "seed " << seed << ": " << matched << " of " << rendering.events.size();
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
    }
}
