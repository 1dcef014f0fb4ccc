// The default track's thirteen instruments: a synthesized sample each, tuned through its relative
// note, with its mixing volume, panning and, for the sustained sounds, a volume envelope.
#include "track/default_track.h"
#include "track/synth.h"

namespace {

// The relative note that makes a sample made at kSynthRate sound at its natural note C-n: XM plays
// C-4 at 8363 Hz with relative note 0, and kSynthRate is two octaves above that.
constexpr std::int8_t RelativeNoteFor(int naturalOctave) {
    return static_cast<std::int8_t>(24 + 12 * (4 - naturalOctave));
}

struct InstrumentPlan {
    int number;
    const char* name;
    double level;  // the sample's peak as a fraction of full scale: the instruments' balance
    std::uint8_t panning;
    int naturalOctave;  // the octave of the sample's natural C; drums play C-4 at their own rate
};

// The balance lives in the sample data, so that every sample plays at volume 64 and the volume
// column is left to the dynamics that the show reads (the bloom's reach, the star's spread). The
// levels were set by rendering the module and comparing the parts; together they leave headroom.
constexpr InstrumentPlan kPlans[] = {
    {kTrackBass, "bass", 0.47, 128, 2},   {kTrackChords, "chord stab", 0.3, 128, 4},
    {kTrackHats, "hat", 0.75, 164, 4},    {kTrackLead, "lead", 0.5, 116, 5},
    {kTrackKick, "kick", 0.56, 128, 4},   {kTrackPluck, "pluck", 0.3, 92, 5},
    {kTrackBell, "bell", 0.55, 144, 5},   {kTrackPad, "pad", 0.32, 128, 4},
    {kTrackGlass, "glass", 0.22, 168, 5}, {kTrackSnare, "snare", 0.6, 128, 4},
    {kTrackCrash, "crash", 0.4, 150, 4},  {kTrackZap, "zap", 0.6, 108, 4},
    {kTrackBlip, "blip", 0.4, 184, 6},
};

XmSample MakeSample(const InstrumentPlan& plan, const Signal& signal, bool looped = false,
                    std::uint32_t loopStart = 0) {
    XmSample sample;
    sample.name = plan.name;
    sample.data = ToPcm(signal, plan.level);
    if (looped) {
        sample.loopStart = loopStart;
        sample.loopLength = static_cast<std::uint32_t>(sample.data.size()) - loopStart;
    }
    sample.volume = 64;
    sample.panning = plan.panning;
    sample.relativeNote = RelativeNoteFor(plan.naturalOctave);
    return sample;
}

XmSample SynthesizeFor(const InstrumentPlan& plan) {
    switch (plan.number) {
        case kTrackBass:
            return MakeSample(plan, SynthBass());
        case kTrackChords:
            return MakeSample(plan, SynthStab());
        case kTrackHats:
            return MakeSample(plan, SynthHat());
        case kTrackLead: {
            const SynthLoop loop = SynthLead();
            return MakeSample(plan, loop.data, true, loop.loopStart);
        }
        case kTrackKick:
            return MakeSample(plan, SynthKick());
        case kTrackPluck:
            return MakeSample(plan, SynthPluck());
        case kTrackBell:
            return MakeSample(plan, SynthBell());
        case kTrackPad: {
            const SynthLoop loop = SynthPad();
            return MakeSample(plan, loop.data, true, loop.loopStart);
        }
        case kTrackGlass:
            return MakeSample(plan, SynthGlass());
        case kTrackSnare:
            return MakeSample(plan, SynthSnare());
        case kTrackCrash:
            return MakeSample(plan, SynthCrash());
        case kTrackZap:
            return MakeSample(plan, SynthZap());
        default:
            return MakeSample(plan, SynthBlip());
    }
}

}  // namespace

std::vector<XmInstrument> BuildTrackInstruments() {
    std::vector<XmInstrument> instruments(kTrackInstrumentCount);
    for (const InstrumentPlan& plan : kPlans) {
        XmInstrument& instrument = instruments[plan.number - 1];
        instrument.name = plan.name;
        instrument.samples.push_back(SynthesizeFor(plan));
    }
    // Envelope points are in ticks of 20 ms. The pad swells in over half a second, holds while
    // the note is on and dies within the bar after its key-off; the lead speaks at once.
    XmInstrument& pad = instruments[kTrackPad - 1];
    pad.volumeEnvelope = {{0, 0}, {24, 64}, {48, 48}, {76, 0}};
    pad.volumeSustainPoint = 2;
    pad.fadeout = 512;
    XmInstrument& lead = instruments[kTrackLead - 1];
    lead.volumeEnvelope = {{0, 0}, {2, 64}, {16, 50}, {26, 0}};
    lead.volumeSustainPoint = 2;
    lead.fadeout = 1024;
    return instruments;
}
