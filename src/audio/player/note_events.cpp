// Reads each played row's cells from libxmp's module data and decides, with libxmp's FT2 rules
// for instruments, delays and portamento, which of them start a note; the volume comes from
// the volume probe.
#include "audio/player/note_events.h"

#include <algorithm>

namespace {

// libxmp's effect numbers (its module data uses them for every format it loads; for XM they are
// the XM effect numbers, with the volume column turned into a second effect).
constexpr int kFxTonePorta = 0x03;
constexpr int kFxTonePortaVolSlide = 0x05;
constexpr int kFxTremolo = 0x07;
constexpr int kFxExtended = 0x0E;
constexpr int kFxGlobalVolume = 0x10;
constexpr int kFxGlobalVolumeSlide = 0x11;
constexpr int kFxKeyOff = 0x14;  // Kxx: key-off at tick xx
constexpr int kFxTremor = 0x1D;
constexpr int kExNoteDelay = 0xD;

constexpr int kFirstXmKey = 12;  // libxmp's key number of XM's C-0
constexpr int kLastNote = 95;

bool IsTonePorta(int type) {
    return type == kFxTonePorta || type == kFxTonePortaVolSlide;
}

// The cell at (pattern, row, channel), or an empty cell where libxmp's data has none.
xmp_event CellAt(const xmp_module& module, int pattern, int row, int channel) {
    xmp_event empty{};
    if (pattern < 0 || pattern >= module.pat || module.xxp == nullptr) {
        return empty;
    }
    const xmp_pattern* p = module.xxp[pattern];
    if (p == nullptr || row < 0 || row >= p->rows || channel < 0 || channel >= module.chn) {
        return empty;
    }
    const int track = p->index[channel];
    if (track < 0 || track >= module.trk || module.xxt == nullptr) {
        return empty;
    }
    const xmp_track* t = module.xxt[track];
    if (t == nullptr || row >= t->rows) {
        return empty;
    }
    return t->event[row];
}

// The note delay of a cell: x of EDx in either column, else 0.
int NoteDelay(const xmp_event& cell) {
    if (cell.fxt == kFxExtended && cell.fxp >> 4 == kExNoteDelay) {
        return cell.fxp & 0xF;
    }
    if (cell.f2t == kFxExtended && cell.f2p >> 4 == kExNoteDelay) {
        return cell.f2p & 0xF;
    }
    return 0;
}

// libxmp's test of an instrument: one of the module's, with samples. Any other number in a
// cell is treated as no instrument at all.
bool IsValidInstrument(const xmp_module& module, int index) {
    return index >= 0 && index < module.ins && module.xxi != nullptr && module.xxi[index].nsm > 0;
}

// libxmp reads a key-off with an instrument number and a note delay EDx (x > 0, or any x when
// the instrument has a volume envelope) as the instrument number alone, at tick 0.
xmp_event KeyOffDelayAsRead(const xmp_module& module, xmp_event cell) {
    if (cell.note != XMP_KEY_OFF || cell.ins == 0) {
        return cell;
    }
    if (cell.fxt != kFxExtended || cell.fxp >> 4 != kExNoteDelay) {
        return cell;
    }
    const int ins = cell.ins - 1;
    const bool envelope = ins < module.ins && module.xxi != nullptr && module.xxi[ins].nsm > 0 &&
                          (module.xxi[ins].aei.flg & XMP_ENVELOPE_ON);
    if ((cell.fxp & 0xF) != 0 || envelope) {
        if ((cell.fxp & 0xF) != 0) {
            cell.note = 0;
        }
        cell.fxt = 0;
        cell.fxp = 0;
    }
    return cell;
}

// Reads a cell at the tick where libxmp reads it. Returns whether it starts a note, with the
// channel, instrument and note of the start filled in.
bool ReadCell(const xmp_module& module, NoteChannel& ch, int channel, const xmp_event& cell,
              NoteStart* start) {
    if (cell.ins != 0) {
        ch.lastNumber = cell.ins;
    }
    int key = cell.note;
    // A key-off at tick 0 (K00) makes libxmp ignore the note next to it.
    if (cell.fxt == kFxKeyOff && cell.fxp == 0) {
        key = 0;
    }
    const bool porta = IsTonePorta(cell.fxt) || IsTonePorta(cell.f2t);
    // A cell's instrument takes over the channel, unless the cell slides to its note or holds
    // key-off with an instrument (libxmp's key fade); a number with no instrument behind it
    // silences the note next to it.
    bool invalidInstrument = false;
    if (cell.ins != 0 && key != XMP_KEY_FADE) {
        if (IsValidInstrument(module, cell.ins - 1)) {
            if (!porta) {
                ch.instrument = cell.ins - 1;
            }
        } else {
            invalidInstrument = true;
        }
    }
    // Note numbers from XMP_KEY_OFF up are key-off, cut and fade, not notes; tone portamento
    // slides the playing note instead of starting one.
    if (key == 0 || key >= XMP_KEY_OFF || porta) {
        return false;
    }
    if (cell.ins == 0 && !IsValidInstrument(module, ch.lastNumber - 1)) {
        invalidInstrument = true;
    }
    if (invalidInstrument || !IsValidInstrument(module, ch.instrument)) {
        return false;
    }
    if (key - 1 >= XMP_MAX_KEYS) {
        return false;
    }

    // The instrument must have a non-empty sample for the key, and the key with the sample's
    // transpose must stay in libxmp's note range.
    const xmp_instrument& ins = module.xxi[ch.instrument];
    const int mapped = ins.map[key - 1].ins;
    if (ins.sub == nullptr || mapped == 0xFF || mapped < 0 || mapped >= ins.nsm) {
        return false;
    }
    const xmp_subinstrument& sub = ins.sub[mapped];
    const int realKey = key - 1 + sub.xpo + ins.map[key - 1].xpo;
    if (realKey < 12 || realKey > 130) {
        return false;
    }
    if (sub.sid < 0 || sub.sid >= module.smp || module.xxs == nullptr) {
        return false;
    }
    if (module.xxs[sub.sid].len <= 0) {
        return false;
    }

    start->channel = channel;
    start->instrument = ch.instrument + 1;
    start->note = std::clamp(key - 1 - kFirstXmKey, 0, kLastNote);
    return true;
}

void StripEffect(unsigned char& type, unsigned char& param) {
    if (type == kFxTremolo || type == kFxTremor || type == kFxGlobalVolume ||
        type == kFxGlobalVolumeSlide) {
        type = 0;
        param = 0;
    }
}

}  // namespace

void ResetNoteTracker(NoteTracker& tracker, const xmp_module* module) {
    tracker.module = module;
    tracker.channels = module != nullptr ? std::clamp(module->chn, 0, XMP_MAX_CHANNELS) : 0;
    for (NoteChannel& ch : tracker.channel) {
        ch = NoteChannel{};
    }
}

void PrepareVolumeProbe(xmp_context probe) {
    xmp_module_info info;
    xmp_get_module_info(probe, &info);
    xmp_module* module = info.mod;
    if (module == nullptr) {
        return;
    }
    for (int i = 0; i < module->ins && module->xxi != nullptr; ++i) {
        module->xxi[i].aei.flg &= ~XMP_ENVELOPE_ON;
    }
    for (int t = 0; t < module->trk && module->xxt != nullptr; ++t) {
        xmp_track* track = module->xxt[t];
        if (track == nullptr) {
            continue;
        }
        for (int row = 0; row < track->rows; ++row) {
            xmp_event& e = track->event[row];
            StripEffect(e.fxt, e.fxp);
            StripEffect(e.f2t, e.f2p);
        }
    }
}

int TrackNoteTick(NoteTracker& tracker, const xmp_frame_info& info, const xmp_frame_info& probe,
                  NoteStart* starts) {
    if (tracker.module == nullptr) {
        return 0;
    }
    const xmp_module& module = *tracker.module;
    int count = 0;
    for (int c = 0; c < tracker.channels; ++c) {
        NoteChannel& ch = tracker.channel[c];
        bool started = false;
        if (info.frame == 0) {
            // A new pass over the row: its cells are read now, or at their note delay's tick.
            ch.delayTick = -1;
            const xmp_event cell =
                KeyOffDelayAsRead(module, CellAt(module, info.pattern, info.row, c));
            const int delay = NoteDelay(cell);
            if (delay == 0) {
                started = ReadCell(module, ch, c, cell, &starts[count]);
            } else {
                ch.delayTick = delay;
                ch.delayed = cell;
                // libxmp plays a delayed note without an instrument number as if it carried
                // the channel's last one.
                if (cell.ins == 0) {
                    ch.delayed.ins = static_cast<unsigned char>(ch.lastNumber);
                }
            }
        } else if (info.frame == ch.delayTick) {
            ch.delayTick = -1;
            if (info.frame < info.speed) {
                started = ReadCell(module, ch, c, ch.delayed, &starts[count]);
            } else if (ch.delayed.ins != 0) {
                // A delay that reaches past the row's speed never plays its note; a pattern
                // delay can still make the row last that long, and then libxmp keeps the
                // cell's instrument number and nothing else.
                ch.lastNumber = ch.delayed.ins;
            }
        }
        if (started) {
            starts[count].volume = std::clamp<int>(probe.channel_info[c].volume, 0, 64);
            ++count;
        }
    }
    return count;
}
