// Sample synthesis for the default track: additive tones built from exact periods, filtered noise
// and pitch sweeps, all in double precision, normalised, and rounded to 16-bit PCM at a level.
#include "track/synth.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "raster/trunc.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;

double Seconds(std::size_t frame) {
    return static_cast<double>(frame) / kSynthRate;
}

std::size_t Frames(double seconds) {
    return static_cast<std::size_t>(TruncToInt(seconds * kSynthRate));
}

// A generator of its own for the noise, so that the samples never depend on anyone else's draws.
struct Noise {
    std::uint32_t state;
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// A second-order filter (the audio-cookbook forms), run in double precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad MakeFilter(bool highpass, double hz, double q) {
    const double w = kTwoPi * hz / kSynthRate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    Biquad f;
    if (highpass) {
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
        f.b2 = (1 + c) / 2 / a0;
    } else {  // band pass, 0 dB at the centre
        f.b0 = alpha / a0;
        f.b1 = 0;
        f.b2 = -alpha / a0;
    }
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

// The gain of a gentle two-pole low pass at harmonic h for a cutoff given in harmonics.
double LowpassGain(double h, double cutoff) {
    const double r = h / cutoff;
    return 1 / std::sqrt(1 + r * r * r * r);
}

// A short linear ramp up at the start and down to silence at the end.
void ShapeEdges(Signal& signal, double attackSeconds, double releaseSeconds) {
    const std::size_t attack = Frames(attackSeconds);
    const std::size_t release = Frames(releaseSeconds);
    const std::size_t n = signal.size();
    for (std::size_t i = 0; i < attack && i < n; ++i) {
        signal[i] *= static_cast<double>(i) / attack;
    }
    for (std::size_t i = 0; i < release && i < n; ++i) {
        signal[n - 1 - i] *= static_cast<double>(i) / release;
    }
}

// Scales the signal so that its largest magnitude is 1.
Signal Normalised(Signal signal) {
    double largest = 0;
    for (double v : signal) {
        largest = std::fmax(largest, std::fabs(v));
    }
    if (largest > 0) {
        for (double& v : signal) {
            v /= largest;
        }
    }
    return signal;
}

// One period of a sine, period frames long, for additive tones whose phases are whole frames.
Signal SineTable(int period) {
    Signal table(period);
    for (int i = 0; i < period; ++i) {
        table[i] = std::sin(kTwoPi * i / period);
    }
    return table;
}

}  // namespace

std::vector<std::int16_t> ToPcm(const Signal& signal, double level) {
    const double scale = std::fmin(std::fmax(level, 0.0), 1.0) * 32767;
    std::vector<std::int16_t> pcm(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double v = std::fmin(std::fmax(signal[i], -1.0), 1.0) * scale;
        pcm[i] = static_cast<std::int16_t>(TruncToInt(v < 0 ? v - 0.5 : v + 0.5));
    }
    return pcm;
}

Signal SynthKick() {
    Signal s(Frames(0.42));
    Noise noise{0x6B1C4D2Fu};
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        const double hz = 44 + 120 * std::exp(-t / 0.03);
        phase += kTwoPi * hz / kSynthRate;
        const double body = std::sin(phase) * std::exp(-t / 0.15);
        const double click = noise.Next() * std::exp(-t / 0.002) * 0.35;
        s[i] = std::tanh(1.6 * (body + click));
    }
    ShapeEdges(s, 0.0005, 0.03);
    return Normalised(std::move(s));
}

Signal SynthSnare() {
    Signal s(Frames(0.28));
    Noise noise{0x1234ABCDu};
    Biquad band = MakeFilter(false, 2400, 0.6);
    Biquad high = MakeFilter(true, 900, 0.7);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        const double tone = 0.55 * std::sin(kTwoPi * 190 * t) * std::exp(-t / 0.045) +
                            0.3 * std::sin(kTwoPi * 330 * t) * std::exp(-t / 0.025);
        const double n = noise.Next();
        const double rattle = (1.6 * band.Run(n) + 0.5 * high.Run(n)) * std::exp(-t / 0.1);
        s[i] = std::tanh(1.8 * (tone + rattle));  // saturated: more body for the same peak
    }
    ShapeEdges(s, 0.0005, 0.04);
    return Normalised(std::move(s));
}

Signal SynthHat() {
    Signal s(Frames(0.1));
    Noise noise{0xC0FFEE11u};
    Biquad high1 = MakeFilter(true, 7000, 0.7);
    Biquad high2 = MakeFilter(true, 7000, 0.7);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        s[i] = high2.Run(high1.Run(noise.Next())) * std::exp(-t / 0.022);
    }
    ShapeEdges(s, 0.0003, 0.02);
    return Normalised(std::move(s));
}

Signal SynthCrash() {
    Signal s(Frames(2.2));
    Noise noise{0x5EED0011u};
    Biquad high = MakeFilter(true, 3500, 0.6);
    Biquad band = MakeFilter(false, 6000, 0.8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        const double n = noise.Next();
        s[i] =
            (high.Run(n) + 0.8 * band.Run(n)) * (0.25 * std::exp(-t / 0.08) + std::exp(-t / 0.6));
    }
    ShapeEdges(s, 0.002, 0.3);
    return Normalised(std::move(s));
}

Signal SynthBass() {
    const int period = kSynthPeriodC4 * 4;  // C-2
    const Signal sine = SineTable(period);
    Signal s(Frames(0.34));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        const double cutoff = 2.5 + 12 * std::exp(-t / 0.05);
        double v = 0.6 * sine[i % period];  // sub: a pure fundamental under the saw
        for (int h = 1; h <= 40; ++h) {
            v += LowpassGain(h, cutoff) / h * sine[(h * i) % period];
        }
        s[i] = v * (0.55 + 0.45 * std::exp(-t / 0.06));
    }
    ShapeEdges(s, 0.002, 0.1);
    return Normalised(std::move(s));
}

Signal SynthStab() {
    const double hz = static_cast<double>(kSynthRate) / kSynthPeriodC4;
    constexpr int kHarmonics = 30;
    // Scattered harmonic phases keep the saws' sharp edge from stacking into one tall peak.
    Noise noise{0x57AB0001u};
    double phases[2][kHarmonics + 1];
    for (auto& voice : phases) {
        for (double& phase : voice) {
            phase = (noise.Next() + 1) * kPi;
        }
    }
    Signal s(Frames(0.45));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        const double cutoff = 3 + 18 * std::exp(-t / 0.07);
        double v = 0;
        for (int h = 1; h <= kHarmonics; ++h) {
            const double g = LowpassGain(h, cutoff) / h;
            v += g * (std::sin(kTwoPi * h * hz * t + phases[0][h]) +
                      std::sin(kTwoPi * h * hz * 1.006 * t + phases[1][h]));
        }
        s[i] = v * std::exp(-t / 0.18);
    }
    ShapeEdges(s, 0.002, 0.08);
    return Normalised(std::move(s));
}

Signal SynthPluck() {
    const int period = kSynthPeriodC4 / 2;  // C-5
    const Signal sine = SineTable(period);
    Signal s(Frames(0.32));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        double v = 0;
        for (int h = 1; h <= 20; ++h) {
            v += std::exp(-t * (5.0 + 2.5 * h * h)) / h * sine[(h * i) % period];
        }
        s[i] = v;
    }
    ShapeEdges(s, 0.001, 0.08);
    return Normalised(std::move(s));
}

Signal SynthGlass() {
    const int period = kSynthPeriodC4 / 2;  // C-5
    const Signal sine = SineTable(period);
    struct Partial {
        int harmonic;
        double level, decay;
    };
    constexpr Partial kPartials[] = {
        {1, 1.0, 0.35}, {2, 0.35, 0.2}, {3, 0.18, 0.12}, {4, 0.1, 0.08}, {6, 0.06, 0.05}};
    Signal s(Frames(0.7));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        double v = 0;
        for (const Partial& p : kPartials) {
            v += p.level * std::exp(-t / p.decay) * sine[(p.harmonic * i) % period];
        }
        s[i] = v;
    }
    ShapeEdges(s, 0.002, 0.15);
    return Normalised(std::move(s));
}

Signal SynthBell() {
    const double hz = 2.0 * kSynthRate / kSynthPeriodC4;  // C-5
    struct Partial {
        double ratio, level, decay;
    };
    // The modes of a free bar, with a faint octave below for body.
    constexpr Partial kPartials[] = {{1.0, 1.0, 0.9},
                                     {2.756, 0.35, 0.35},
                                     {5.404, 0.16, 0.15},
                                     {8.933, 0.07, 0.08},
                                     {0.5, 0.12, 0.6}};
    Signal s(Frames(1.6));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        double v = 0;
        for (const Partial& p : kPartials) {
            v += p.level * std::exp(-t / p.decay) * std::sin(kTwoPi * p.ratio * hz * t);
        }
        s[i] = v;
    }
    ShapeEdges(s, 0.001, 0.3);
    return Normalised(std::move(s));
}

Signal SynthZap() {
    const double hz = static_cast<double>(kSynthRate) / kSynthPeriodC4;  // C-4
    Signal s(Frames(0.32));
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        // Falls from three octaves above onto the note within a few tens of milliseconds.
        phase += kTwoPi * hz * (1 + 7 * std::exp(-t / 0.035)) / kSynthRate;
        s[i] = (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)) *
               std::exp(-t / 0.1);
    }
    ShapeEdges(s, 0.001, 0.08);
    return Normalised(std::move(s));
}

Signal SynthBlip() {
    const int period = kSynthPeriodC4 / 4;  // C-6
    const Signal sine = SineTable(period);
    Signal s(Frames(0.09));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        s[i] = (sine[i % period] + 0.2 * sine[(3 * i) % period]) * std::exp(-t / 0.03);
    }
    ShapeEdges(s, 0.001, 0.03);
    return Normalised(std::move(s));
}

SynthLoop SynthPad() {
    // 200 periods of C-4; the voices run 199, 200 and 201 cycles over that length, so all of them
    // close exactly at the loop's end and beat at the loop's rate.
    const int length = kSynthPeriodC4 * 200;
    const Signal sine = SineTable(length);
    constexpr int kCycles[] = {199, 200, 201};
    Noise noise{0x0BADF00Du};
    Signal s(length, 0.0);
    for (int cycles : kCycles) {
        for (int h = 1; h <= 10; ++h) {
            const double level = LowpassGain(h, 4) / std::pow(h, 1.2);
            const std::size_t offset =
                static_cast<std::size_t>(TruncToInt((noise.Next() + 1) / 2 * (length - 1)));
            const std::size_t step = static_cast<std::size_t>(h) * cycles;
            for (int i = 0; i < length; ++i) {
                s[i] += level * sine[(step * i + offset) % length];
            }
        }
    }
    return {Normalised(std::move(s)), 0};
}

SynthLoop SynthLead() {
    // 200 periods of C-5; the second voice runs 201 cycles, a slow chorus that closes at the end.
    const int length = kSynthPeriodC4 / 2 * 200;
    const Signal sine = SineTable(length);
    constexpr double kDuty = 0.3;
    Signal s(length, 0.0);
    for (int cycles : {200, 201}) {
        for (int h = 1; h <= 24; ++h) {
            // Pulse-wave harmonics (cosine phase), rolled off above the eighth.
            const double level = std::sin(kPi * h * kDuty) / h * LowpassGain(h, 8);
            const std::size_t step = static_cast<std::size_t>(h) * cycles;
            const std::size_t quarter = length / 4;  // cosine: a quarter-turn ahead
            for (int i = 0; i < length; ++i) {
                s[i] += level * sine[(step * i + quarter) % length];
            }
        }
    }
    return {Normalised(std::move(s)), 0};
}
