// Short recordings synthesized for the sound-analysis tests and benchmark: drums, a bass line,
// chords and a melody, each with the frames at which its sounds begin, as 44,100 Hz 16-bit stereo.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

struct Recording {
    std::vector<float> mono;           // the sound, -1 to 1
    std::vector<std::int64_t> onsets;  // where each of its sounds begins, in frames
};

constexpr int kRecordingRate = 44100;

inline std::int64_t SecondsToFrames(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * kRecordingRate));
}

// A fixed noise source, so that every run hears the same recording.
struct RecordingNoise {
    std::uint32_t state = 12345;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

inline void MixAt(Recording& recording, std::int64_t start, const std::vector<float>& sound) {
    if (recording.mono.size() < static_cast<std::size_t>(start) + sound.size()) {
        recording.mono.resize(static_cast<std::size_t>(start) + sound.size());
    }
    for (std::size_t i = 0; i < sound.size(); ++i) {
        recording.mono[static_cast<std::size_t>(start) + i] += sound[i];
    }
}

// A sine whose pitch falls from 150 Hz to 48 Hz within a few tens of milliseconds, dying away.
inline std::vector<float> KickSound(double gain = 0.8) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(0.4)));
    double phase = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        phase += 2.0 * std::numbers::pi * (48.0 + 102.0 * std::exp(-t / 0.03)) / kRecordingRate;
        sound[i] = static_cast<float>(gain * std::exp(-t / 0.09) * std::sin(phase));
    }
    return sound;
}

// A kick as game music's 8-bit samples give it: the same falling body under a loud click that
// fills the middle band for a few milliseconds and holds nothing above 5 kHz, as a sample of a low
// rate does (partials every 250 Hz from 1 to 4 kHz, of scattered phases).
inline std::vector<float> ClickyKickSound(RecordingNoise& noise) {
    std::vector<float> sound = KickSound();
    std::array<double, 13> phases{};
    for (double& phase : phases) {
        phase = std::numbers::pi * (noise.Next() + 1.0);
    }
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        double click = 0.0;
        for (std::size_t k = 0; k < phases.size(); ++k) {
            click += std::sin(2.0 * std::numbers::pi * (1000.0 + 250.0 * k) * t + phases[k]);
        }
        sound[i] += static_cast<float>(0.9 * std::exp(-t / 0.004) * click / 4.0);
    }
    return sound;
}

// A short body tone and a burst of noise with its lowest part taken out.
inline std::vector<float> SnareSound(RecordingNoise& noise, double gain = 0.6) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(0.25)));
    double previous = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const double white = noise.Next();
        const double bright = white - 0.6 * previous;
        previous = white;
        sound[i] = static_cast<float>(
            gain * (0.4 * std::exp(-t / 0.04) * std::sin(2.0 * std::numbers::pi * 185.0 * t) +
                    0.6 * std::exp(-t / 0.06) * bright));
    }
    return sound;
}

// The noise's highs only: its second difference, from silence before it.
struct HighNoise {
    RecordingNoise& noise;
    double x1 = 0.0;
    double x2 = 0.0;

    double Next() {
        const double white = noise.Next();
        const double high = (white - 2.0 * x1 + x2) / 4.0;
        x2 = x1;
        x1 = white;
        return high;
    }
};

// A very short burst of the highest noise.
inline std::vector<float> HatSound(RecordingNoise& noise, double gain = 0.4) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(0.08)));
    HighNoise highs{noise};
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const double high = highs.Next();
        sound[i] = static_cast<float>(gain * std::exp(-t / 0.015) * high * 4.0);
    }
    return sound;
}

// A held tone of a few harmonics at each frequency, with a quick attack and release.
inline std::vector<float> ToneSound(const std::vector<double>& hz, double seconds, double gain,
                                    int harmonics) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(seconds)));
    const double attack = 0.005;
    const double release = 0.02;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const double envelope = std::min({1.0, t / attack, (seconds - t) / release});
        double value = 0.0;
        for (double f : hz) {
            for (int h = 1; h <= harmonics; ++h) {
                value += std::sin(2.0 * std::numbers::pi * f * h * t) / (h * h);
            }
        }
        sound[i] = static_cast<float>(gain * envelope * value / static_cast<double>(hz.size()));
    }
    return sound;
}

inline double MidiHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Recordings of one kind of sound, `seconds` long, beginning after a short silence: the sound
// that sound() makes, struck every `period` seconds (sound() is called once a stroke, in order).
template <typename Sound>
Recording RepeatedRecording(double seconds, double period, Sound sound) {
    Recording recording;
    for (double t = 0.25; t < seconds - 0.5; t += period) {
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), sound());
    }
    return recording;
}

inline Recording KickRecording(double seconds = 8.0) {
    return RepeatedRecording(seconds, 0.5, [] { return KickSound(); });
}

inline Recording ClickyKickRecording(double seconds = 8.0) {
    RecordingNoise noise;
    return RepeatedRecording(seconds, 0.5, [&noise] { return ClickyKickSound(noise); });
}

inline Recording SnareRecording(double seconds = 8.0) {
    RecordingNoise noise;
    return RepeatedRecording(seconds, 0.5, [&noise] { return SnareSound(noise); });
}

// A hat as a sample of a low rate holds it: noise with its lows taken out and nothing above about
// 5 kHz, which the mid band hears as noise without a snare's body.
inline std::vector<float> DullHatSound(RecordingNoise& noise, double gain = 0.4) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(0.08)));
    double x1 = 0.0;
    double x2 = 0.0;
    double x3 = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const double white = noise.Next();
        // The difference of two samples four apart: a band around 5.5 kHz, falling off above it.
        const double band = (white + x1 - x2 - x3) / 2.0;
        x3 = x2;
        x2 = x1;
        x1 = white;
        sound[i] = static_cast<float>(gain * std::exp(-t / 0.015) * band * 2.0);
    }
    return sound;
}

inline Recording HatRecording(double seconds = 8.0, bool dull = false) {
    RecordingNoise noise;
    return RepeatedRecording(
        seconds, 0.25, [&noise, dull] { return dull ? DullHatSound(noise) : HatSound(noise); });
}

// A snare whose noise lies high above its body (a tight, bright snare): the mid band hears its
// body as a tone rather than noise, the high band rings with its noise for a tenth of a second.
inline std::vector<float> BrightSnareSound(RecordingNoise& noise, double gain = 0.6) {
    std::vector<float> sound(static_cast<std::size_t>(SecondsToFrames(0.25)));
    HighNoise highs{noise};
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const double high = highs.Next();
        sound[i] = static_cast<float>(
            gain * (0.5 * std::exp(-t / 0.06) * std::sin(2.0 * std::numbers::pi * 170.0 * t) +
                    2.0 * std::exp(-t / 0.07) * high));
    }
    return sound;
}

inline Recording BrightSnareRecording(double seconds = 8.0) {
    RecordingNoise noise;
    return RepeatedRecording(seconds, 0.5, [&noise] { return BrightSnareSound(noise); });
}

// Hats struck with a short low chord each time (a pluck of two notes): what the chord brings to
// the mid band crosses zero often, holds no one pitch and gives the sound a body, but the high band
// dies away at once.
inline Recording HatsWithPlucksRecording(double seconds = 8.0) {
    Recording recording;
    RecordingNoise noise;
    for (double t = 0.25; t < seconds - 0.5; t += 0.25) {
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), HatSound(noise));
        MixAt(recording, recording.onsets.back(),
              ToneSound({MidiHz(57), MidiHz(61)}, 0.08, 0.3, 4));
    }
    return recording;
}

// Soft kicks over a low drone held throughout (a pad's root at E1): the drone fills the low band,
// and each kick only lifts it a little.
inline Recording KickOverDroneRecording(double seconds = 8.0) {
    Recording recording;
    recording.mono = ToneSound({MidiHz(28)}, seconds, 0.5, 3);
    for (double t = 0.5; t < seconds - 0.5; t += 0.5) {
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), KickSound(0.35));
    }
    return recording;
}

inline Recording BassRecording(double seconds = 8.0) {
    const int line[] = {33, 36, 40, 31, 38, 35, 43, 28};  // A1 C2 E2 G1 D2 B1 G2 E1
    Recording recording;
    int i = 0;
    for (double t = 0.25; t < seconds - 0.6; t += 0.5, ++i) {
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), ToneSound({MidiHz(line[i % 8])}, 0.45, 0.7, 3));
    }
    return recording;
}

inline Recording ChordRecording(double seconds = 8.0) {
    const std::vector<std::vector<int>> chords = {
        {60, 64, 67}, {65, 69, 72}, {55, 59, 62}, {57, 60, 64}};  // C F G Am
    Recording recording;
    int i = 0;
    for (double t = 0.25; t < seconds - 1.0; t += 1.0, ++i) {
        std::vector<double> hz;
        for (int midi : chords[static_cast<std::size_t>(i % 4)]) {
            hz.push_back(MidiHz(midi));
        }
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), ToneSound(hz, 0.9, 0.6, 4));
    }
    return recording;
}

inline Recording MelodyRecording(double seconds = 8.0) {
    const int tune[] = {72, 74, 76, 79, 77, 74, 71, 69, 67, 72, 76, 81};
    Recording recording;
    int i = 0;
    for (double t = 0.25; t < seconds - 0.4; t += 0.3, ++i) {
        recording.onsets.push_back(SecondsToFrames(t));
        MixAt(recording, recording.onsets.back(), ToneSound({MidiHz(tune[i % 12])}, 0.26, 0.5, 2));
    }
    return recording;
}

// A bass line played legato: one tone, struck once, whose pitch moves to each next note at a known
// frame with no new attack (a step, or a slide whose end is the known frame); between the moves
// it holds its note, with a vibrato a third of a semitone deep on some of them. The onsets are the
// strike and the frames where each new pitch is reached.
inline Recording LegatoBassRecording(double seconds = 8.0) {
    struct Move {
        int midi;
        double slide;    // seconds the pitch glides before it reaches midi
        double vibrato;  // semitones either way while the note holds
    };
    const Move moves[] = {{33, 0, 0}, {35, 0, 0},    {36, 0, 0.33}, {40, 0.06, 0},
                          {38, 0, 0}, {43, 0, 0},    {31, 0.1, 0},  {32, 0, 0.33},
                          {36, 0, 0}, {45, 0.04, 0}, {40, 0, 0},    {38, 0, 0.33}};
    const double start = 0.25;
    const double noteSeconds = 0.45;
    const int count = static_cast<int>((seconds - start - 0.5) / noteSeconds);
    Recording recording;
    recording.mono.assign(static_cast<std::size_t>(SecondsToFrames(seconds)), 0.0f);
    double phase = 0.0;
    for (int n = 0; n < count; ++n) {
        recording.onsets.push_back(SecondsToFrames(start + n * noteSeconds));
    }
    const double end = start + count * noteSeconds;
    for (std::int64_t i = SecondsToFrames(start); i < SecondsToFrames(end); ++i) {
        const double t = static_cast<double>(i) / kRecordingRate;
        const int n = std::min(static_cast<int>((t - start) / noteSeconds), count - 1);
        const Move& move = moves[n % 12];
        const Move& coming = moves[(n + 1) % 12];
        const double into = t - (start + n * noteSeconds);  // since the note was reached
        const double left = noteSeconds - into;             // until the next one is
        double midi = move.midi + move.vibrato * std::sin(2.0 * std::numbers::pi * 5.5 * into);
        if (n + 1 < count && left < coming.slide) {
            midi = coming.midi + left / coming.slide * (move.midi - coming.midi);
        }
        phase +=
            2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (midi - 69.0) / 12.0) / kRecordingRate;
        const double envelope = std::min({1.0, (t - start) / 0.005, (end - t) / 0.02});
        double value = 0.0;
        for (int h = 1; h <= 3; ++h) {
            value += std::sin(h * phase) / (h * h);
        }
        recording.mono[static_cast<std::size_t>(i)] = static_cast<float>(0.7 * envelope * value);
    }
    return recording;
}

// An arpeggio over a bass line and held chords: each bar (a second) the bass and a chord begin
// together and hold, and the arpeggio plays the chord's tones an octave above, up and down, every
// eighth of a second after the first. part picks whose onsets the recording carries.
enum class ArpeggioPart { kArpeggio, kChords, kBass };

inline Recording ArpeggioOverBass(double seconds, ArpeggioPart part) {
    struct Bar {
        int bass;
        int chord[3];
    };
    const Bar bars[] = {
        {33, {57, 60, 64}}, {29, {57, 60, 65}}, {36, {55, 60, 64}}, {31, {55, 59, 62}}};
    const int tones[] = {0, 1, 2, 3, 2, 1, 0};  // after the first eighth; 3: the root an octave up
    Recording mix;
    Recording arpeggio;
    Recording chords;
    Recording bass;
    int b = 0;
    for (double t = 0.25; t < seconds - 1.0; t += 1.0, ++b) {
        const Bar& bar = bars[b % 4];
        std::vector<double> chordHz;
        for (int midi : bar.chord) {
            chordHz.push_back(MidiHz(midi));
        }
        chords.onsets.push_back(SecondsToFrames(t));
        MixAt(chords, chords.onsets.back(), ToneSound(chordHz, 0.95, 0.2, 4));
        bass.onsets.push_back(SecondsToFrames(t));
        MixAt(bass, bass.onsets.back(), ToneSound({MidiHz(bar.bass)}, 0.95, 0.2, 3));
        for (int k = 0; k < 7; ++k) {
            const int midi = tones[k] == 3 ? bar.chord[0] + 24 : bar.chord[tones[k]] + 12;
            arpeggio.onsets.push_back(SecondsToFrames(t + 0.125 * (k + 1)));
            MixAt(arpeggio, arpeggio.onsets.back(), ToneSound({MidiHz(midi)}, 0.11, 0.35, 2));
        }
    }
    for (const Recording* voice : {&arpeggio, &chords, &bass}) {
        MixAt(mix, 0, voice->mono);
    }
    mix.onsets = part == ArpeggioPart::kArpeggio ? arpeggio.onsets
                 : part == ArpeggioPart::kChords ? chords.onsets
                                                 : bass.onsets;
    return mix;
}

// A band playing together: drums on every beat, a bass line, chords and a melody above.
inline Recording Groove(double seconds, Recording* kicks, Recording* snares, Recording* hats) {
    Recording mix;
    RecordingNoise noise;
    for (double t = 0.25; t < seconds - 0.5; t += 0.5) {
        const int beat = static_cast<int>(std::lround((t - 0.25) / 0.5));
        Recording& drum = beat % 2 == 0 ? *kicks : *snares;
        drum.onsets.push_back(SecondsToFrames(t));
        MixAt(mix, drum.onsets.back(), beat % 2 == 0 ? KickSound() : SnareSound(noise));
        hats->onsets.push_back(SecondsToFrames(t + 0.25));
        MixAt(mix, hats->onsets.back(), HatSound(noise, 0.3));
    }
    const Recording chords = ChordRecording(seconds);
    const Recording bass = BassRecording(seconds);
    for (std::size_t i = 0; i < mix.mono.size(); ++i) {
        mix.mono[i] += 0.3f * (i < chords.mono.size() ? chords.mono[i] : 0.0f) +
                       0.4f * (i < bass.mono.size() ? bass.mono[i] : 0.0f);
    }
    return mix;
}

// Kicks, snares, hats and bass notes taking turns every quarter of a second, each heard alone:
// a bar of eight steps is kick, hat, snare, hat, bass, hat, snare, hat. onsets gets each sound's
// frame and the instrument that drives its effect (kick 5, snare 10, hat 3, bass 1).
struct KnownOnset {
    std::int64_t frame;
    int instrument;
};

inline Recording TakingTurns(double seconds, std::vector<KnownOnset>* onsets) {
    const int bass[] = {33, 36, 31, 38};  // A1 C2 G1 D2
    Recording mix;
    RecordingNoise noise;
    int step = 0;
    for (double t = 0.5; t < seconds - 0.5; t += 0.25, ++step) {
        const std::int64_t frame = SecondsToFrames(t);
        int instrument = 3;
        switch (step % 8) {
            case 0:
                instrument = 5;
                MixAt(mix, frame, KickSound());
                break;
            case 2:
            case 6:
                instrument = 10;
                MixAt(mix, frame, SnareSound(noise));
                break;
            case 4:
                instrument = 1;
                MixAt(mix, frame, ToneSound({MidiHz(bass[step / 8 % 4])}, 0.2, 0.7, 3));
                break;
            default:
                MixAt(mix, frame, HatSound(noise));
                break;
        }
        mix.onsets.push_back(frame);
        onsets->push_back({frame, instrument});
    }
    return mix;
}

// The recording as the player has it: interleaved 16-bit stereo, both sides alike.
inline std::vector<std::int16_t> RecordingPcm(const Recording& recording, double seconds) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(SecondsToFrames(seconds)) * 2, 0);
    const std::size_t frames = std::min(recording.mono.size(), pcm.size() / 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = std::clamp(recording.mono[i] * 32767.0, -32768.0, 32767.0);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(value));
    }
    return pcm;
}
