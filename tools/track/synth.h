// Sample synthesis for the default track: drums, bass, pads, leads, stabs, plucks, bells, zaps,
// blips and noise, computed in double precision and stored as 16-bit PCM. Everything is
// deterministic: noise comes from a generator of its own with a fixed seed per sound.
#pragma once

#include <cstdint>
#include <vector>

// Frames per second of every sample's data when its instrument plays its natural note: four
// times the 8363 Hz at which XM plays a sample at C-4 with no relative note, so a sample whose
// relative note is 24 + 12 k sounds at its natural note C-(4 - k) at exactly this rate.
constexpr int kSynthRate = 33452;

// Length in frames of one period of the natural C-4 (about 261.3 Hz): tonal samples are made of
// whole periods so that their loops join without a seam.
constexpr int kSynthPeriodC4 = 128;

// A sound as it is made: frames in double precision, their largest magnitude 1.
using Signal = std::vector<double>;

// A looped sound: the frames and the one where its forward loop starts (the loop runs to the end).
struct SynthLoop {
    Signal data;
    std::uint32_t loopStart = 0;
};

// The signal as 16-bit PCM whose largest magnitude is level (0 to 1) of full scale, rounded to
// the nearest step; nothing can clip. The level is the instrument's place in the mix.
std::vector<std::int16_t> ToPcm(const Signal& signal, double level);

// One-shot sounds; each ends in silence, so nothing clicks when it runs out.
Signal SynthKick();
Signal SynthSnare();
Signal SynthHat();
Signal SynthCrash();
// A plucked bass tone with a closing filter; its natural note is C-2.
Signal SynthBass();
// A bright chord-stab voice (two detuned saws, filter closing fast); natural note C-4.
Signal SynthStab();
// A short pluck whose upper harmonics die first; natural note C-5.
Signal SynthPluck();
// A soft glassy tone of few harmonics and a longer tail; natural note C-5.
Signal SynthGlass();
// A struck metal bar: inharmonic partials that decay at their own rates; natural note C-5.
Signal SynthBell();
// A tone that falls from high above onto its note; natural note C-4.
Signal SynthZap();
// A very short sine blip with a little square edge; natural note C-6.
Signal SynthBlip();

// Sustained sounds, looped; the instrument's volume envelope shapes them.
// Three detuned saw voices, softly filtered, that beat once per loop; natural note C-4.
SynthLoop SynthPad();
// Two slightly detuned pulse waves; natural note C-5.
SynthLoop SynthLead();
