// Note starts read from a module's pattern data in step with libxmp's playback: which channel
// starts which note of which instrument, tick by tick, and at what volume. Used by the module
// player, which plays every tick twice: once for the sound, once on a volume probe.
//
// The volume probe is a second libxmp context playing the same module with everything that
// scales a channel's output but not its volume taken out (volume envelopes, tremolo, tremor,
// global volume). What it reports as a channel's output volume after a tick is then the
// channel's own volume as libxmp keeps it, slides, defaults and quirks included.
#pragma once

#include <xmp.h>

// What the tracker keeps of one pattern channel between ticks, mirroring libxmp's FT2 rules.
struct NoteChannel {
    int instrument = -1;  // the instrument the channel plays, from 0; -1: none yet
    int lastNumber = 1;   // the last instrument number any cell gave, raw (libxmp starts at 1)
    int delayTick = -1;   // tick of the current row at which a delayed cell is read; -1: none
    xmp_event delayed{};  // the delayed cell, its instrument filled in as libxmp does
};

// One note start found on a tick.
struct NoteStart {
    int channel;
    int instrument;  // from 1
    int note;        // 0 to 95
    int volume;      // 0 to 64
};

// Tracker state for one playback of a module.
struct NoteTracker {
    const xmp_module* module = nullptr;
    int channels = 0;
    NoteChannel channel[XMP_MAX_CHANNELS];
};

// Called once after the module is loaded, before playback starts.
void ResetNoteTracker(NoteTracker& tracker, const xmp_module* module);

// Turns a freshly loaded copy of the module into the volume probe; called before
// xmp_start_player on that copy.
void PrepareVolumeProbe(xmp_context probe);

// Called after libxmp has played each tick, with that tick's frame info from the sounding
// context and from the volume probe. Stores the note starts of the tick in starts (room for
// XMP_MAX_CHANNELS) and returns their count, in channel order.
int TrackNoteTick(NoteTracker& tracker, const xmp_frame_info& info, const xmp_frame_info& probe,
                  NoteStart* starts);
