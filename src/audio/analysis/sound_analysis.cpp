// The analysis of plain audio into note events: aubio's band filters, onset detectors, pitch
// trackers and beat tracker run hop by hop, and each onset is classed once enough of it is heard.
#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/sound_analysis_testing.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "libm/libm.h"

namespace {

constexpr int kSampleRate = kModuleSampleRate;
enum Band { kLowBand, kMidBand, kHighBand, kBandCount };

// Each band is analysed at the lowest rate that holds it, where its onsets and pitches cost
// least: the low band at a quarter of the rate, the mid band at half of it. The beat tracker
// listens to the mix at a quarter of the rate.
constexpr int kBandDecimation[kBandCount] = {4, 2, 1};
constexpr int kOnsetWindow[kBandCount] = {256, 512, 256};  // at each band's own rate
constexpr int kBassPitchWindow = 1024;                     // at the low band's rate: 93 ms
// Half a pitch window, at the full rate.
constexpr int kBassPitchHalfWindow = kBassPitchWindow * kBandDecimation[kLowBand] / 2;
// What a mid-band onset brought is heard in a window of the band just after it, less what sounded
// in one just before it (a held chord, a ringing note): 46 ms each at the band's rate, a hop of
// the analysis away from the onset on either side, clear of its attack.
constexpr int kNewSoundWindow = 1024;
constexpr std::int64_t kNewSoundGapFrames = kAnalysisHopFrames;
constexpr int kMidHopSamples = kAnalysisHopFrames / kBandDecimation[kMidBand];
constexpr int kTempoDecimation = 4;
constexpr int kTempoWindow = 512;
constexpr int kTempoHopHops = 2;  // hops of the analysis a hop of the beat tracker
constexpr int kTempoHop = kTempoHopHops * kAnalysisHopFrames / kTempoDecimation;
constexpr int kClassifyHops = static_cast<int>(kAnalysisClassifyFrames / kAnalysisHopFrames);
constexpr int kAttackHops = 8;  // the loudest part of a sound: its first ~46 ms
constexpr int kTailHops = 4;    // its last hops within the classing window
constexpr int kHistoryHops = 256;
constexpr int kBeatHistory = 16;
constexpr int kRecentOnsets = 32;  // each band's detector's latest onsets kept
// Hops fed after the end, in silence, so that every onset of the sound gets classed.
constexpr int kFlushHops = static_cast<int>(kAnalysisDecideFrames / kAnalysisHopFrames) + 8;

// The band each onset detector and pitch tracker listens to, and how.
constexpr const char* kOnsetMethod[kBandCount] = {"hfc", "hfc", "hfc"};
constexpr double kOnsetThreshold[kBandCount] = {0.3, 0.2, 0.3};
// The shortest gap between two onsets of a band: a kick's ringing tail starts no new kick.
constexpr double kOnsetMinGapMs[kBandCount] = {100.0, 40.0, 40.0};
constexpr double kSilenceDb = -65.0;
// In a recording the low band has a second detector, spectral flux over 93 ms windows: it hears a
// kick or a bass note come in over a held low sound (a pad's root, the last bass note ringing),
// which the high-frequency content of the band hides. Only what none of the other detectors found
// within kLowFluxAloneFrames is its own, and only where it brought new low energy (kLowFluxGain of
// what sounded below kLowSoundHz before it) and the band rose over its attack (kLowFluxRise): the
// band's level moves without a new sound too.
constexpr const char* kLowFluxMethod = "specflux";
constexpr int kLowFluxWindow = 1024;  // at the low band's rate
constexpr double kLowFluxThreshold = 0.3;
constexpr std::int64_t kLowFluxAloneFrames = 1102;  // 25 ms
constexpr double kLowFluxGain = 0.3;
constexpr double kLowFluxRise = 1.2;
// Events this close after the last one of a recording belong to its sound (80 ms). An event that
// joins the one before it is stamped with that one's frame though decided up to this much later,
// so the lag holds the window too.
constexpr std::int64_t kOneSoundFrames = 3528;
// Placing an onset's attack to the sample: how far from the detector's onset it is looked for, the
// span whose energy rises, and the floor under the energy before it, a share of the loudest span.
constexpr std::int64_t kAttackSearchBefore = 2 * kAnalysisHopFrames;
constexpr std::int64_t kAttackSearchAfter = 2 * kAnalysisHopFrames;
// The blocks are longer where a band's waves are: a block shorter than half a period would rise
// and fall with the wave itself.
constexpr std::int64_t kAttackBlock[kBandCount] = {256, 128, 64};
constexpr double kAttackFloor = 0.001;
// The samples one placing reads, at most (the low band's blocks are the longest).
constexpr std::int64_t kAttackSpanFrames =
    kAttackSearchBefore + kAttackSearchAfter + 2 * kAttackBlock[kLowBand];
static_assert(kAnalysisLagFrames >= kAnalysisDecideFrames + kOneSoundFrames);

// What a recording's onset brought to the whole mix: the spectrum of kSoundSpectrumWindow frames
// from its attack on, less that of as many ending kSoundSpectrumGap before it (aubio's FFT). Where
// the new energy lies tells a kick or a bass note from a snare or a hat where the bands cannot: a
// game's 8-bit kick puts as much of its energy in the middle band as a snare does.
constexpr int kSoundSpectrumWindow = 2048;  // 46 ms
constexpr std::int64_t kSoundSpectrumGap = kAnalysisHopFrames;
constexpr double kLowSoundHz = 150.0;      // below it: a kick's or a bass note's energy
constexpr double kBodyHz = 400.0;          // ... from there up to it: a snare's body
constexpr double kTrebleHz = 3000.0;       // above it: what noise brings and a chord stab does not
constexpr double kSizzleHz = 10000.0;      // above it: a hat's or a snare's noise
constexpr double kLowSoundShare = 0.5;     // a sound with this share of its new energy low ...
constexpr double kLowSoundSizzle = 0.011;  // ... and hardly any above kSizzleHz: kick or bass
constexpr double kLowOnsetShare = 0.3;     // a low-band onset bringing less low: another's share
// Noise (or a lift of the high band alone) is a snare where the high band rings, it brings a body
// and it lifts the mid band: the high band stays above kSnareRingLevel of its attack's peak for
// kSnareRingHops (81 ms) from the onset on, kSnareBodyShare of the new energy lies in the body and
// the mid band rises kSnareMidRise times over its attack. A hat dies away sooner or leaves the mid
// band as it was. A high-band onset that the mid band did not hear as noise is a snare where the
// high band rings as long from its attack on and kSnareBodyShareAlone of what it brought is body.
constexpr int kSnareRingHops = 14;
constexpr double kSnareRingLevel = 0.25;
constexpr double kSnareBodyShare = 0.1;
constexpr double kSnareMidRise = 1.1;
constexpr double kSnareBodyShareAlone = 0.07;
// Over its attack a band rises this much above its loudest of the kRiseHops before: a hat lifts
// the high band and hardly moves the middle one.
constexpr double kHatHighRise = 3.3;
constexpr double kHatHighShare = 0.05;  // ... where the high band holds this much of the middle's
constexpr double kHatOwnShare = 0.25;   // a hat's own high band beside a kick's middle one
constexpr double kHatMidRise = 1.36;
constexpr int kRiseHops = 7;
// The mid band's share of a kick or a bass note is its click and upper partials, crossing zero
// this often at least, or dying away; a chord struck with a bass note crosses as slowly as its
// notes and holds.
constexpr double kLowSoundMidCrossingHz = 450.0;
// The mid band crossing zero this often with no clear pitch is noise too.
constexpr double kNoisyCrossingHz = 800.0;
// ... unless what it brought holds under kChordTrebleShare above kTrebleHz and spreads over
// kChordSpreadHz or more (the spread of its energy about its centre): a chord stab of several
// notes, where a kick's or a bass note's share of the mid band lies closer together.
constexpr double kChordTrebleShare = 0.03;
constexpr double kChordSpreadHz = 900.0;

// What a sound is once classed.
constexpr int kKick = 5;
constexpr int kDownbeat = 8;
constexpr int kBass = 1;
constexpr int kSnare = 10;
constexpr int kHat = 3;
constexpr int kOffbeatClick = 13;
constexpr int kMelodyFirst = 6;
constexpr int kMelodySecond = 9;
constexpr int kChord = 2;
constexpr int kBrightFirst = 7;
constexpr int kBrightSecond = 12;

// Thresholds of the classing.
constexpr double kBassConfidence = 0.8;      // YIN confidence of a held bass pitch
constexpr double kBassSpread = 0.75;         // the most a held pitch wavers, in semitones
constexpr double kPluckDecay = 0.25;         // a held pitch whose tail falls below this: a kick
constexpr double kMelodyConfidence = 0.8;    // ... of one clear melodic pitch
constexpr double kMelodyLowestMidi = 55.0;   // G3: below it the mid band holds no melody
constexpr double kNoiseCrossingHz = 1200.0;  // crossing zero this often: noise, not a tone
constexpr double kMidBandLowestHz = 200.0;
constexpr double kSpillRatio = 2.0;  // a lower band this much louder owns the onset
constexpr double kHatRatio = 4.0;    // the high band this much louder: a hat's onset
constexpr std::int64_t kSameSoundFrames = 4 * kAnalysisHopFrames;  // onsets of one sound
constexpr double kQuietRms = 1e-4;                                 // -80 dBFS: nothing there
constexpr double kBrightDb = 10.0;  // volume steps above the recent percussive level
constexpr std::int64_t kBrightGapFrames = kSampleRate;
// A legato bass: the low band's pitch, confident (kBassConfidence), at C1 or above, holding
// within kLegatoWobble semitones of where it began for kLegatoHoldHops (70 ms) is a held pitch;
// one held kLegatoStep semitones or more away from the last held pitch, reached within
// kLegatoGapHops of it, with no low-band onset in between and the band no louder than
// kLegatoSwell times what it was as the last pitch ended (no new attack the onset detectors
// missed), is a new bass note without an onset.
constexpr int kLegatoHoldHops = 12;
constexpr double kLegatoWobble = 0.5;
constexpr double kLegatoStep = 0.75;  // a semitone, less what tuning and the tracker waver
constexpr int kLegatoGapHops = 32;    // 186 ms: a slide, not a new note after a rest
constexpr double kLegatoSwell = 1.4;
// A pitch the tracker held over this many hops before a low sound belongs to what sounded before
// it.
constexpr int kHeldBeforeHops = 4;
constexpr double kBassLowestMidi = 24.0;  // C1: below it the tracker's window holds two periods
static_assert(kAttackHops <= kLegatoHoldHops, "a held pitch's last hops are the pitch's own");

// Live classing: the hops of a sound's first kLiveClassifyFrames are all that is known of it.
constexpr int kLiveHops = static_cast<int>(kLiveClassifyFrames / kAnalysisHopFrames);
constexpr int kLowHopSamples = kAnalysisHopFrames / kBandDecimation[kLowBand];
constexpr int kLiveLowSamples = static_cast<int>(kLiveClassifyFrames) / kBandDecimation[kLowBand];
// What a mid-band onset brought, live: the band from the onset on, over the span (23 ms).
constexpr int kLiveNewSoundWindow =
    static_cast<int>(kLiveClassifyFrames) / kBandDecimation[kMidBand];
// Where a live onset detector places an onset, counted back from where it finds it, in its own
// half-hops: aubio's 4.3, and more where the band's window is longer than its hop (measured on
// kicks, snares, bass notes and hats: an onset then lies within about a millisecond of its sound).
constexpr double kLiveOnsetDelay[kBandCount] = {6.3, 5.3, 4.3};
// A kick's pitch falls fast: its last half-period within the span is this much longer than its
// first; a bass note's half-periods hold.
constexpr double kKickSweep = 1.08;
// Samples below this share of the span's peak keep the sign before them: a crossing is counted
// only between samples that are clearly of the sound.
constexpr double kCrossingFloor = 0.1;
// A hat's mid band rises too when it is a snare's noise: this much of the high band's rise.
constexpr double kLiveSnareShare = 1.0 / kHatRatio;

// The values of one hop, kept for classing the onsets around it.
struct HopFeatures {
    float rms[kBandCount];
    float crossings[kBandCount];  // zero crossings a sample
    float bassMidi, bassConfidence;
};

// A band detector's latest onsets (frames), the last kRecentOnsets of them, in a ring.
struct RecentOnsets {
    std::array<std::int64_t, kRecentOnsets> frames{};
    int count = 0;  // every onset so far
};

struct PendingOnset {
    std::int64_t frame;
    Band band;
    bool lowFlux = false;  // found by the low band's spectral-flux detector
};

struct Beat {
    std::int64_t frame;
    std::int64_t index;  // counted from the first beat
};

constexpr double kButterworthQ = 1.0 / std::numbers::sqrt2;

// RBJ's biquad design, as aubio's filters take it (a0 normalised to 1).
aubio_filter_t* NewBiquad(bool highPass, double cutoffHz, int rate) {
    const double w0 = 2.0 * std::numbers::pi * cutoffHz / rate;
    const double alpha = Sin(w0) / (2.0 * kButterworthQ);
    const double cosW0 = Cos(w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (highPass ? 1.0 + cosW0 : 1.0 - cosW0) / 2.0;
    const double b1 = highPass ? -(1.0 + cosW0) : 1.0 - cosW0;
    return new_aubio_filter_biquad(b0 / a0, b1 / a0, b0 / a0, -2.0 * cosW0 / a0,
                                   (1.0 - alpha) / a0);
}

}  // namespace

struct SoundAnalyzer {
    bool live = false;  // AnalysisMode::kLive: each onset classed from its first 23 ms
    // The hop being filled from the blocks fed.
    fvec_t* mono = nullptr;
    int hopFill = 0;
    std::int64_t framesFed = 0;
    std::int64_t hopsDone = 0;
    std::int64_t decidingFrame = 0;  // the last frame of the hop being analysed

    // Each band's signal and its two cascaded filters (a band-pass is a high- and a low-pass).
    fvec_t* band[kBandCount] = {};
    fvec_t* halfBand[kBandCount] = {};  // live: the half-hop an onset detector takes
    aubio_filter_t* filter[kBandCount][2] = {};
    aubio_onset_t* onset[kBandCount] = {};
    aubio_onset_t* lowFluxOnset = nullptr;  // in a recording only
    aubio_pitch_t* bassPitch = nullptr;
    // The low and mid bands' recent samples, and what finds the pitch of what an onset brought.
    std::vector<smpl_t> lowHistory;
    std::vector<smpl_t> midHistory;
    std::vector<smpl_t> highHistory;
    std::vector<double> attackEnergy;  // the running energy around an onset being placed
    std::vector<smpl_t> monoHistory;   // the mix at the full rate
    // What finds where the energy an onset brought lies.
    fvec_t* soundWeighting = nullptr;
    fvec_t* soundBefore = nullptr;
    fvec_t* soundAfter = nullptr;
    cvec_t* soundBeforeSpectrum = nullptr;
    cvec_t* soundAfterSpectrum = nullptr;
    aubio_fft_t* soundFft = nullptr;
    int newSoundSize = kNewSoundWindow;  // its windows, at the mid band's rate
    fvec_t* newSoundWindow = nullptr;    // the weighting of each window
    fvec_t* before = nullptr;
    fvec_t* after = nullptr;  // ... and what is new in it, back in time
    cvec_t* beforeSpectrum = nullptr;
    cvec_t* afterSpectrum = nullptr;
    aubio_fft_t* newSoundFft = nullptr;
    aubio_pitch_t* newSoundPitch = nullptr;
    aubio_tempo_t* tempo = nullptr;
    fvec_t* quarterMix = nullptr;    // the hop of the mix at a quarter of the rate
    fvec_t* fullRateBand = nullptr;  // a band filtered at the full rate, before its decimation
    fvec_t* tempoInput = nullptr;    // the quarter-rate mix of kTempoHopHops hops
    fvec_t* detected = nullptr;      // one value: what a detector found in the hop

    std::array<HopFeatures, kHistoryHops> history{};
    std::vector<PendingOnset> pending;
    RecentOnsets recentOnsets[kBandCount];
    // Pitches that begin before this frame belong to the last low-band onset's sound, which its
    // own classing speaks for.
    std::int64_t lowOnsetSoundEnd = 0;

    // The bass pitch being followed: the run of confident hops now heard (its first hop, its
    // pitches while it is being judged) and the last pitch that held.
    std::int64_t runFirstHop = -1;  // < 0: no run
    int runLength = 0;
    std::array<float, kLegatoHoldHops> runMidi{};
    double heldMidi = -1.0;  // < 0: none yet
    std::int64_t heldLastHop = 0;
    bool runHeld = false;  // the run now heard is the held pitch
    std::array<Beat, kBeatHistory> beats{};
    std::int64_t beatCount = 0;

    // Classed events not yet final, and what later classing remembers.
    std::vector<ModuleNoteEvent> ready;
    std::int64_t lastReleasedFrame = 0;
    bool releasedAny = false;
    std::uint32_t releasedAtLast = 0;  // the instruments handed out at lastReleasedFrame
    bool melodyTurn = false;
    bool brightTurn = false;
    double percussiveLevel = -1.0;  // recent snare and hat volume; < 0: none yet
    std::int64_t lastBrightFrame = -kBrightGapFrames;
    std::int64_t lastDownbeatFrame = -1;
    std::int64_t lastOffbeatFrame = -1;
};

namespace {

const HopFeatures& FeaturesAt(const SoundAnalyzer& analyzer, std::int64_t hop) {
    return analyzer.history[static_cast<std::size_t>(hop % kHistoryHops)];
}

// The hops that hold the first kAnalysisClassifyFrames of a sound starting at frame.
std::int64_t FirstHop(std::int64_t frame) {
    return frame / kAnalysisHopFrames;
}

// The hops of a sound's attack that its classing weighs: live, all that is heard of it.
int AttackHops(const SoundAnalyzer& analyzer) {
    return analyzer.live ? kLiveHops : kAttackHops;
}

float PeakRms(const SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    float peak = 0.0f;
    for (std::int64_t h = FirstHop(frame); h < FirstHop(frame) + AttackHops(analyzer); ++h) {
        peak = std::max(peak, FeaturesAt(analyzer, h).rms[band]);
    }
    return peak;
}

float TailRms(const SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    float sum = 0.0f;
    const std::int64_t end = FirstHop(frame) + kClassifyHops;
    for (std::int64_t h = end - kTailHops; h < end; ++h) {
        sum += FeaturesAt(analyzer, h).rms[band];
    }
    return sum / kTailHops;
}

// The frequency at which a band's signal crosses zero as often as it did over the hops.
double CrossingHz(const SoundAnalyzer& analyzer, std::int64_t firstHop, int hops, Band band) {
    double sum = 0.0;
    for (std::int64_t h = firstHop; h < firstHop + hops; ++h) {
        sum += FeaturesAt(analyzer, h).crossings[band];
    }
    return sum / hops * kSampleRate / 2.0;
}

int NoteOfHz(double hz) {
    if (!(hz > 0.0)) {
        return 0;
    }
    return static_cast<int>(
        std::clamp(std::lround(aubio_freqtomidi(static_cast<smpl_t>(hz))) - 12, 0L, 95L));
}

int NoteOfMidi(double midi) {
    return static_cast<int>(std::clamp(std::lround(midi) - 12, 0L, 95L));
}

int VolumeOfRms(double rms) {
    if (!(rms > 0.0)) {
        return 0;
    }
    const double db = 20.0 * Log10(rms);
    return static_cast<int>(std::clamp(std::lround(64.0 * (db + 48.0) / 48.0), 0L, 64L));
}

// The bass pitch tracker's median pitch and confidence over the pitch windows centred within the
// classing window of a sound starting at frame.
struct HeldPitch {
    double midi;
    double confidence;
    double spread;  // highest minus lowest pitch, in semitones
};

HeldPitch BassPitchOver(const SoundAnalyzer& analyzer, std::int64_t frame) {
    // A pitch value of hop h comes from the window ending at its end, centred half a window
    // back: the windows taken begin at the onset at the earliest and are centred within the
    // classing window.
    const std::int64_t first = (frame + 2 * kBassPitchHalfWindow) / kAnalysisHopFrames - 1;
    const std::int64_t last =
        (frame + kAnalysisClassifyFrames + kBassPitchHalfWindow) / kAnalysisHopFrames - 1;
    std::array<float, kHistoryHops> midi{};
    std::array<float, kHistoryHops> confidence{};
    int count = 0;
    for (std::int64_t h = first; h <= last; ++h) {
        const HopFeatures& features = FeaturesAt(analyzer, h);
        midi[static_cast<std::size_t>(count)] = features.bassMidi;
        confidence[static_cast<std::size_t>(count)] = features.bassConfidence;
        ++count;
    }
    const auto middle = static_cast<std::size_t>(count / 2);
    std::nth_element(confidence.begin(), confidence.begin() + static_cast<long>(middle),
                     confidence.begin() + count);
    std::sort(midi.begin(), midi.begin() + count);
    // The spread of the middle half: a glide or a sweep spreads, a held note does not.
    const double spread =
        midi[static_cast<std::size_t>(count * 3 / 4)] - midi[static_cast<std::size_t>(count / 4)];
    return {midi[middle], confidence[middle], spread};
}

// Whether the bass pitch tracker held midi, confident, over the last hops before a sound starting
// at frame: then the pitch heard over the sound is what sounded before it (a held note or drone),
// and says nothing of the sound itself.
bool PitchHeldBefore(const SoundAnalyzer& analyzer, std::int64_t frame, double midi) {
    const std::int64_t last = FirstHop(frame) - 1;
    for (std::int64_t h = last - kHeldBeforeHops + 1; h <= last; ++h) {
        if (h < 0) {
            return false;
        }
        const HopFeatures& features = FeaturesAt(analyzer, h);
        if (!(features.bassConfidence >= kBassConfidence) ||
            std::fabs(features.bassMidi - midi) > kLegatoWobble) {
            return false;
        }
    }
    return true;
}

// A band's recent samples at its own rate, kHistoryHops hops of them.
const std::vector<smpl_t>& BandHistory(const SoundAnalyzer& analyzer, Band band) {
    return band == kLowBand ? analyzer.lowHistory
                            : (band == kMidBand ? analyzer.midHistory : analyzer.highHistory);
}

// Where the attack of the onset found at frame in a band begins, to a few samples: the onset
// detectors place an onset only to within a hop or two, early in one sound and late in another.
// Within kAttackSearchBefore before it and kAttackSearchAfter after it, the attack begins where the
// band's energy over the next block (kAttackBlock) stands highest over its energy in the block
// before (a floor of kAttackFloor of the loudest block keeps the silence before a sound from
// speaking for it).
std::int64_t AttackFrame(SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const std::vector<smpl_t>& history = BandHistory(analyzer, band);
    const auto size = static_cast<std::int64_t>(history.size());
    const int decimation = kBandDecimation[band];
    const std::int64_t block = kAttackBlock[band] / decimation;
    const std::int64_t onset = frame / decimation;
    const std::int64_t from = onset - kAttackSearchBefore / decimation;
    const std::int64_t to = onset + kAttackSearchAfter / decimation;
    const std::int64_t first = std::max<std::int64_t>(from - block, 0);
    const std::int64_t last = to + block;
    // Running sums of the squared samples: energy[i] holds those of first to first + i - 1.
    std::vector<double>& energy = analyzer.attackEnergy;
    energy[0] = 0.0;
    for (std::int64_t n = first; n < last; ++n) {
        const double value = history[static_cast<std::size_t>(n % size)];
        energy[static_cast<std::size_t>(n - first + 1)] =
            energy[static_cast<std::size_t>(n - first)] + value * value;
    }
    const auto sum = [&](std::int64_t start) {
        return energy[static_cast<std::size_t>(start - first + block)] -
               energy[static_cast<std::size_t>(start - first)];
    };
    double loudest = 0.0;
    for (std::int64_t n = first; n + block <= last; n += block) {
        loudest = std::max(loudest, sum(n));
    }
    const double floor = kAttackFloor * loudest + 1e-12;
    std::int64_t best = onset;
    double bestRise = 0.0;
    for (std::int64_t n = std::max(from, first + block); n <= to; ++n) {
        const double rise = sum(n) / (sum(n - block) + floor);
        if (rise > bestRise) {
            bestRise = rise;
            best = n;
        }
    }
    return best * decimation;
}

// Live, an event lies where it is decided: at the last frame of the hop being analysed.
void AddEvent(SoundAnalyzer& analyzer, std::int64_t frame, int instrument, int note, int volume) {
    const std::int64_t at = analyzer.live ? analyzer.decidingFrame : frame;
    analyzer.ready.push_back({at, instrument, note, volume, 0});
}

// An onset's event: in a recording, where its attack begins.
void AddOnsetEvent(SoundAnalyzer& analyzer, std::int64_t frame, Band band, int instrument, int note,
                   int volume) {
    AddEvent(analyzer, analyzer.live ? frame : AttackFrame(analyzer, frame, band), instrument, note,
             volume);
}

// The beat nearest to frame and how far it lies, or nullptr when no beat is known.
const Beat* NearestBeat(const SoundAnalyzer& analyzer, std::int64_t frame) {
    const Beat* nearest = nullptr;
    const std::int64_t known = std::min<std::int64_t>(analyzer.beatCount, kBeatHistory);
    for (std::int64_t i = analyzer.beatCount - known; i < analyzer.beatCount; ++i) {
        const Beat& beat = analyzer.beats[static_cast<std::size_t>(i % kBeatHistory)];
        if (nearest == nullptr ||
            std::llabs(beat.frame - frame) < std::llabs(nearest->frame - frame)) {
            nearest = &beat;
        }
    }
    return nearest;
}

double BeatPeriodFrames(SoundAnalyzer& analyzer) {
    // The beat tracker counts in samples of its own, quarter-rate input.
    return analyzer.beatCount < 2
               ? 0.0
               : static_cast<double>(aubio_tempo_get_period(analyzer.tempo)) * kTempoDecimation;
}

void AddPercussive(SoundAnalyzer& analyzer, std::int64_t frame, Band band, int instrument, int note,
                   int volume) {
    AddOnsetEvent(analyzer, frame, band, instrument, note, volume);
    if (analyzer.percussiveLevel >= 0.0 && volume >= analyzer.percussiveLevel + kBrightDb &&
        frame - analyzer.lastBrightFrame >= kBrightGapFrames) {
        AddOnsetEvent(analyzer, frame, band, analyzer.brightTurn ? kBrightSecond : kBrightFirst,
                      note, volume);
        analyzer.brightTurn = !analyzer.brightTurn;
        analyzer.lastBrightFrame = frame;
    }
    analyzer.percussiveLevel =
        analyzer.percussiveLevel < 0.0 ? volume : 0.9 * analyzer.percussiveLevel + 0.1 * volume;
}

// Where the energy a recording's onset brought lies: its shares below kLowSoundHz, from there to
// kBodyHz, and above kSizzleHz.
struct NewEnergy {
    double low = 0.0;
    double body = 0.0;
    double treble = 0.0;
    double sizzle = 0.0;
    double lowGain = 0.0;   // the new energy below kLowSoundHz over what sounded there before
    double spreadHz = 0.0;  // how far its energy spreads about its centre
};

// The mix's samples from `first` on, into window (silence before the sound).
void CopyMonoHistory(const SoundAnalyzer& analyzer, std::int64_t first, fvec_t* window) {
    const auto size = static_cast<std::int64_t>(analyzer.monoHistory.size());
    for (uint_t i = 0; i < window->length; ++i) {
        const std::int64_t n = first + static_cast<std::int64_t>(i);
        window->data[i] = n < 0 ? 0.0f : analyzer.monoHistory[static_cast<std::size_t>(n % size)];
    }
}

NewEnergy NewEnergyOf(SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const std::int64_t at = AttackFrame(analyzer, frame, band);
    CopyMonoHistory(analyzer, at - kSoundSpectrumGap - kSoundSpectrumWindow, analyzer.soundBefore);
    CopyMonoHistory(analyzer, at, analyzer.soundAfter);
    fvec_weight(analyzer.soundBefore, analyzer.soundWeighting);
    fvec_weight(analyzer.soundAfter, analyzer.soundWeighting);
    aubio_fft_do(analyzer.soundFft, analyzer.soundBefore, analyzer.soundBeforeSpectrum);
    aubio_fft_do(analyzer.soundFft, analyzer.soundAfter, analyzer.soundAfterSpectrum);
    double total = 0.0;
    double lowBefore = 0.0;
    double moment = 0.0;
    double square = 0.0;
    NewEnergy energy;
    for (uint_t i = 1; i < analyzer.soundAfterSpectrum->length; ++i) {
        const double hz = static_cast<double>(i) * kSampleRate / kSoundSpectrumWindow;
        const double after = static_cast<double>(analyzer.soundAfterSpectrum->norm[i]) *
                             analyzer.soundAfterSpectrum->norm[i];
        const double before = static_cast<double>(analyzer.soundBeforeSpectrum->norm[i]) *
                              analyzer.soundBeforeSpectrum->norm[i];
        const double added = std::max(after - before, 0.0);
        total += added;
        moment += added * hz;
        square += added * hz * hz;
        if (hz < kLowSoundHz) {
            lowBefore += before;
            energy.low += added;
        } else if (hz < kBodyHz) {
            energy.body += added;
        } else if (hz >= kTrebleHz) {
            energy.treble += added;
            if (hz >= kSizzleHz) {
                energy.sizzle += added;
            }
        }
    }
    energy.lowGain = energy.low / (lowBefore + 1e-12);
    if (total > 0.0) {
        energy.low /= total;
        energy.body /= total;
        energy.treble /= total;
        energy.sizzle /= total;
        const double centre = moment / total;
        energy.spreadHz = std::sqrt(std::max(square / total - centre * centre, 0.0));
    }
    return energy;
}

// A kick or a bass note, whichever band found it.
bool IsLowSound(const NewEnergy& energy) {
    return energy.low >= kLowSoundShare && energy.sizzle < kLowSoundSizzle;
}

// Whether one of a band detector's recent onsets lies within `within` frames of frame.
bool OnsetNear(const SoundAnalyzer& analyzer, Band band, std::int64_t frame, std::int64_t within) {
    const RecentOnsets& recent = analyzer.recentOnsets[band];
    const int known = std::min(recent.count, kRecentOnsets);
    for (int i = 0; i < known; ++i) {
        if (std::llabs(recent.frames[static_cast<std::size_t>(i)] - frame) <= within) {
            return true;
        }
    }
    return false;
}

// Whether the low band's onset detector found a sound at frame: then it speaks for the kick or bass
// note, and the other bands for what they hear of their own (a chord or a hat struck with it).
bool LowOnsetNear(const SoundAnalyzer& analyzer, std::int64_t frame) {
    return OnsetNear(analyzer, kLowBand, frame, kSameSoundFrames);
}

// How many times louder a band is over a sound's attack than its loudest over the kRiseHops
// before the onset's hop.
double BandRise(const SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const std::int64_t first = FirstHop(frame);
    float before = 0.0f;
    for (std::int64_t h = std::max<std::int64_t>(first - 1 - kRiseHops, 0); h < first - 1; ++h) {
        before = std::max(before, FeaturesAt(analyzer, h).rms[band]);
    }
    return PeakRms(analyzer, frame, band) / (before + 1e-6);
}

// How many hops the high band stays above kSnareRingLevel of its attack's peak, from the mid band's
// onset at frame on, or from the attack of the high band's own (its detector may place it a hop
// before the attack).
int HighRingHops(SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const std::int64_t attack = band == kHighBand ? AttackFrame(analyzer, frame, band) : frame;
    const float level = static_cast<float>(kSnareRingLevel) * PeakRms(analyzer, attack, kHighBand);
    int hops = 0;
    for (std::int64_t h = FirstHop(attack);
         h < FirstHop(frame) + kClassifyHops && FeaturesAt(analyzer, h).rms[kHighBand] >= level;
         ++h) {
        ++hops;
    }
    return hops;
}

// A low-band onset is a bass note or a kick, with its note.
struct LowSound {
    bool bass;
    int note;
};

// From the first kAnalysisClassifyFrames: a bass note holds one pitch while it lasts, a plucked one
// dying away too; a kick's pitch falls, or it dies away at once.
LowSound HeardLowSound(const SoundAnalyzer& analyzer, std::int64_t frame, float peak) {
    const HeldPitch pitch = BassPitchOver(analyzer, frame);
    const double tail = TailRms(analyzer, frame, kLowBand);
    const bool held = pitch.confidence >= kBassConfidence && pitch.spread <= kBassSpread;
    if (held && tail >= kPluckDecay * peak && !PitchHeldBefore(analyzer, frame, pitch.midi)) {
        return {true, NoteOfMidi(pitch.midi)};
    }
    return {false, NoteOfHz(CrossingHz(analyzer, FirstHop(frame) + kClassifyHops - kTailHops,
                                       kTailHops, kLowBand))};
}

// Live, from the first kLiveClassifyFrames: the low band's half-periods, where it crosses zero
// between clearly sounding samples. A kick's lengthen as its pitch falls; a bass note's hold, or
// are too long to come twice (below about 65 Hz, where a kick's sweep has not begun).
LowSound LiveLowSound(const SoundAnalyzer& analyzer, std::int64_t frame) {
    const auto size = static_cast<std::int64_t>(analyzer.lowHistory.size());
    const std::int64_t first = frame / kBandDecimation[kLowBand];
    const auto sample = [&](int i) {
        return analyzer.lowHistory[static_cast<std::size_t>((first + i) % size)];
    };
    float peak = 0.0f;
    for (int i = 0; i < kLiveLowSamples; ++i) {
        peak = std::max(peak, std::fabs(sample(i)));
    }
    std::array<double, kLiveLowSamples> crossings{};
    int count = 0;
    int sign = 0;
    for (int i = 0; i < kLiveLowSamples; ++i) {
        const float value = sample(i);
        if (std::fabs(value) < kCrossingFloor * peak) {
            continue;
        }
        const int now = value > 0.0f ? 1 : -1;
        if (sign != 0 && now != sign) {
            // The last sample of the old sign before this one, and where the line from it to the
            // next sample crosses zero.
            int j = i - 1;
            while (sample(j) * static_cast<float>(sign) <= 0.0f) {
                --j;
            }
            const double a = sample(j);
            const double b = sample(j + 1);
            crossings[static_cast<std::size_t>(count++)] = j + a / (a - b);
        }
        sign = now;
    }
    const double rate = static_cast<double>(kSampleRate) / kBandDecimation[kLowBand];
    if (count < 3) {
        const double hz = count == 2 ? rate / (2.0 * (crossings[1] - crossings[0])) : 0.0;
        return {true, NoteOfHz(hz)};
    }
    const double firstHalf = crossings[1] - crossings[0];
    const double lastHalf = crossings[static_cast<std::size_t>(count - 1)] -
                            crossings[static_cast<std::size_t>(count - 2)];
    if (lastHalf >= kKickSweep * firstHalf) {
        return {false, NoteOfHz(rate / (2.0 * lastHalf))};
    }
    const double mean =
        (crossings[static_cast<std::size_t>(count - 1)] - crossings[0]) / (count - 1);
    return {true, NoteOfHz(rate / (2.0 * mean))};
}

// The kick or bass note found at frame by a band's onset detector.
void AddLowSound(SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const float peak = PeakRms(analyzer, frame, kLowBand);
    if (peak < kQuietRms) {
        return;
    }
    const int volume = VolumeOfRms(peak);
    const LowSound sound =
        analyzer.live ? LiveLowSound(analyzer, frame) : HeardLowSound(analyzer, frame, peak);
    if (sound.bass) {
        AddOnsetEvent(analyzer, frame, band, kBass, sound.note, volume);
        return;
    }
    const int note = sound.note;
    AddOnsetEvent(analyzer, frame, band, kKick, note, volume);
    // A bar is four beats: the first kick on a beat starts one, and the next kick on a beat
    // that comes a bar or more later starts the next.
    const double period = BeatPeriodFrames(analyzer);
    const Beat* beat = NearestBeat(analyzer, frame);
    if (beat != nullptr && period > 0.0 &&
        static_cast<double>(std::llabs(beat->frame - frame)) <= period / 8.0 &&
        (analyzer.lastDownbeatFrame < 0 ||
         static_cast<double>(frame - analyzer.lastDownbeatFrame) >= (4.0 - 0.5) * period)) {
        AddOnsetEvent(analyzer, frame, band, kDownbeat, note, volume);
        analyzer.lastDownbeatFrame = frame;
    }
}

void ClassLowOnset(SoundAnalyzer& analyzer, std::int64_t frame) {
    const float peak = PeakRms(analyzer, frame, kLowBand);
    if (peak < kQuietRms) {
        return;
    }
    // The low band's share of a snare's body or a chord's root: the mid band speaks for it. Live,
    // where the band is the louder; in a recording, where what the onset brought is low.
    if (analyzer.live ? PeakRms(analyzer, frame, kMidBand) > peak
                      : NewEnergyOf(analyzer, frame, kLowBand).low < kLowOnsetShare) {
        return;
    }
    AddLowSound(analyzer, frame, kLowBand);
}

// An onset of the low band's spectral-flux detector that no other detector found: a kick or a bass
// note where it brought new low energy and the band rose.
void ClassLowFluxOnset(SoundAnalyzer& analyzer, std::int64_t frame) {
    if (OnsetNear(analyzer, kLowBand, frame, kLowFluxAloneFrames) ||
        OnsetNear(analyzer, kMidBand, frame, kLowFluxAloneFrames) ||
        OnsetNear(analyzer, kHighBand, frame, kLowFluxAloneFrames) ||
        PeakRms(analyzer, frame, kLowBand) < kQuietRms) {
        return;
    }
    if (NewEnergyOf(analyzer, frame, kLowBand).lowGain < kLowFluxGain ||
        BandRise(analyzer, frame, kLowBand) < kLowFluxRise) {
        return;
    }
    AddLowSound(analyzer, frame, kLowBand);
}

// The mid band's samples from `first` (counted at the band's rate) on, into window.
void CopyMidHistory(const SoundAnalyzer& analyzer, std::int64_t first, fvec_t* window) {
    const auto size = static_cast<std::int64_t>(analyzer.midHistory.size());
    for (uint_t i = 0; i < window->length; ++i) {
        window->data[i] = analyzer.midHistory[static_cast<std::size_t>((first + i) % size)];
    }
}

struct NewPitch {
    double midi;
    double confidence;
};

// The pitch of what the mid-band onset at frame brought: the spectrum of the band just after it,
// less the spectrum just before it, taken back into time and given to a YIN pitch tracker. A held
// chord or a ringing note under the onset is in both windows and drops out; a new note stands
// alone and gives one confident pitch, a new chord several pitches and a low confidence.
NewPitch NewSoundPitch(SoundAnalyzer& analyzer, std::int64_t frame) {
    const std::int64_t onset = frame / kBandDecimation[kMidBand];
    const std::int64_t gap = kNewSoundGapFrames / kBandDecimation[kMidBand];
    const int window = analyzer.newSoundSize;
    // The window before the onset; the first one of a sound may reach back into its silence.
    CopyMidHistory(analyzer, std::max<std::int64_t>(onset - gap - window, 0), analyzer.before);
    if (onset - gap - window < 0) {
        fvec_zeros(analyzer.before);
    }
    // Live, the window after it is the span that is heard, from the onset on.
    CopyMidHistory(analyzer, analyzer.live ? onset : onset + gap, analyzer.after);
    fvec_weight(analyzer.before, analyzer.newSoundWindow);
    fvec_weight(analyzer.after, analyzer.newSoundWindow);
    aubio_fft_do(analyzer.newSoundFft, analyzer.before, analyzer.beforeSpectrum);
    aubio_fft_do(analyzer.newSoundFft, analyzer.after, analyzer.afterSpectrum);
    for (uint_t i = 0; i < analyzer.afterSpectrum->length; ++i) {
        analyzer.afterSpectrum->norm[i] =
            std::max(analyzer.afterSpectrum->norm[i] - analyzer.beforeSpectrum->norm[i], 0.0f);
    }
    aubio_fft_rdo(analyzer.newSoundFft, analyzer.afterSpectrum, analyzer.after);
    aubio_pitch_do(analyzer.newSoundPitch, analyzer.after, analyzer.detected);
    return {analyzer.detected->data[0], aubio_pitch_get_confidence(analyzer.newSoundPitch)};
}

// What a mid-band onset is, from the first part of its sound.
enum class MidSound { kNone, kLow, kNoise, kHat, kMelody, kChord };

struct MidClass {
    MidSound sound;
    int note;
    int volume;
};

MidClass ClassMidSound(SoundAnalyzer& analyzer, std::int64_t frame) {
    const float peak = PeakRms(analyzer, frame, kMidBand);
    if (peak < kQuietRms) {
        return {MidSound::kNone, 0, 0};
    }
    const double crossingHz = CrossingHz(analyzer, FirstHop(frame), AttackHops(analyzer), kMidBand);
    // In a recording, what the onset brought to the whole mix: low (and no slow tone held in the
    // mid band), it is a kick or a bass note;
    // noise (crossing zero often with no clear pitch, or lifting the high band alone) is a snare
    // with a body or a hat without one.
    NewEnergy energy;
    if (!analyzer.live) {
        energy = NewEnergyOf(analyzer, frame, kMidBand);
        // A chord struck with a bass note: a slow tone that holds in the mid band.
        const bool heldTone = crossingHz < kLowSoundMidCrossingHz &&
                              (TailRms(analyzer, frame, kMidBand) >= kPluckDecay * peak ||
                               peak >= PeakRms(analyzer, frame, kLowBand));
        // Where the low band found the sound too, the mid band speaks for a sound of its own
        // (a chord struck with the kick), unless it dies away at once (the kick's click).
        const bool ownSound = LowOnsetNear(analyzer, frame) &&
                              TailRms(analyzer, frame, kMidBand) >= kPluckDecay * peak;
        if (IsLowSound(energy) && !heldTone && !ownSound) {
            return {MidSound::kLow, 0, 0};
        }
        // What it brought has one clear pitch: a note, not noise (asked only where it matters).
        const auto pitched = [&] {
            return NewSoundPitch(analyzer, frame).confidence >= kMelodyConfidence;
        };
        const bool hatRise = PeakRms(analyzer, frame, kHighBand) >= kHatHighShare * peak &&
                             BandRise(analyzer, frame, kHighBand) >= kHatHighRise &&
                             BandRise(analyzer, frame, kMidBand) < kHatMidRise && !pitched();
        const bool chordStab =
            energy.treble < kChordTrebleShare && energy.spreadHz >= kChordSpreadHz;
        const bool noise = crossingHz >= kNoiseCrossingHz ||
                           (crossingHz >= kNoisyCrossingHz && !chordStab && !pitched());
        if (hatRise || noise) {
            const bool snare = HighRingHops(analyzer, frame, kMidBand) >= kSnareRingHops &&
                               energy.body >= kSnareBodyShare &&
                               BandRise(analyzer, frame, kMidBand) >= kSnareMidRise;
            if (!snare) {
                return {MidSound::kHat, 0, 0};
            }
            return {MidSound::kNoise, NoteOfHz(crossingHz), VolumeOfRms(peak)};
        }
    }
    // The mid band's share of a bass note or a hat: their own bands speak for them. In a recording,
    // a low sound that the low band's detector missed (a kick over a held low note, whose slow
    // tone in this band is the held note's) is the mid band's to tell.
    if (PeakRms(analyzer, frame, kLowBand) > kSpillRatio * peak) {
        const bool missedLow = !analyzer.live && !LowOnsetNear(analyzer, frame) &&
                               IsLowSound(energy) && energy.lowGain >= kLowFluxGain;
        return {missedLow ? MidSound::kLow : MidSound::kNone, 0, 0};
    }
    if (PeakRms(analyzer, frame, kHighBand) > kHatRatio * peak) {
        return {MidSound::kNone, 0, 0};
    }
    // A signal that crosses zero more slowly than the band's lowest frequency is the band's
    // share of a kick or a bass note below it.
    if (crossingHz < kMidBandLowestHz) {
        return {MidSound::kNone, 0, 0};
    }
    const int volume = VolumeOfRms(peak);
    if (crossingHz >= kNoiseCrossingHz) {
        return {MidSound::kNoise, NoteOfHz(crossingHz), volume};
    }
    const NewPitch pitch = NewSoundPitch(analyzer, frame);
    const bool melodic = pitch.confidence >= kMelodyConfidence && pitch.midi >= kMelodyLowestMidi;
    return {melodic ? MidSound::kMelody : MidSound::kChord, NoteOfMidi(pitch.midi), volume};
}

void AddHat(SoundAnalyzer& analyzer, std::int64_t frame, Band band);

void ClassMidOnset(SoundAnalyzer& analyzer, std::int64_t frame) {
    const MidClass mid = ClassMidSound(analyzer, frame);
    switch (mid.sound) {
        case MidSound::kNone:
            break;
        case MidSound::kLow:
            AddLowSound(analyzer, frame, kMidBand);
            break;
        case MidSound::kHat:
            AddHat(analyzer, frame, kMidBand);
            break;
        case MidSound::kNoise:
            AddPercussive(analyzer, frame, kMidBand, kSnare, mid.note, mid.volume);
            break;
        case MidSound::kMelody:
            AddOnsetEvent(analyzer, frame, kMidBand,
                          analyzer.melodyTurn ? kMelodySecond : kMelodyFirst, mid.note, mid.volume);
            analyzer.melodyTurn = !analyzer.melodyTurn;
            break;
        case MidSound::kChord:
            AddOnsetEvent(analyzer, frame, kMidBand, kChord, mid.note, mid.volume);
            break;
    }
}

// How much louder the mid band is over a sound's attack than over as many hops before it.
float MidRise(const SoundAnalyzer& analyzer, std::int64_t frame) {
    float before = 0.0f;
    for (std::int64_t h = std::max<std::int64_t>(FirstHop(frame) - AttackHops(analyzer), 0);
         h < FirstHop(frame); ++h) {
        before = std::max(before, FeaturesAt(analyzer, h).rms[kMidBand]);
    }
    return std::max(PeakRms(analyzer, frame, kMidBand) - before, 0.0f);
}

void ClassHighOnset(SoundAnalyzer& analyzer, std::int64_t frame) {
    const float peak = PeakRms(analyzer, frame, kHighBand);
    if (peak < kQuietRms) {
        return;
    }
    // In a recording, the click of a kick or a bass note: the sound is low.
    if (!analyzer.live && !LowOnsetNear(analyzer, frame) &&
        IsLowSound(NewEnergyOf(analyzer, frame, kHighBand))) {
        AddLowSound(analyzer, frame, kHighBand);
        return;
    }
    // A snare's noise reaches the high band too, and a kick's click: its mid-band onset speaks for
    // it.
    const RecentOnsets& mids = analyzer.recentOnsets[kMidBand];
    const int known = std::min(mids.count, kRecentOnsets);
    for (int i = 0; i < known; ++i) {
        const std::int64_t midFrame = mids.frames[static_cast<std::size_t>(i)];
        if (std::llabs(midFrame - frame) > kSameSoundFrames) {
            continue;
        }
        const MidSound mid = ClassMidSound(analyzer, midFrame).sound;
        // A hat struck with a kick lifts the high band well above what the kick's click puts
        // there.
        const bool ownHat = BandRise(analyzer, frame, kHighBand) >= kHatHighRise &&
                            peak >= kHatOwnShare * PeakRms(analyzer, midFrame, kMidBand);
        if (mid == MidSound::kNoise || (mid == MidSound::kLow && !ownHat)) {
            return;
        }
    }
    // Live, a snare's mid-band onset may not be found yet: the mid band rising with the high one
    // says that it is coming.
    if (analyzer.live && MidRise(analyzer, frame) > kLiveSnareShare * peak &&
        CrossingHz(analyzer, FirstHop(frame), kLiveHops, kMidBand) >= kNoiseCrossingHz) {
        return;
    }
    // In a recording, noise with a body that rings is a snare that the mid band did not hear as
    // noise.
    if (!analyzer.live && HighRingHops(analyzer, frame, kHighBand) >= kSnareRingHops &&
        NewEnergyOf(analyzer, frame, kHighBand).body >= kSnareBodyShareAlone) {
        AddPercussive(
            analyzer, frame, kHighBand, kSnare,
            NoteOfHz(CrossingHz(analyzer, FirstHop(frame), AttackHops(analyzer), kMidBand)),
            VolumeOfRms(PeakRms(analyzer, frame, kHighBand)));
        return;
    }
    AddHat(analyzer, frame, kHighBand);
}

// A hat found at frame by a band's onset detector, and the off-beat click half-way between beats.
void AddHat(SoundAnalyzer& analyzer, std::int64_t frame, Band band) {
    const int volume = VolumeOfRms(PeakRms(analyzer, frame, band));
    const int note = NoteOfHz(CrossingHz(analyzer, FirstHop(frame), AttackHops(analyzer), band));
    AddPercussive(analyzer, frame, band, kHat, note, volume);
    const double period = BeatPeriodFrames(analyzer);
    const Beat* beat = NearestBeat(analyzer, frame);
    if (beat == nullptr || period <= 0.0) {
        return;
    }
    const double offset =
        std::fabs(std::fabs(static_cast<double>(frame - beat->frame)) - period / 2);
    if (offset <= period / 8.0 &&
        (analyzer.lastOffbeatFrame < 0 ||
         static_cast<double>(frame - analyzer.lastOffbeatFrame) >= period / 2.0)) {
        AddOnsetEvent(analyzer, frame, band, kOffbeatClick, note, volume);
        analyzer.lastOffbeatFrame = frame;
    }
}

// Where a pitch that the bass pitch tracker first gives at hop began: the tracker is confident of
// a new pitch once about seven eighths of its window hold it.
std::int64_t BassPitchFrame(std::int64_t hop) {
    return std::max<std::int64_t>(
        (hop + 1) * kAnalysisHopFrames - 2 * kBassPitchHalfWindow + kBassPitchHalfWindow / 4, 0);
}

// Follows the low band's pitch hop by hop: a new held pitch reached from the last one without a
// low-band onset is a legato bass note, an event where the new pitch began to hold.
void FollowBassPitch(SoundAnalyzer& analyzer, std::int64_t hop) {
    const HopFeatures& features = FeaturesAt(analyzer, hop);
    // A low-band onset starts its sound afresh: what was held before it is no reference, and
    // the pitches of its own sound are its classing's.
    if (BassPitchFrame(hop) < analyzer.lowOnsetSoundEnd) {
        analyzer.heldMidi = -1.0;
    }
    if (!(features.bassConfidence >= kBassConfidence && features.bassMidi >= kBassLowestMidi) ||
        BassPitchFrame(hop) < analyzer.lowOnsetSoundEnd) {
        analyzer.runFirstHop = -1;
        analyzer.runHeld = false;
        return;
    }
    if (analyzer.runFirstHop < 0 ||
        std::fabs(features.bassMidi - analyzer.runMidi[0]) > kLegatoWobble) {
        analyzer.runFirstHop = hop;
        analyzer.runLength = 0;
        analyzer.runHeld = false;
    }
    if (analyzer.runHeld) {
        analyzer.heldLastHop = hop;
        return;
    }
    analyzer.runMidi[static_cast<std::size_t>(analyzer.runLength++)] = features.bassMidi;
    if (analyzer.runLength < kLegatoHoldHops) {
        return;
    }
    // The run holds: its median pitch is the new held pitch.
    std::array<float, kLegatoHoldHops> sorted = analyzer.runMidi;
    std::sort(sorted.begin(), sorted.end());
    const double midi = sorted[kLegatoHoldHops / 2];
    if (analyzer.heldMidi >= 0.0 && std::fabs(midi - analyzer.heldMidi) >= kLegatoStep &&
        analyzer.runFirstHop - analyzer.heldLastHop <= kLegatoGapHops) {
        // The loudest of the band since the last pitch held: the low band speaks for itself only
        // where it is the louder (as for a bass onset) ...
        float low = 0.0f;
        float mid = 0.0f;
        for (std::int64_t h = analyzer.heldLastHop + 1; h <= hop; ++h) {
            low = std::max(low, FeaturesAt(analyzer, h).rms[kLowBand]);
            mid = std::max(mid, FeaturesAt(analyzer, h).rms[kMidBand]);
        }
        // ... and no louder than kLegatoSwell times the band as the last pitch ended (a hop is
        // shorter than a bass period: the loudest of several hops; a held pitch spans
        // kLegatoHoldHops at least).
        float before = 0.0f;
        for (std::int64_t h = analyzer.heldLastHop - kAttackHops + 1; h <= analyzer.heldLastHop;
             ++h) {
            before = std::max(before, FeaturesAt(analyzer, h).rms[kLowBand]);
        }
        if (low >= kQuietRms && low >= mid && low <= kLegatoSwell * before) {
            AddEvent(analyzer, BassPitchFrame(analyzer.runFirstHop), kBass, NoteOfMidi(midi),
                     VolumeOfRms(low));
        }
    }
    analyzer.heldMidi = midi;
    analyzer.heldLastHop = hop;
    analyzer.runHeld = true;
}

// Classes every pending onset whose window has been heard whole.
void ClassPendingOnsets(SoundAnalyzer& analyzer) {
    const std::int64_t heard = analyzer.hopsDone * kAnalysisHopFrames;
    const std::int64_t wait =
        analyzer.live ? kLiveClassifyFrames : kAnalysisClassifyFrames + kBassPitchHalfWindow;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < analyzer.pending.size(); ++i) {
        const PendingOnset onset = analyzer.pending[i];
        if (onset.frame + wait > heard) {
            analyzer.pending[kept++] = onset;
            continue;
        }
        if (onset.lowFlux) {
            ClassLowFluxOnset(analyzer, onset.frame);
            continue;
        }
        switch (onset.band) {
            case kLowBand:
                ClassLowOnset(analyzer, onset.frame);
                break;
            case kMidBand:
                ClassMidOnset(analyzer, onset.frame);
                break;
            default:
                ClassHighOnset(analyzer, onset.frame);
                break;
        }
    }
    analyzer.pending.resize(kept);
}

bool EventBefore(const ModuleNoteEvent& a, const ModuleNoteEvent& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.instrument < b.instrument;
}

// Hands out, in order, the classed events that lie before limit.
void ReleaseEvents(SoundAnalyzer& analyzer, std::int64_t limit,
                   std::vector<ModuleNoteEvent>* events) {
    std::sort(analyzer.ready.begin(), analyzer.ready.end(), EventBefore);
    std::size_t released = 0;
    while (released < analyzer.ready.size() && analyzer.ready[released].frame < limit) {
        ModuleNoteEvent event = analyzer.ready[released++];
        // Nothing is handed out before what already was: a late find keeps the order.
        event.frame = std::max(event.frame, analyzer.lastReleasedFrame);
        // The bands' detectors place the onsets of one sound some hops apart (a kick's click
        // reaches the high band, a snare's body the low one): what a recording brings within
        // kOneSoundFrames of the last event is the same sound, and comes at the same time. Live,
        // each event keeps the time it was decided at.
        if (!analyzer.live && analyzer.releasedAny &&
            event.frame - analyzer.lastReleasedFrame < kOneSoundFrames) {
            event.frame = analyzer.lastReleasedFrame;
        }
        // ... and what two bands found of it arms each effect once.
        if (!analyzer.live) {
            const std::uint32_t bit = std::uint32_t{1} << (event.instrument & 31);
            if (analyzer.releasedAny && event.frame == analyzer.lastReleasedFrame) {
                if ((analyzer.releasedAtLast & bit) != 0) {
                    continue;
                }
                analyzer.releasedAtLast |= bit;
            } else {
                analyzer.releasedAtLast = bit;
            }
        }
        analyzer.releasedAny = true;
        analyzer.lastReleasedFrame = event.frame;
        if (events != nullptr) {
            events->push_back(event);
        }
    }
    analyzer.ready.erase(analyzer.ready.begin(),
                         analyzer.ready.begin() + static_cast<long>(released));
}

// Runs a band's onset detector on its next samples and keeps the onset it finds for classing.
void DetectOnset(SoundAnalyzer& analyzer, Band b, fvec_t* samples) {
    aubio_onset_do(analyzer.onset[b], samples, analyzer.detected);
    if (analyzer.detected->data[0] <= 0.0f) {
        return;
    }
    const std::int64_t frame =
        std::int64_t{aubio_onset_get_last(analyzer.onset[b])} * kBandDecimation[b];
    analyzer.pending.push_back({frame, b});
    if (b == kLowBand) {
        analyzer.lowOnsetSoundEnd =
            std::max(analyzer.lowOnsetSoundEnd, frame + kAnalysisClassifyFrames);
    }
    RecentOnsets& recent = analyzer.recentOnsets[b];
    recent.frames[static_cast<std::size_t>(recent.count % kRecentOnsets)] = frame;
    ++recent.count;
}

// Runs every detector on the hop in analyzer.mono and records what it found.
void AnalyzeHop(SoundAnalyzer& analyzer, std::vector<ModuleNoteEvent>* events) {
    const std::int64_t hop = analyzer.hopsDone;
    analyzer.decidingFrame = (hop + 1) * kAnalysisHopFrames - 1;
    HopFeatures& features = analyzer.history[static_cast<std::size_t>(hop % kHistoryHops)];
    const smpl_t* mono = analyzer.mono->data;
    smpl_t* quarter = analyzer.quarterMix->data;
    for (int i = 0; i < kAnalysisHopFrames / 4; ++i) {
        quarter[i] = (mono[4 * i] + mono[4 * i + 1] + mono[4 * i + 2] + mono[4 * i + 3]) / 4.0f;
    }
    for (int b = 0; b < kBandCount; ++b) {
        fvec_t* band = analyzer.band[b];
        const int decimation = kBandDecimation[b];
        // The low band is cut from the quarter-rate mix (the mean of four samples already takes
        // out what would fold down); the others are filtered at the full rate and then thinned.
        if (b == kLowBand) {
            fvec_copy(analyzer.quarterMix, band);
            aubio_filter_do(analyzer.filter[b][0], band);
            aubio_filter_do(analyzer.filter[b][1], band);
        } else {
            fvec_copy(analyzer.mono, analyzer.fullRateBand);
            aubio_filter_do(analyzer.filter[b][0], analyzer.fullRateBand);
            aubio_filter_do(analyzer.filter[b][1], analyzer.fullRateBand);
            for (uint_t i = 0; i < band->length; ++i) {
                band->data[i] = analyzer.fullRateBand->data[i * static_cast<uint_t>(decimation)];
            }
        }
        features.rms[b] = std::sqrt(aubio_level_lin(band));
        features.crossings[b] = aubio_zero_crossing_rate(band) / static_cast<float>(decimation);
        if (!analyzer.live) {
            DetectOnset(analyzer, static_cast<Band>(b), band);
            if (b == kLowBand) {
                aubio_onset_do(analyzer.lowFluxOnset, band, analyzer.detected);
                if (analyzer.detected->data[0] > 0.0f) {
                    analyzer.pending.push_back(
                        {std::int64_t{aubio_onset_get_last(analyzer.lowFluxOnset)} *
                             kBandDecimation[kLowBand],
                         kLowBand, true});
                }
            }
            continue;
        }
        // Live, the onset detectors take half-hops: they find an onset about 12 ms sooner.
        fvec_t* half = analyzer.halfBand[b];
        for (uint_t part = 0; part < 2; ++part) {
            std::copy(band->data + part * half->length, band->data + (part + 1) * half->length,
                      half->data);
            DetectOnset(analyzer, static_cast<Band>(b), half);
        }
    }
    aubio_pitch_do(analyzer.bassPitch, analyzer.band[kLowBand], analyzer.detected);
    features.bassMidi = analyzer.detected->data[0];
    features.bassConfidence = aubio_pitch_get_confidence(analyzer.bassPitch);
    FollowBassPitch(analyzer, hop);
    std::copy(analyzer.band[kMidBand]->data, analyzer.band[kMidBand]->data + kMidHopSamples,
              analyzer.midHistory.begin() + static_cast<long>(hop % kHistoryHops) * kMidHopSamples);
    std::copy(analyzer.band[kLowBand]->data, analyzer.band[kLowBand]->data + kLowHopSamples,
              analyzer.lowHistory.begin() + static_cast<long>(hop % kHistoryHops) * kLowHopSamples);
    std::copy(
        mono, mono + kAnalysisHopFrames,
        analyzer.monoHistory.begin() + static_cast<long>(hop % kHistoryHops) * kAnalysisHopFrames);
    std::copy(
        analyzer.band[kHighBand]->data, analyzer.band[kHighBand]->data + kAnalysisHopFrames,
        analyzer.highHistory.begin() + static_cast<long>(hop % kHistoryHops) * kAnalysisHopFrames);
    const int tempoPart = static_cast<int>(hop % kTempoHopHops);
    std::copy(
        quarter, quarter + analyzer.quarterMix->length,
        analyzer.tempoInput->data + tempoPart * static_cast<int>(analyzer.quarterMix->length));
    if (tempoPart == kTempoHopHops - 1) {
        aubio_tempo_do(analyzer.tempo, analyzer.tempoInput, analyzer.detected);
        if (analyzer.detected->data[0] > 0.0f) {
            analyzer.beats[static_cast<std::size_t>(analyzer.beatCount % kBeatHistory)] = {
                std::int64_t{aubio_tempo_get_last(analyzer.tempo)} * kTempoDecimation,
                analyzer.beatCount};
            ++analyzer.beatCount;
        }
    }
    ++analyzer.hopsDone;
    ClassPendingOnsets(analyzer);
    // Live, what is decided is final at once.
    const std::int64_t lag = analyzer.live ? 0 : kAnalysisDecideFrames;
    ReleaseEvents(analyzer,
                  std::min(analyzer.hopsDone * kAnalysisHopFrames - lag, analyzer.framesFed),
                  events);
}

}  // namespace

SoundAnalyzer* OpenSoundAnalyzer(AnalysisMode mode) {
    SoundAnalyzer* analyzer = new SoundAnalyzer;
    analyzer->live = mode == AnalysisMode::kLive;
    analyzer->newSoundSize = analyzer->live ? kLiveNewSoundWindow : kNewSoundWindow;
    const auto newSoundSize = static_cast<uint_t>(analyzer->newSoundSize);
    analyzer->mono = new_fvec(kAnalysisHopFrames);
    analyzer->quarterMix = new_fvec(kAnalysisHopFrames / 4);
    analyzer->fullRateBand = new_fvec(kAnalysisHopFrames);
    analyzer->tempoInput = new_fvec(kTempoHop);
    analyzer->detected = new_fvec(1);
    const double cutoff[kBandCount][2] = {
        {150.0, 150.0}, {kMidBandLowestHz, 5000.0}, {7000.0, 7000.0}};
    const bool highPass[kBandCount][2] = {{false, false}, {true, false}, {true, true}};
    bool ok = analyzer->mono != nullptr && analyzer->quarterMix != nullptr &&
              analyzer->fullRateBand != nullptr && analyzer->tempoInput != nullptr &&
              analyzer->detected != nullptr;
    for (int b = 0; b < kBandCount && ok; ++b) {
        const int rate = kSampleRate / kBandDecimation[b];
        const int hop = kAnalysisHopFrames / kBandDecimation[b];
        // The mid band's filters run at the full rate, before it is thinned.
        const int filterRate = b == kMidBand ? kSampleRate : rate;
        analyzer->band[b] = new_fvec(static_cast<uint_t>(hop));
        // Live, the onset detectors take half-hops.
        const int onsetHop = analyzer->live ? hop / 2 : hop;
        analyzer->halfBand[b] = new_fvec(static_cast<uint_t>(hop / 2));
        analyzer->filter[b][0] = NewBiquad(highPass[b][0], cutoff[b][0], filterRate);
        analyzer->filter[b][1] = NewBiquad(highPass[b][1], cutoff[b][1], filterRate);
        analyzer->onset[b] =
            new_aubio_onset(kOnsetMethod[b], static_cast<uint_t>(kOnsetWindow[b]),
                            static_cast<uint_t>(onsetHop), static_cast<uint_t>(rate));
        ok = analyzer->band[b] != nullptr && analyzer->halfBand[b] != nullptr &&
             analyzer->filter[b][0] != nullptr && analyzer->filter[b][1] != nullptr &&
             analyzer->onset[b] != nullptr;
        if (ok) {
            aubio_onset_set_threshold(analyzer->onset[b], static_cast<smpl_t>(kOnsetThreshold[b]));
            aubio_onset_set_minioi_ms(analyzer->onset[b], static_cast<smpl_t>(kOnsetMinGapMs[b]));
            aubio_onset_set_silence(analyzer->onset[b], static_cast<smpl_t>(kSilenceDb));
            if (analyzer->live) {
                aubio_onset_set_delay(analyzer->onset[b],
                                      static_cast<smpl_t>(kLiveOnsetDelay[b] * onsetHop));
            }
        }
    }
    if (ok && !analyzer->live) {
        analyzer->lowFluxOnset =
            new_aubio_onset(kLowFluxMethod, static_cast<uint_t>(kLowFluxWindow),
                            static_cast<uint_t>(kAnalysisHopFrames / kBandDecimation[kLowBand]),
                            static_cast<uint_t>(kSampleRate / kBandDecimation[kLowBand]));
        ok = analyzer->lowFluxOnset != nullptr;
        if (ok) {
            aubio_onset_set_threshold(analyzer->lowFluxOnset,
                                      static_cast<smpl_t>(kLowFluxThreshold));
            aubio_onset_set_minioi_ms(analyzer->lowFluxOnset,
                                      static_cast<smpl_t>(kOnsetMinGapMs[kLowBand]));
            aubio_onset_set_silence(analyzer->lowFluxOnset, static_cast<smpl_t>(kSilenceDb));
        }
    }
    if (ok) {
        analyzer->bassPitch = new_aubio_pitch("yinfast", kBassPitchWindow,
                                              kAnalysisHopFrames / kBandDecimation[kLowBand],
                                              kSampleRate / kBandDecimation[kLowBand]);
        // One window a call: each pitch found depends on that window alone.
        analyzer->newSoundPitch = new_aubio_pitch("yinfast", newSoundSize, newSoundSize,
                                                  kSampleRate / kBandDecimation[kMidBand]);
        analyzer->newSoundFft = new_aubio_fft(newSoundSize);
        analyzer->newSoundWindow = new_aubio_window(const_cast<char_t*>("hanning"), newSoundSize);
        analyzer->before = new_fvec(newSoundSize);
        analyzer->after = new_fvec(newSoundSize);
        analyzer->beforeSpectrum = new_cvec(newSoundSize);
        analyzer->afterSpectrum = new_cvec(newSoundSize);
        analyzer->tempo =
            new_aubio_tempo("default", kTempoWindow, kTempoHop, kSampleRate / kTempoDecimation);
        analyzer->soundWeighting =
            new_aubio_window(const_cast<char_t*>("hanning"), kSoundSpectrumWindow);
        analyzer->soundBefore = new_fvec(kSoundSpectrumWindow);
        analyzer->soundAfter = new_fvec(kSoundSpectrumWindow);
        analyzer->soundBeforeSpectrum = new_cvec(kSoundSpectrumWindow);
        analyzer->soundAfterSpectrum = new_cvec(kSoundSpectrumWindow);
        analyzer->soundFft = new_aubio_fft(kSoundSpectrumWindow);
        ok = analyzer->bassPitch != nullptr && analyzer->newSoundPitch != nullptr &&
             analyzer->newSoundFft != nullptr && analyzer->newSoundWindow != nullptr &&
             analyzer->before != nullptr && analyzer->after != nullptr &&
             analyzer->beforeSpectrum != nullptr && analyzer->afterSpectrum != nullptr &&
             analyzer->tempo != nullptr && analyzer->soundWeighting != nullptr &&
             analyzer->soundBefore != nullptr && analyzer->soundAfter != nullptr &&
             analyzer->soundBeforeSpectrum != nullptr && analyzer->soundAfterSpectrum != nullptr &&
             analyzer->soundFft != nullptr;
    }
    if (!ok) {
        CloseSoundAnalyzer(analyzer);
        return nullptr;
    }
    for (aubio_pitch_t* pitch : {analyzer->bassPitch, analyzer->newSoundPitch}) {
        aubio_pitch_set_unit(pitch, "midi");
        aubio_pitch_set_silence(pitch, static_cast<smpl_t>(kSilenceDb));
    }
    aubio_tempo_set_silence(analyzer->tempo, static_cast<smpl_t>(kSilenceDb));
    analyzer->midHistory.assign(static_cast<std::size_t>(kHistoryHops) * kMidHopSamples, 0.0f);
    analyzer->lowHistory.assign(static_cast<std::size_t>(kHistoryHops) * kLowHopSamples, 0.0f);
    analyzer->highHistory.assign(static_cast<std::size_t>(kHistoryHops) * kAnalysisHopFrames, 0.0f);
    analyzer->attackEnergy.assign(kAttackSpanFrames + 1, 0.0);
    analyzer->monoHistory.assign(static_cast<std::size_t>(kHistoryHops) * kAnalysisHopFrames, 0.0f);
    analyzer->pending.reserve(64);
    analyzer->ready.reserve(256);
    return analyzer;
}

void CloseSoundAnalyzer(SoundAnalyzer* analyzer) {
    if (analyzer == nullptr) {
        return;
    }
    for (int b = 0; b < kBandCount; ++b) {
        if (analyzer->onset[b] != nullptr) {
            del_aubio_onset(analyzer->onset[b]);
        }
        for (aubio_filter_t* filter : analyzer->filter[b]) {
            if (filter != nullptr) {
                del_aubio_filter(filter);
            }
        }
        for (fvec_t* buffer : {analyzer->band[b], analyzer->halfBand[b]}) {
            if (buffer != nullptr) {
                del_fvec(buffer);
            }
        }
    }
    if (analyzer->lowFluxOnset != nullptr) {
        del_aubio_onset(analyzer->lowFluxOnset);
    }
    if (analyzer->bassPitch != nullptr) {
        del_aubio_pitch(analyzer->bassPitch);
    }
    if (analyzer->newSoundPitch != nullptr) {
        del_aubio_pitch(analyzer->newSoundPitch);
    }
    if (analyzer->newSoundFft != nullptr) {
        del_aubio_fft(analyzer->newSoundFft);
    }
    if (analyzer->soundFft != nullptr) {
        del_aubio_fft(analyzer->soundFft);
    }
    for (cvec_t* spectrum : {analyzer->beforeSpectrum, analyzer->afterSpectrum,
                             analyzer->soundBeforeSpectrum, analyzer->soundAfterSpectrum}) {
        if (spectrum != nullptr) {
            del_cvec(spectrum);
        }
    }
    if (analyzer->tempo != nullptr) {
        del_aubio_tempo(analyzer->tempo);
    }
    if (analyzer->detected != nullptr) {
        del_fvec(analyzer->detected);
    }
    for (fvec_t* buffer : {analyzer->tempoInput, analyzer->fullRateBand, analyzer->quarterMix,
                           analyzer->newSoundWindow, analyzer->before, analyzer->after,
                           analyzer->soundWeighting, analyzer->soundBefore, analyzer->soundAfter}) {
        if (buffer != nullptr) {
            del_fvec(buffer);
        }
    }
    if (analyzer->mono != nullptr) {
        del_fvec(analyzer->mono);
    }
    delete analyzer;
}

void AnalyzeSound(SoundAnalyzer* analyzer, const std::int16_t* stereo, std::size_t frames,
                  std::vector<ModuleNoteEvent>* events) {
    smpl_t* mono = analyzer->mono->data;
    for (std::size_t i = 0; i < frames; ++i) {
        mono[analyzer->hopFill++] =
            static_cast<smpl_t>((static_cast<double>(stereo[2 * i]) + stereo[2 * i + 1]) / 65536.0);
        ++analyzer->framesFed;
        if (analyzer->hopFill == kAnalysisHopFrames) {
            AnalyzeHop(*analyzer, events);
            analyzer->hopFill = 0;
        }
    }
}

void FinishSoundAnalysis(SoundAnalyzer* analyzer, std::vector<ModuleNoteEvent>* events) {
    smpl_t* mono = analyzer->mono->data;
    for (int hop = 0; hop < kFlushHops; ++hop) {
        std::fill(mono + analyzer->hopFill, mono + kAnalysisHopFrames, 0.0f);
        AnalyzeHop(*analyzer, events);
        analyzer->hopFill = 0;
    }
    analyzer->pending.clear();
    // Events are kept only where the sound was: the silence after it is no part of it.
    std::erase_if(analyzer->ready,
                  [&](const ModuleNoteEvent& event) { return event.frame >= analyzer->framesFed; });
    ReleaseEvents(*analyzer, analyzer->framesFed, events);
    analyzer->ready.clear();
}

std::int64_t SoundFramesAnalyzed(const SoundAnalyzer* analyzer) {
    return analyzer->framesFed;
}

std::vector<ModuleNoteEvent> AnalyzeWholeSound(const std::int16_t* stereo, std::size_t frames,
                                               AnalysisMode mode) {
    std::vector<ModuleNoteEvent> events;
    SoundAnalyzer* analyzer = OpenSoundAnalyzer(mode);
    if (analyzer == nullptr) {
        return events;
    }
    AnalyzeSound(analyzer, stereo, frames, &events);
    FinishSoundAnalysis(analyzer, &events);
    CloseSoundAnalyzer(analyzer);
    return events;
}
