// The classification of a module's instruments for --react: how the song uses each instrument,
// read from its patterns; how each sounds, rendered alone by libxmp and heard by the sound
// analysis; and the class and effects that follow.
#include "audio/analysis/module_reaction.h"

#include <aubio/aubio.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/analysis/sound_analysis.h"
#include "audio/player/module_player.h"

namespace {

constexpr int kNoteCount = 96;
constexpr int kFirstXmKey = 12;  // libxmp's key number of C-0, the note 0 the show reports
constexpr int kFxTonePorta = 0x03;
constexpr int kFxTonePortaVolSlide = 0x05;
// The most of the song's order list that is read for its use of the instruments.
constexpr int kMostRowsRead = 1 << 16;

// Each instrument is rendered alone at its most played note for kNoteFrames, its first
// kFadeInFrames faded in (a sample that starts away from zero would click), its last
// kFadeFrames faded out, then kGapFrames of silence: long enough for the analysis to class it,
// and to forget its pitch, before the next one begins (116 ms: a longer gap, 209 ms, changed no
// class of the game modules' 999 instruments and cost a third more time, most of it the sound
// analysis). The first note comes after kLeadFrames.
constexpr int kNoteFrames = 8192;
constexpr int kFadeInFrames = 64;
constexpr int kFadeFrames = 1024;
constexpr int kGapFrames = 5120;
constexpr int kSlotFrames = kNoteFrames + kGapFrames;
constexpr int kLeadFrames = 4096;
// What the analysis finds from a little before a note's start (its detectors place an onset a
// hop or two early) to kHeardFrames after it belongs to that note.
constexpr std::int64_t kEarlyFrames = 1024;
constexpr std::int64_t kHeardFrames = 6144;

struct Usage {
    int notes = 0;
    std::array<int, kNoteCount> perNote{};
    std::array<int, XMP_MAX_CHANNELS> perChannel{};
    int onBeat = 0;
    int offBeat = 0;
    int inChords = 0;
};

bool IsTonePorta(int type) {
    return type == kFxTonePorta || type == kFxTonePortaVolSlide;
}

bool IsPlayable(const xmp_module& module, int instrument) {
    return instrument >= 0 && instrument < module.ins && module.xxi != nullptr &&
           module.xxi[instrument].nsm > 0 && module.xxi[instrument].sub != nullptr;
}

// How the song uses each instrument: every note cell of the patterns its order list plays, in
// order, with the channel's instrument carried from cell to cell as a tracker does.
std::vector<Usage> ReadUsage(const xmp_module& module, int rowsPerBeat) {
    std::vector<Usage> usage(static_cast<std::size_t>(std::max(module.ins, 0)));
    std::array<int, XMP_MAX_CHANNELS> current{};
    current.fill(-1);
    const int channels = std::clamp(module.chn, 0, XMP_MAX_CHANNELS);
    int rowsRead = 0;
    for (int o = 0; o < module.len && o < XMP_MAX_MOD_LENGTH && rowsRead < kMostRowsRead; ++o) {
        const int p = module.xxo[o];
        if (p >= module.pat || module.xxp == nullptr || module.xxp[p] == nullptr) {
            continue;
        }
        const xmp_pattern& pattern = *module.xxp[p];
        for (int row = 0; row < pattern.rows && rowsRead < kMostRowsRead; ++row, ++rowsRead) {
            std::array<int, XMP_MAX_CHANNELS> struck{};  // the instrument each channel strikes
            std::array<int, XMP_MAX_CHANNELS> key{};
            struck.fill(-1);
            for (int c = 0; c < channels; ++c) {
                const int t = pattern.index[c];
                if (t < 0 || t >= module.trk || module.xxt == nullptr || module.xxt[t] == nullptr ||
                    row >= module.xxt[t]->rows) {
                    continue;
                }
                const xmp_event& cell = module.xxt[t]->event[row];
                if (cell.ins != 0 && IsPlayable(module, cell.ins - 1)) {
                    current[static_cast<std::size_t>(c)] = cell.ins - 1;
                }
                if (cell.note == 0 || cell.note >= XMP_KEY_OFF || IsTonePorta(cell.fxt) ||
                    IsTonePorta(cell.f2t) || current[static_cast<std::size_t>(c)] < 0) {
                    continue;
                }
                struck[static_cast<std::size_t>(c)] = current[static_cast<std::size_t>(c)];
                key[static_cast<std::size_t>(c)] = cell.note;
            }
            for (int c = 0; c < channels; ++c) {
                const int ins = struck[static_cast<std::size_t>(c)];
                if (ins < 0) {
                    continue;
                }
                Usage& u = usage[static_cast<std::size_t>(ins)];
                ++u.notes;
                const int note = std::clamp(key[static_cast<std::size_t>(c)] - 1 - kFirstXmKey, 0,
                                            kNoteCount - 1);
                ++u.perNote[static_cast<std::size_t>(note)];
                ++u.perChannel[static_cast<std::size_t>(c)];
                if (row % rowsPerBeat == 0) {
                    ++u.onBeat;
                } else if (rowsPerBeat % 2 == 0 && row % rowsPerBeat == rowsPerBeat / 2) {
                    ++u.offBeat;
                }
                // A chord: another note of its own on the row that is not the same note in
                // another octave (a bass line doubled at the octave is no chord).
                for (int other = 0; other < channels; ++other) {
                    const int apart =
                        key[static_cast<std::size_t>(other)] - key[static_cast<std::size_t>(c)];
                    if (other != c && struck[static_cast<std::size_t>(other)] == ins &&
                        apart % 12 != 0) {
                        ++u.inChords;
                        break;
                    }
                }
            }
        }
    }
    return usage;
}

// A beat's rows: four at the usual six ticks a row, eight when rows go twice as fast (three
// ticks or fewer), two when they go half as fast (twelve or more).
int RowsPerBeat(const xmp_module& module) {
    if (module.spd > 0 && module.spd <= 3) {
        return 8;
    }
    return module.spd >= 12 ? 2 : 4;
}

int MostPlayed(const std::array<int, kNoteCount>& counts) {
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The instrument's name, else the name of the sample its most played note sounds.
std::string InstrumentName(const xmp_module& module, int instrument, int note) {
    const xmp_instrument& ins = module.xxi[instrument];
    std::string name(ins.name, strnlen(ins.name, sizeof ins.name));
    const auto blank = [](const std::string& s) {
        return s.find_first_not_of(" \t") == std::string::npos;
    };
    if (blank(name) && ins.nsm > 0 && ins.sub != nullptr) {
        const int key = std::clamp(note + kFirstXmKey, 0, XMP_MAX_KEYS - 1);
        int sub = ins.map[key].ins;
        if (sub == 0xFF || sub >= ins.nsm) {
            sub = 0;
        }
        const int sid = ins.sub[sub].sid;
        if (sid >= 0 && sid < module.smp && module.xxs != nullptr) {
            name.assign(module.xxs[sid].name, strnlen(module.xxs[sid].name, 32));
        }
    }
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = ' ';
        }
    }
    const std::size_t last = name.find_last_not_of(' ');
    name.erase(last == std::string::npos ? 0 : last + 1);
    return name;
}

bool SampleLoops(const xmp_module& module, int instrument, int note) {
    const xmp_instrument& ins = module.xxi[instrument];
    const int key = std::clamp(note + kFirstXmKey, 0, XMP_MAX_KEYS - 1);
    int sub = ins.map[key].ins;
    if (sub == 0xFF || sub >= ins.nsm) {
        sub = 0;
    }
    const int sid = ins.sub[sub].sid;
    return sid >= 0 && sid < module.smp && module.xxs != nullptr &&
           (module.xxs[sid].flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_SLOOP)) != 0;
}

// Renders each listed instrument alone at its note, one after another in slots of kSlotFrames
// after kLeadFrames, on a copy of the module whose patterns are emptied, so that nothing of the
// song plays along.
std::vector<std::int16_t> RenderInstruments(xmp_context context,
                                            const std::vector<InstrumentReaction>& played,
                                            const std::vector<Usage>& usage) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    xmp_module& module = *info.mod;
    for (int t = 0; t < module.trk && module.xxt != nullptr; ++t) {
        if (module.xxt[t] != nullptr) {
            std::memset(module.xxt[t]->event, 0,
                        sizeof(xmp_event) * static_cast<std::size_t>(module.xxt[t]->rows));
        }
    }
    std::vector<std::int16_t> pcm(
        static_cast<std::size_t>(kLeadFrames + kSlotFrames * played.size()) * 2, 0);
    for (std::size_t i = 0; i < played.size(); ++i) {
        // A player of its own for each note: a key-off or cut does not silence every note (a MOD
        // knows neither, an IT instrument's new note action may carry the old note on), and a
        // looping sample left sounding would play along with every instrument after it.
        if (xmp_start_player(context, kModuleSampleRate, 0) != 0) {
            return pcm;
        }
        const InstrumentReaction& r = played[i];
        const Usage& u = usage[static_cast<std::size_t>(r.instrument - 1)];
        const int channel = static_cast<int>(
            std::max_element(u.perChannel.begin(), u.perChannel.end()) - u.perChannel.begin());
        xmp_event strike{};
        strike.note = static_cast<unsigned char>(r.mostPlayed + kFirstXmKey + 1);
        strike.ins = static_cast<unsigned char>(r.instrument);
        xmp_inject_event(context, channel, &strike);
        std::vector<std::int16_t> note(static_cast<std::size_t>(kNoteFrames) * 2, 0);
        int written = 0;
        while (written < kNoteFrames) {
            xmp_frame_info frame;
            if (xmp_play_frame(context) != 0) {
                break;
            }
            xmp_get_frame_info(context, &frame);
            const auto* tick = static_cast<const std::int16_t*>(frame.buffer);
            const int frames = std::min(frame.buffer_size / 4, kNoteFrames - written);
            std::copy(tick, tick + 2 * frames, note.begin() + 2 * written);
            written += frames;
        }
        // Without its offset from zero (a sample's DC would sound as a low thump at its start).
        double mean[2] = {0.0, 0.0};
        for (int f = 0; f < kNoteFrames; ++f) {
            mean[0] += note[static_cast<std::size_t>(2 * f)];
            mean[1] += note[static_cast<std::size_t>(2 * f + 1)];
        }
        std::int16_t* out = pcm.data() + (kLeadFrames + kSlotFrames * i) * 2;
        for (int f = 0; f < kNoteFrames; ++f) {
            const int left = kNoteFrames - f;
            const double gain = std::min({1.0, static_cast<double>(f) / kFadeInFrames,
                                          static_cast<double>(left) / kFadeFrames});
            for (int c = 0; c < 2; ++c) {
                const double value =
                    (note[static_cast<std::size_t>(2 * f + c)] - mean[c] / kNoteFrames) * gain;
                out[2 * f + c] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
            }
        }
        xmp_end_player(context);
    }
    return pcm;
}

// How one rendered note sounds, from aubio's FFT and pitch tracker: where its energy lies, whether
// it holds a pitch, how fast it dies away.
constexpr int kDescribeWindow = 2048;  // 46 ms
constexpr int kDescribeHop = 512;
constexpr int kDescribeHops = kNoteFrames / kDescribeHop;
constexpr int kBodyPitchWindow = 4096;  // 93 ms: two periods of 21 Hz
constexpr int kBodyPitchHop = 2048;

struct NoteSound {
    double lowShare = 0.0;   // of the attack's energy: below 150 Hz
    double highShare = 0.0;  // ... above 5 kHz
    double centroidHz = 0.0;
    double confidence = 0.0;      // the pitch tracker's median confidence over the body
    double midi = 0.0;            // ... and median pitch
    double decay = 0.0;           // the body's level (116 to 163 ms) over the attack's peak
    double bodyConfidence = 0.0;  // a tracker of kBodyPitchWindow's median confidence
    double bodyMidi = 0.0;        // ... and median pitch
};

struct Describer {
    fvec_t* window = nullptr;
    fvec_t* hop = nullptr;
    fvec_t* weighting = nullptr;
    cvec_t* spectrum = nullptr;
    aubio_fft_t* fft = nullptr;
    aubio_pitch_t* pitch = nullptr;
    aubio_pitch_t* bodyPitch = nullptr;
    fvec_t* bodyHop = nullptr;
    fvec_t* found = nullptr;
};

bool OpenDescriber(Describer* d) {
    d->window = new_fvec(kDescribeWindow);
    d->hop = new_fvec(kDescribeHop);
    d->weighting = new_aubio_window(const_cast<char_t*>("hanning"), kDescribeWindow);
    d->spectrum = new_cvec(kDescribeWindow);
    d->fft = new_aubio_fft(kDescribeWindow);
    d->pitch = new_aubio_pitch("yinfast", kDescribeWindow, kDescribeHop, kModuleSampleRate);
    d->bodyPitch = new_aubio_pitch("yinfast", kBodyPitchWindow, kBodyPitchHop, kModuleSampleRate);
    d->bodyHop = new_fvec(kBodyPitchHop);
    d->found = new_fvec(1);
    for (aubio_pitch_t* p : {d->pitch, d->bodyPitch}) {
        if (p != nullptr) {
            aubio_pitch_set_unit(p, "midi");
            aubio_pitch_set_silence(p, -70.0f);
        }
    }
    return d->window != nullptr && d->hop != nullptr && d->weighting != nullptr &&
           d->spectrum != nullptr && d->fft != nullptr && d->pitch != nullptr &&
           d->bodyPitch != nullptr && d->bodyHop != nullptr && d->found != nullptr;
}

void CloseDescriber(Describer* d) {
    for (aubio_pitch_t* p : {d->pitch, d->bodyPitch}) {
        if (p != nullptr) {
            del_aubio_pitch(p);
        }
    }
    if (d->fft != nullptr) {
        del_aubio_fft(d->fft);
    }
    if (d->spectrum != nullptr) {
        del_cvec(d->spectrum);
    }
    for (fvec_t* v : {d->window, d->hop, d->bodyHop, d->weighting, d->found}) {
        if (v != nullptr) {
            del_fvec(v);
        }
    }
}

NoteSound DescribeNote(Describer& d, const std::int16_t* stereo) {
    NoteSound sound;
    std::vector<smpl_t> mono(kNoteFrames);
    for (int f = 0; f < kNoteFrames; ++f) {
        mono[static_cast<std::size_t>(f)] =
            static_cast<smpl_t>((stereo[2 * f] + stereo[2 * f + 1]) / 65536.0);
    }
    // The attack's spectrum: its first window.
    std::copy(mono.begin(), mono.begin() + kDescribeWindow, d.window->data);
    fvec_weight(d.window, d.weighting);
    aubio_fft_do(d.fft, d.window, d.spectrum);
    const double binHz = static_cast<double>(kModuleSampleRate) / kDescribeWindow;
    double total = 0.0;
    double low = 0.0;
    double high = 0.0;
    double moment = 0.0;
    // From 50 Hz up: below it lies the window's share of a sample's offset from zero.
    for (uint_t b = static_cast<uint_t>(50.0 / binHz) + 1; b < d.spectrum->length; ++b) {
        const double energy = static_cast<double>(d.spectrum->norm[b]) * d.spectrum->norm[b];
        const double hz = b * binHz;
        total += energy;
        moment += energy * hz;
        low += hz < 150.0 ? energy : 0.0;
        high += hz > 5000.0 ? energy : 0.0;
    }
    if (total > 0.0) {
        sound.lowShare = low / total;
        sound.highShare = high / total;
        sound.centroidHz = moment / total;
    }
    // The level hop by hop, and the pitch tracker over the note.
    std::array<double, kDescribeHops> level{};
    std::vector<double> confidence;
    std::vector<double> midi;
    std::vector<double> bodyConfidence;
    std::vector<double> bodyMidi;
    for (int h = 0; h < kDescribeHops; ++h) {
        std::copy(mono.begin() + h * kDescribeHop, mono.begin() + (h + 1) * kDescribeHop,
                  d.hop->data);
        level[static_cast<std::size_t>(h)] = std::sqrt(aubio_level_lin(d.hop));
        aubio_pitch_do(d.pitch, d.hop, d.found);
        // The tracker's window is whole from the fourth hop on; the body is up to 140 ms.
        if (h >= 3 && h < 12) {
            confidence.push_back(aubio_pitch_get_confidence(d.pitch));
            midi.push_back(d.found->data[0]);
        }
    }
    // The body's tracker, whose window is whole from its second hop on.
    for (int h = 0; h < kNoteFrames / kBodyPitchHop; ++h) {
        std::copy(mono.begin() + h * kBodyPitchHop, mono.begin() + (h + 1) * kBodyPitchHop,
                  d.bodyHop->data);
        aubio_pitch_do(d.bodyPitch, d.bodyHop, d.found);
        if (h >= kBodyPitchWindow / kBodyPitchHop - 1) {
            bodyConfidence.push_back(aubio_pitch_get_confidence(d.bodyPitch));
            bodyMidi.push_back(d.found->data[0]);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    sound.confidence = median(confidence);
    sound.midi = median(midi);
    sound.bodyConfidence = median(bodyConfidence);
    sound.bodyMidi = median(bodyMidi);
    const double peak = *std::max_element(level.begin(), level.begin() + 4);
    double body = 0.0;
    for (int h = 10; h < 14; ++h) {
        body += level[static_cast<std::size_t>(h)] / 4.0;
    }
    sound.decay = peak > 0.0 ? body / peak : 0.0;
    return sound;
}

// What the analysis heard of each slot's note: the classes of the events it gave there.
InstrumentClass ClassOfEffect(int effect) {
    switch (effect) {
        case 5:
        case 8:
            return InstrumentClass::kKick;
        case 10:
            return InstrumentClass::kSnare;
        case 3:
        case 13:
            return InstrumentClass::kHat;
        case 1:
            return InstrumentClass::kBass;
        case 6:
        case 9:
            return InstrumentClass::kMelody;
        case 2:
            return InstrumentClass::kChord;
        default:
            return InstrumentClass::kUnused;
    }
}

void HearInstruments(const std::vector<std::int16_t>& pcm,
                     std::vector<InstrumentReaction>* played) {
    const std::vector<ModuleNoteEvent> events = AnalyzeWholeSound(pcm.data(), pcm.size() / 2);
    Describer describer;
    const bool describe = OpenDescriber(&describer);
    for (std::size_t i = 0; i < played->size(); ++i) {
        const std::int64_t start = kLeadFrames + kSlotFrames * static_cast<std::int64_t>(i);
        InstrumentReaction& r = (*played)[i];
        if (describe) {
            const NoteSound sound = DescribeNote(describer, pcm.data() + 2 * start);
            r.lowShare = sound.lowShare;
            r.highShare = sound.highShare;
            r.centroidHz = sound.centroidHz;
            r.confidence = sound.confidence;
            r.pitch = sound.midi;
            r.decay = sound.decay;
            r.bodyConfidence = sound.bodyConfidence;
            r.bodyPitch = sound.bodyMidi;
        }
        // The loudest sound heard; the quiet click of a sample's first value reaches the high
        // band of every one.
        int loudest = -1;
        for (const ModuleNoteEvent& e : events) {
            const InstrumentClass heard = ClassOfEffect(e.instrument);
            if (e.frame < start - kEarlyFrames || e.frame >= start + kHeardFrames ||
                heard == InstrumentClass::kUnused || e.volume <= loudest) {
                continue;
            }
            loudest = e.volume;
            r.heard = heard;
            r.heardNote = e.note;
        }
    }
    CloseDescriber(&describer);
}

// What a tone sounds at: the trackers' pitch at its most played note moved to its median note.
// A tracker holds a tone's pitch with kPitchedPart or more; a bass sounds below kHighestBass
// (MIDI).
constexpr double kPitchedPart = 0.75;
constexpr double kHighestBass = 48.0;  // C3, 131 Hz
constexpr double kLowestTone = 24.0;   // C1: a tracker's pitch below it is no tone's
// A bass below C3 has its fundamental below 150 Hz: a twentieth of its attack's energy at least
// lies there. Overtones alone (a chord sample) give the tracker a low pitch that is not heard.
constexpr double kBassLowShare = 0.05;

// The pitch of whichever tracker holds it the surer: the longer one hears the lowest notes.
double HeldPitch(const InstrumentReaction& r) {
    return r.bodyConfidence > r.confidence ? r.bodyPitch : r.pitch;
}

double SoundingPitch(const InstrumentReaction& r) {
    return HeldPitch(r) + r.medianNote - r.mostPlayed;
}

bool HoldsPitch(const InstrumentReaction& r) {
    return std::max(r.confidence, r.bodyConfidence) >= kPitchedPart &&
           SoundingPitch(r) >= kLowestTone;
}

// The class from how the instrument sounds alone and how the song uses it. A drum plays one
// note or a few; what sets the drums apart is where their energy lies: a kick's below 150 Hz (or
// its spectral centre below 220 Hz), a hat's above 5 kHz (two fifths of its attack or more: a
// bright snare's noise reaches a third), a snare's between. A tone with its energy low that the
// song plays up and down is a bass; other tones play chords or a melody.
InstrumentClass ChooseClassBySound(const InstrumentReaction& r) {
    const bool noisy = r.confidence < 0.8;
    const bool fewNotes = r.distinctNotes <= 3;
    const bool high = r.highShare >= 0.4 || r.centroidHz >= 4000.0;
    if (fewNotes) {
        if (r.lowShare >= 0.5 || (r.centroidHz > 0.0 && r.centroidHz < 220.0)) {
            // A low tone that holds its pitch is a bass, however few its notes: one that rings
            // on, or one the song plays at two or three notes (a drum keeps to one).
            const bool pitched = std::max(r.confidence, r.bodyConfidence) >= 0.95;
            return pitched && (r.decay >= 0.5 || r.distinctNotes >= 2) ? InstrumentClass::kBass
                                                                       : InstrumentClass::kKick;
        }
        if (high) {
            return r.decay >= 0.5 && r.notes < 64 ? InstrumentClass::kBright
                                                  : InstrumentClass::kHat;
        }
        // A short bright pluck whose pitch the tracker holds firmly, played at two notes or
        // more below C3, is a bass, however fast it dies away.
        if (r.confidence >= 0.9 && r.distinctNotes >= 2 && HoldsPitch(r) &&
            SoundingPitch(r) < kHighestBass) {
            return InstrumentClass::kBass;
        }
        if (noisy || r.decay < 0.3) {
            // A hat that holds little above 5 kHz (a sample of a low rate) plays off the beat
            // as often as on it, a snare on the beat; a noise centred below 1 kHz is no hat.
            return r.offBeat >= 0.4 && r.onBeat <= 0.6 && r.centroidHz >= 1000.0
                       ? InstrumentClass::kHat
                       : InstrumentClass::kSnare;
        }
    } else if (noisy && high) {
        return InstrumentClass::kHat;
    } else if (r.confidence < 0.7 && r.decay < 0.8 && !r.sustained && r.lowShare < 0.5) {
        // A drum the song tunes up and down (a snare roll, a tom fill) is still noise.
        return InstrumentClass::kSnare;
    }
    if (r.inChords >= 0.3) {
        return InstrumentClass::kChord;
    }
    // A tone that holds its pitch is a bass by that pitch rather than by its spectrum (a bright
    // bass holds little below 150 Hz, a pure tone of middle C is centred near 300 Hz); one
    // without a clear pitch by where its energy lies.
    if (HoldsPitch(r)) {
        return SoundingPitch(r) < kHighestBass && r.lowShare >= kBassLowShare
                   ? InstrumentClass::kBass
                   : InstrumentClass::kMelody;
    }
    return r.lowShare >= 0.4 || r.centroidHz < 500.0 ? InstrumentClass::kBass
                                                     : InstrumentClass::kMelody;
}

// The class chosen, with what the sound analysis heard of the instrument alone.
InstrumentClass ChooseClass(const InstrumentReaction& r) {
    const InstrumentClass sound = ChooseClassBySound(r);
    // A hat in which the sound analysis hears a snare's body (its noise over 150 to 400 Hz) is a
    // snare: a snare sample of a high rate holds as much above 5 kHz as a hat.
    return sound == InstrumentClass::kHat && r.heard == InstrumentClass::kSnare
               ? InstrumentClass::kSnare
               : sound;
}

ModuleInstrumentArming ArmingOf(InstrumentClass sound) {
    switch (sound) {
        case InstrumentClass::kKick:
            return {5, 8, NoteArming::kBarAlso};
        case InstrumentClass::kSnare:
            return {10, 0, NoteArming::kOne};
        case InstrumentClass::kHat:
            return {3, 13, NoteArming::kOffBeatAlso};
        case InstrumentClass::kBass:
            return {1, 0, NoteArming::kOne};
        case InstrumentClass::kChord:
            return {2, 0, NoteArming::kOne};
        case InstrumentClass::kMelody:
            return {6, 9, NoteArming::kInTurn};
        case InstrumentClass::kBright:
            return {7, 12, NoteArming::kInTurn};
        case InstrumentClass::kBlip:
            return {13, 0, NoteArming::kOne};
        default:
            return {};
    }
}

template <typename Load>
bool Classify(Load load, bool byEar, ModuleReaction* reaction, std::string* error) {
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        *error = "out of memory";
        return false;
    }
    const int loaded = load(context);
    if (loaded != 0) {
        *error = "the player does not take it as a module (libxmp error " +
                 std::to_string(-loaded) + ")";
        xmp_free_context(context);
        return false;
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    const xmp_module& module = *info.mod;
    ModuleReaction result;
    result.map = OwnNumbersNoteMap();
    result.map.rowsPerBeat = RowsPerBeat(module);
    const std::vector<Usage> usage = ReadUsage(module, result.map.rowsPerBeat);
    std::vector<InstrumentReaction> played;
    for (int i = 0; i < module.ins; ++i) {
        const Usage& u = usage[static_cast<std::size_t>(i)];
        InstrumentReaction r;
        r.instrument = i + 1;
        r.notes = u.notes;
        if (u.notes > 0) {
            r.mostPlayed = MostPlayed(u.perNote);
            r.lowest = static_cast<int>(
                std::find_if(u.perNote.begin(), u.perNote.end(), [](int n) { return n > 0; }) -
                u.perNote.begin());
            r.highest = kNoteCount - 1 -
                        static_cast<int>(std::find_if(u.perNote.rbegin(), u.perNote.rend(),
                                                      [](int n) { return n > 0; }) -
                                         u.perNote.rbegin());
            r.onBeat = static_cast<double>(u.onBeat) / u.notes;
            r.offBeat = static_cast<double>(u.offBeat) / u.notes;
            r.inChords = static_cast<double>(u.inChords) / u.notes;
            // Notes played often enough to be part of its sound, not a stray one.
            r.distinctNotes =
                static_cast<int>(std::count_if(u.perNote.begin(), u.perNote.end(),
                                               [&u](int n) { return n > 0 && n * 50 >= u.notes; }));
            r.sustained = IsPlayable(module, i) && SampleLoops(module, i, r.mostPlayed);
            for (int below = u.perNote[0]; 2 * below < u.notes;
                 below += u.perNote[static_cast<std::size_t>(r.medianNote)]) {
                ++r.medianNote;
            }
        }
        r.name = IsPlayable(module, i) || module.xxi != nullptr
                     ? InstrumentName(module, i, r.mostPlayed)
                     : std::string();
        result.instruments.push_back(r);
        if (u.notes > 0 && IsPlayable(module, i)) {
            played.push_back(r);
        }
    }
    if (!byEar) {
        xmp_release_module(context);
        xmp_free_context(context);
        for (InstrumentReaction& r : result.instruments) {
            r.arming = {r.instrument, 0, NoteArming::kOne};
        }
        *reaction = std::move(result);
        return true;
    }
    HearInstruments(RenderInstruments(context, played, usage), &played);
    xmp_release_module(context);
    xmp_free_context(context);
    for (InstrumentReaction& r : played) {
        r.sound = ChooseClass(r);
        r.arming = ArmingOf(r.sound);
        result.instruments[static_cast<std::size_t>(r.instrument - 1)] = r;
        if (r.instrument <= kModuleMapInstruments) {
            result.map.instruments[static_cast<std::size_t>(r.instrument)] = r.arming;
        }
    }
    *reaction = std::move(result);
    return true;
}

// A decimal number of one to three digits, at most max.
bool ParseNumber(const std::string& word, int max, int* value) {
    if (word.empty() || word.size() > 3 ||
        word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::stoi(word);
    return *value <= max;
}

bool IsShowEffect(int effect) {
    static constexpr int kEffects[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13};
    return std::find(std::begin(kEffects), std::end(kEffects), effect) != std::end(kEffects);
}

std::string NoteName(int note) {
    static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(kNames[note % 12]) + std::to_string(note / 12);
}

std::string ArmingText(const ModuleInstrumentArming& a) {
    if (a.effect == 0) {
        return "nothing";
    }
    const std::string first = std::to_string(a.effect);
    const std::string second = std::to_string(a.second);
    switch (a.arming) {
        case NoteArming::kInTurn:
            return first + " and " + second + " in turn";
        case NoteArming::kBarAlso:
            return first + ", " + second + " as well on a bar's first beat";
        case NoteArming::kOffBeatAlso:
            return first + ", " + second + " as well half-way between beats";
        default:
            return first;
    }
}

}  // namespace

bool ClassifyModuleFile(const std::string& path, bool byEar, ModuleReaction* reaction,
                        std::string* error) {
    return Classify([&path](xmp_context context) { return xmp_load_module(context, path.c_str()); },
                    byEar, reaction, error);
}

bool ClassifyModuleMemory(const void* data, std::size_t size, bool byEar, ModuleReaction* reaction,
                          std::string* error) {
    return Classify(
        [data, size](xmp_context context) {
            return xmp_load_module_from_memory(context, data, static_cast<long>(size));
        },
        byEar, reaction, error);
}

ModuleNoteMap OwnNumbersNoteMap() {
    ModuleNoteMap map;
    for (int i = 1; i <= kModuleMapInstruments; ++i) {
        map.instruments[static_cast<std::size_t>(i)] = {i, 0, NoteArming::kOne};
    }
    return map;
}

bool ApplyNoteMapList(const std::string& list, ModuleNoteMap* map, ModuleReaction* reaction,
                      std::string* error) {
    ModuleNoteMap result = *map;
    std::vector<int> named;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        at = comma + 1;
        const std::size_t equals = item.find('=');
        int instrument = 0;
        int effect = 0;
        if (equals == std::string::npos ||
            !ParseNumber(item.substr(0, equals), kModuleMapInstruments, &instrument) ||
            !ParseNumber(item.substr(equals + 1), 99, &effect)) {
            *error = "'" + item + "' is not INSTRUMENT=EFFECT (as in 1=5,4=10)";
            return false;
        }
        if (instrument == 0) {
            *error = "'" + item + "': instruments are numbered from 1 to " +
                     std::to_string(kModuleMapInstruments);
            return false;
        }
        if (!IsShowEffect(effect)) {
            *error =
                "'" + item + "': the effects are 1, 2, 3, 5, 6, 7, 8, 9, 10, 12 and 13 (0: none)";
            return false;
        }
        result.instruments[static_cast<std::size_t>(instrument)] = {effect, 0, NoteArming::kOne};
        named.push_back(instrument);
    }
    *map = result;
    if (reaction != nullptr) {
        for (const int instrument : named) {
            for (InstrumentReaction& r : reaction->instruments) {
                if (r.instrument == instrument) {
                    r.mapped = true;
                    r.arming = result.instruments[static_cast<std::size_t>(instrument)];
                }
            }
        }
    }
    return true;
}

const char* InstrumentClassName(InstrumentClass sound) {
    switch (sound) {
        case InstrumentClass::kKick:
            return "kick";
        case InstrumentClass::kSnare:
            return "snare";
        case InstrumentClass::kHat:
            return "hat";
        case InstrumentClass::kBass:
            return "bass";
        case InstrumentClass::kChord:
            return "chord";
        case InstrumentClass::kMelody:
            return "melody";
        case InstrumentClass::kBright:
            return "bright";
        case InstrumentClass::kBlip:
            return "blip";
        default:
            return "-";
    }
}

std::string ModuleReactionText(const ModuleReaction& reaction) {
    std::string text;
    char line[512];
    for (const InstrumentReaction& r : reaction.instruments) {
        if (r.notes == 0) {
            continue;
        }
        std::snprintf(
            line, sizeof line,
            "%3d %-6s '%s' -> %s  (heard %s %s; %d notes %s..%s, most %s; %.0f%% on the "
            "beat, %.0f%% off it, %.0f%% in chords, %d notes%s; low %.2f high %.2f centre %.0f Hz, "
            "pitch %.1f at %.2f, held %.1f at %.2f, median %s, decay %.2f)\n",
            r.instrument, InstrumentClassName(r.sound), r.name.c_str(),
            ArmingText(r.arming).c_str(), InstrumentClassName(r.heard),
            NoteName(r.heardNote).c_str(), r.notes, NoteName(r.lowest).c_str(),
            NoteName(r.highest).c_str(), NoteName(r.mostPlayed).c_str(), 100.0 * r.onBeat,
            100.0 * r.offBeat, 100.0 * r.inChords, r.distinctNotes, r.sustained ? ", loops" : "",
            r.lowShare, r.highShare, r.centroidHz, r.pitch, r.confidence, r.bodyPitch,
            r.bodyConfidence, NoteName(r.medianNote).c_str(), r.decay);
        text += line;
    }
    return text;
}
