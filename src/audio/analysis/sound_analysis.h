// Note events heard in plain audio: onsets, beats and pitches found by aubio in a recording,
// turned into the same events a module's notes give, so that a WAV or an MP3 can drive the show.
//
// The sound is fed in order, in blocks of any size, as interleaved 16-bit stereo at 44,100 Hz
// (the player's format); it is analysed in hops of kAnalysisHopFrames on its mono mix. Each sound
// found is an event at the sample position where it begins, of one of the show's instruments:
//
//   what is heard                                  instrument         note
//   low onset of a falling pitch (kick)            5                  the pitch of its tail
//   ... a kick on a beat, once a bar of 4 beats    8 as well          the same
//   low onset that holds a pitch (bass note)       1                  the bass pitch
//   a bass pitch held a semitone or more from the  1                  the new pitch
//   last one, reached with no onset (legato)
//   mid-band onset of noise (snare, clap)          10                 the noise's pitch
//   high-band onset alone, or a mid-band one that  3                  the noise's pitch
//   lifts the high band (hat, shaker)
//   ... a hat half-way between two beats           13 as well         the same
//   mid-band tonal onset that brings one clear     6 and 9 in turn    its pitch
//   pitch (melody, arpeggio), over held chords too
//   mid-band tonal onset that brings no clear      2                  its strongest pitch
//   pitch (chord)
//   a snare or hat far louder than those before    7 and 12 in turn,  the same
//                                                  at most one a second
//
// The bands are split with aubio's biquad filters (low below 150 Hz, mid 200 Hz to 5 kHz, high
// above 7 kHz); onsets come from aubio's onset detectors (high-frequency content) on each band,
// in a recording also from spectral flux on the low band (a kick or a bass note over a held low
// sound), pitches from its YIN-fast pitch trackers, beats from its beat tracker on the mix. The
// detectors place an onset only to within a hop or two; in a recording its event is placed where
// its band's energy rises most steeply near it (over blocks of 1.5 to 6 ms, longer in the lower
// bands), the sample where the attack begins. A sound is classed once kAnalysisClassifyFrames of it
// have been heard: a bass note holds one pitch that long, a kick's pitch falls or it dies away at
// once; noise crosses zero far more often than a tone, and a noise's pitch is the one that crosses
// zero as often. What a tonal mid-band onset brought is the band's spectrum just after it less the
// spectrum just before it (aubio's FFT), so that a chord or pad held under a melody drops out; its
// pitch tracker finds one confident pitch at G3 or above in a single new note and none in a new
// chord.
//
// In a recording, each onset is also judged by what it brought to the whole mix: the spectrum of
// 46 ms from its attack less that of 46 ms before (aubio's FFT). Whichever band's detector found
// it, a sound whose new energy lies half or more below 150 Hz, with hardly any above 10 kHz (and,
// found in the mid band, no slow tone there: a chord struck with the bass), is a kick or a bass
// note, a low onset of the table (elsewhere a low-band onset): game music's 8-bit kicks put as
// much in the mid band as a snare does, and click in the high band.
// A mid-band onset of noise, or one that lifts the high band (3.3 times or more) and hardly the mid
// band, is a snare where the high band rings (above a quarter of its attack's peak for 81 ms), a
// tenth of its new energy lies in a snare's body (150 to 400 Hz) and the mid band rises with it,
// and a hat otherwise; the mid band crossing zero 800 times a second with no clear pitch is noise
// too, unless what it brought holds under 3 % of its energy above 3 kHz and spreads 900 Hz or more
// about its centre (a chord stab of several notes). A high-band onset that the mid band did not
// hear as noise is a snare where the high band rings as long from its attack on and what it
// brought holds a body.
// A low-band onset bringing less than 0.3 of its energy low is another sound's share. A pitch the
// low band held, confident, just before an onset is the sound before it, and makes no bass note of
// the onset. What two bands found of one sound arms each effect once.
//
// The low band's pitch is followed hop by hop as well: a pitch that holds (confident, C1 or up,
// within half a semitone, for 70 ms) three quarters of a semitone or more away from the last held
// pitch, reached within 186 ms of it, neither during the first kAnalysisClassifyFrames of a
// low-band onset's sound nor with the band swelling past 1.4 times its level as the last pitch
// ended (an attack the onset detector missed), is a legato bass note: an event where the new pitch
// began, as the tracker places it (once its window nearly holds the pitch whole). note is the pitch
// as a MIDI number minus 12 (0 to 95); volume maps the band's loudness, -48 dBFS to 0 dBFS, onto 0
// to 64.
//
// The events depend only on the sound, never on how it was cut into blocks: the same samples
// give the same events. An event is handed out once the analysis has run kAnalysisDecideFrames
// past it, in order of position (instrument order within one position); nothing found later lies
// before it, and none lies more than kAnalysisLagFrames behind. A player that queues the events
// ahead of the sound must therefore decode more than kAnalysisLagFrames ahead of what is heard.
//
// Live, the analysis cannot wait to hear a sound whole. Its onset detectors take half-hops, which
// finds an onset some 12 ms after it begins instead of 23 ms; and an analyzer opened for live sound
// classes each onset from its first kLiveClassifyFrames (about 23 ms: the bands' energies, the low
// band's half-periods, the mid band's new pitch over that span) and hands its event out at once,
// stamped with the frame where it was decided (the last frame of the hop that completed that span),
// not the onset's. Kicks whose half-periods lengthen within the span, bass notes whose half-periods
// hold, noise, tones, hats, the beats and bars are told apart as above; a legato bass note is
// handed out once its pitch has held. The same samples give the same events, frame for frame,
// whichever way they were cut into blocks, so that a file analysed live gives the notes a live show
// hears in it.
//
// An analyzer is used by one thread at a time; different analyzers may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/player/module_player.h"

constexpr int kAnalysisHopFrames = 256;
// How much of a sound after its onset decides what it is (about 163 ms).
constexpr std::int64_t kAnalysisClassifyFrames = 28 * kAnalysisHopFrames;
// How far the analysis runs past an event of a recording before it hands it out (about 372 ms):
// what decides a sound has been heard by then.
constexpr std::int64_t kAnalysisDecideFrames = 64 * kAnalysisHopFrames;
// How far behind the sound fed so far the events handed out stand at most (about 453 ms): a
// recording's event that joins the sound before it (within 80 ms) takes that sound's earlier frame;
// rounded up to whole hops.
constexpr std::int64_t kAnalysisLagFrames = kAnalysisDecideFrames + 14 * kAnalysisHopFrames;

// How much of a sound after its onset decides what it is, live (about 23 ms).
constexpr std::int64_t kLiveClassifyFrames = 4 * kAnalysisHopFrames;

// A recording is heard whole before its events are final; live sound is classed as it comes.
enum class AnalysisMode { kRecording, kLive };

struct SoundAnalyzer;  // the analysis of one recording; opaque

// Returns nullptr only when aubio cannot set itself up (out of memory).
SoundAnalyzer* OpenSoundAnalyzer(AnalysisMode mode = AnalysisMode::kRecording);
// Frees the analyzer; nullptr is allowed.
void CloseSoundAnalyzer(SoundAnalyzer* analyzer);

// Analyses the next frames of the sound (frames x 2 values) and appends to *events the events
// that are now final, in order; their channel is 0. Allocates nothing once its buffers have grown
// to the sound's busiest stretch, unless *events must grow.
void AnalyzeSound(SoundAnalyzer* analyzer, const std::int16_t* stereo, std::size_t frames,
                  std::vector<ModuleNoteEvent>* events);

// Called once after the last frame: appends every event still held back. Events lie before the
// end of the sound fed. Nothing may be fed afterwards.
void FinishSoundAnalysis(SoundAnalyzer* analyzer, std::vector<ModuleNoteEvent>* events);

// The whole of a recording analysed at once (tests, the capture tool, the benchmark).
std::vector<ModuleNoteEvent> AnalyzeWholeSound(const std::int16_t* stereo, std::size_t frames,
                                               AnalysisMode mode = AnalysisMode::kRecording);
