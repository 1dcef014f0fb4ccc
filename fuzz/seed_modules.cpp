// MOD, S3M and IT seeds for the music fuzzer, laid out field by field as each tracker stores them.
#include "seed_modules.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the low byte first, as S3M and IT store their numbers; bits of value above size bytes are
// dropped.
void PutLe(Bytes* bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// High byte first, the order MOD uses for the words of its sample headers.
void PutBe16(Bytes* bytes, std::uint32_t value) {
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
    bytes->push_back(static_cast<std::uint8_t>(value));
}

// Overwrites bytes that are already there and never grows the vector, so the field must have been
// laid out before as a placeholder. Callers keep offsets, not pointers, because later appends may
// move the vector's storage.
void SetLe(Bytes* bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A text field of exactly size bytes, padded with zeros.
void PutText(Bytes* bytes, const char* text, std::size_t size) {
    // A longer text is cut at size and then has no closing zero; "seed" in a field of 20 gives 4
    // letters and 16 zeros.
    const std::size_t length = std::min(std::strlen(text), size);
    bytes->insert(bytes->end(), text, text + length);
    bytes->insert(bytes->end(), size - length, 0);
}

void PadTo16(Bytes* bytes) {
    // Rounds up to the next multiple of 16 and leaves a multiple as it is: 110 becomes 112, 112
    // stays. S3M pointers count in units of 16 bytes, so whatever they point to has to begin on
    // such a boundary.
    bytes->resize((bytes->size() + 15) / 16 * 16, 0);
}

// A short signed 8-bit sawtooth.
Bytes Sawtooth(std::size_t frames) {
    Bytes samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Each 16 frames climb from -90 to 90 in steps of 12; the cast keeps the two's complement
        // byte, so -90 is stored as 0xA6.
        samples[i] = static_cast<std::uint8_t>(static_cast<int>(i % 16) * 12 - 90);
    }
    return samples;
}

// The samples of every seed: a plain one, a looped one (its second half) and an empty one.
const std::size_t kSampleFrames[] = {64, 32, 0};

}  // namespace

// A MOD holds no offsets: a reader finds each part by the sizes before it, so the order of the
// parts and every field width matter. The header takes 20 + 31 * 30 + 2 + 128 + 4 = 1084 bytes,
// then come two patterns of 1024 bytes and the samples.
std::vector<std::uint8_t> SeedMod() {
    Bytes mod;
    PutText(&mod, "seed", 20);
    for (int s = 0; s < 31; ++s) {
        // The format has 31 sample headers whether used or not; those after the third get length
        // 0.
        const std::size_t frames = s < 3 ? kSampleFrames[s] : 0;
        PutText(&mod, "seed", 22);
        PutBe16(&mod, static_cast<std::uint32_t>(frames / 2));  // in words
        mod.push_back(s == 1 ? 0x0F : 0);                       // finetune -1
        mod.push_back(s == 1 ? 48 : 64);
        // The second sample has 32 frames, 16 words, so start 8 and length 8 loop its second half.
        // A loop length of 1 word is how MOD marks a sample without a loop.
        PutBe16(&mod, s == 1 ? 8 : 0);  // the loop's start and length, in words
        PutBe16(&mod, s == 1 ? 8 : 1);
    }
    mod.push_back(3);    // orders
    mod.push_back(127);  // restart
    // The table is stored at its full 128 bytes, zeros after the three orders. The highest number
    // in it tells a reader how many patterns follow, here 1 and so two.
    const std::uint8_t orders[128] = {0, 1, 0};
    mod.insert(mod.end(), orders, orders + 128);
    // This tag stands for four channels, which the channel loop below has to match.
    mod.insert(mod.end(), {'M', '.', 'K', '.'});
    const std::uint32_t periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                std::uint32_t sample = 0;
                std::uint32_t period = 0;
                std::uint32_t effect = 0;
                std::uint32_t param = 0;
                // One note a row, moving one channel to the right each time. The sample changes
                // every four rows and is shifted by the pattern: row 5 plays sample 2 in pattern 0
                // and the empty sample 3 in pattern 1.
                if (row % 4 == channel) {
                    sample = static_cast<std::uint32_t>(1 + (row / 4 + pattern) % 3);
                    period = periods[(row + channel) % 8];
                }
                if (channel == 0 && row == 0) {
                    effect = 0xF;  // speed 3
                    param = 3;
                } else if (channel == 1 && row % 8 == 5) {
                    // Row 5 of channel 1 also has a note, which is the pitch to slide to from the
                    // note of row 1.
                    effect = 0x3;  // tone portamento
                    param = 0x20;
                } else if (channel == 2 && row == 10) {
                    effect = 0xE;  // retrigger
                    // The high digit 9 picks the retrigger among the extended effects, the low
                    // digit its interval of 2 ticks, short enough to fall inside a row of 3 ticks.
                    param = 0x92;
                } else if (channel == 3 && row % 16 == 7) {
                    effect = 0xC;  // volume
                    param = 0x18;
                } else if (channel == 0 && row == 20) {
                    // Pattern 0 goes on to the next order and pattern 1 back to the first, so the
                    // song loops.
                    effect = pattern == 0 ? 0xD : 0xB;  // break; jump to the first order
                    param = 0;
                }
                // The sample number is split over the first and third bytes, and the period's top
                // bits share the first. Row 0 of pattern 0, with sample 1, period 428 (0x1AC) and
                // speed 3, becomes 01 AC 1F 03.
                mod.push_back(static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)));
                mod.push_back(static_cast<std::uint8_t>(period));
                mod.push_back(static_cast<std::uint8_t>((sample & 0x0F) << 4 | effect));
                mod.push_back(static_cast<std::uint8_t>(param));
            }
        }
    }
    // The data has no headers of its own, so it must follow in the order of the sample headers,
    // each as long as its header says.
    for (const std::size_t frames : kSampleFrames) {
        const Bytes samples = Sawtooth(frames);
        mod.insert(mod.end(), samples.begin(), samples.end());
    }
    return mod;
}

std::vector<std::uint8_t> SeedS3m() {
    // Counts the closing 255 of the order list below, so the two change together.
    constexpr int kOrders = 4;
    constexpr int kInstruments = 3;
    constexpr int kPatterns = 2;
    Bytes s3m;
    PutText(&s3m, "seed", 28);
    s3m.insert(s3m.end(), {0x1A, 16, 0, 0});
    PutLe(&s3m, kOrders, 2);
    PutLe(&s3m, kInstruments, 2);
    PutLe(&s3m, kPatterns, 2);
    PutLe(&s3m, 0, 2);       // flags
    PutLe(&s3m, 0x1320, 2);  // made with Scream Tracker 3.20
    PutLe(&s3m, 2, 2);       // unsigned samples
    s3m.insert(s3m.end(), {'S', 'C', 'R', 'M'});
    // The last 0 also says that no panning table follows the pointers.
    s3m.insert(s3m.end(), {64, 4, 125, 0xB0, 16, 0});  // volumes, speed, tempo, stereo
    s3m.insert(s3m.end(), 10, 0);
    for (int channel = 0; channel < 32; ++channel) {
        // Channels 0 to 3 get 0, 8, 1 and 9, alternating between the left (0 to 7) and right (8 to
        // 15) settings; 255 marks a channel as unused.
        s3m.push_back(channel < 4 ? static_cast<std::uint8_t>(channel % 2 * 8 + channel / 2) : 255);
    }
    s3m.insert(s3m.end(), {0, 1, 0, 255});
    const std::size_t pointers = s3m.size();
    // Room for the instrument pointers, then the pattern pointers, filled in as each part's place
    // becomes known.
    s3m.insert(s3m.end(), 2 * (kInstruments + kPatterns), 0);
    PadTo16(&s3m);

    std::size_t instrumentAt[kInstruments];
    for (int i = 0; i < kInstruments; ++i) {
        instrumentAt[i] = s3m.size();
        // The first instrument begins at byte 112, so its pointer is 7. Each header is exactly 80
        // bytes, which keeps the next one on a boundary without padding.
        SetLe(&s3m, pointers + 2 * static_cast<std::size_t>(i),
              static_cast<std::uint32_t>(s3m.size() / 16), 2);
        const std::uint32_t frames = static_cast<std::uint32_t>(kSampleFrames[i]);
        s3m.push_back(1);  // a sample
        PutText(&s3m, "seed.smp", 12);
        s3m.insert(s3m.end(), 3, 0);  // where its data lies, set below
        PutLe(&s3m, frames, 4);
        PutLe(&s3m, i == 1 ? frames / 2 : 0, 4);
        PutLe(&s3m, i == 1 ? frames : 0, 4);
        s3m.insert(s3m.end(), {static_cast<std::uint8_t>(i == 1 ? 40 : 64), 0, 0,
                               static_cast<std::uint8_t>(i == 1 ? 1 : 0)});
        // Twice the usual rate, so the looped sample sounds an octave higher for the same note.
        PutLe(&s3m, i == 1 ? 16726 : 8363, 4);
        s3m.insert(s3m.end(), 12, 0);
        PutText(&s3m, "seed", 28);
        s3m.insert(s3m.end(), {'S', 'C', 'R', 'S'});
    }
    for (int pattern = 0; pattern < kPatterns; ++pattern) {
        PadTo16(&s3m);
        SetLe(&s3m, pointers + 2 * static_cast<std::size_t>(kInstruments + pattern),
              static_cast<std::uint32_t>(s3m.size() / 16), 2);
        const std::size_t start = s3m.size();
        s3m.insert(s3m.end(), 2, 0);
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                // Cells left out of a packed pattern read as empty. This test runs before the
                // command is chosen, so a new command has to fall on a row whose remainder by 4 is
                // its channel, or be let through here.
                if (row % 4 != channel && !(channel == 0 && (row == 0 || row == 24))) {
                    continue;
                }
                // The low five bits are the channel; 32 announces note and instrument, 64 a
                // volume, 128 a command with its info. The bytes must follow in that order.
                std::uint8_t what = static_cast<std::uint8_t>(channel);
                Bytes cell;
                if (row % 4 == channel) {
                    what |= 32 | 64;
                    const int semitone = (row * 5 + channel) % 12;
                    // Octave in the high digit, semitone in the low one: row 5 of channel 1 gives
                    // 0x52.
                    cell.push_back(static_cast<std::uint8_t>((4 + row % 2) << 4 | semitone));
                    cell.push_back(static_cast<std::uint8_t>(1 + (row / 4 + pattern) % 3));
                    cell.push_back(static_cast<std::uint8_t>(20 + row % 40));
                }
                // Speed, tone portamento, vibrato, note delay, retrigger, break or jump.
                std::uint8_t command = 0;
                std::uint8_t info = 0;
                if (channel == 0 && row == 0) {
                    // Commands are numbered by letter, A being 1, here and in the IT seed.
                    command = 1;
                    info = 3;
                } else if (channel == 1 && row % 8 == 5) {
                    command = 7;
                    info = 0x18;
                } else if (channel == 2 && row % 8 == 2) {
                    command = 8;
                    info = 0x46;
                } else if (channel == 3 && row == 7) {
                    command = 19;
                    // The high digit D picks the note delay and 2 is the tick; at speed 3 the note
                    // still sounds within its row.
                    info = 0xD2;
                } else if (channel == 3 && row == 11) {
                    command = 17;
                    info = 0x03;
                } else if (channel == 0 && row == 24) {
                    command = pattern == 0 ? 3 : 2;
                    info = 0;
                }
                if (command != 0) {
                    what |= 128;
                    cell.push_back(command);
                    cell.push_back(info);
                }
                // Row 5 of pattern 0 is stored as E1 52 02 19 07 18.
                s3m.push_back(what);
                s3m.insert(s3m.end(), cell.begin(), cell.end());
            }
            // A zero ends the row, even an empty one. No stored cell can be mistaken for it, since
            // each has at least one of the flag bits set.
            s3m.push_back(0);
        }
        // The length counts its own two bytes, unlike the one in an IT pattern.
        SetLe(&s3m, start, static_cast<std::uint32_t>(s3m.size() - start), 2);
    }
    for (int i = 0; i < kInstruments; ++i) {
        PadTo16(&s3m);
        const std::uint32_t paragraph = static_cast<std::uint32_t>(s3m.size() / 16);
        // The 24-bit pointer is stored with its top byte first and the other two little-endian
        // after it: 0x012345 would be 01 45 23.
        s3m[instrumentAt[i] + 13] = static_cast<std::uint8_t>(paragraph >> 16);
        SetLe(&s3m, instrumentAt[i] + 14, paragraph, 2);
        for (const std::uint8_t sample : Sawtooth(kSampleFrames[i])) {
            // Flipping the top bit adds 128, so -90 becomes 38. This must agree with the sample
            // format given in the header.
            s3m.push_back(static_cast<std::uint8_t>(sample ^ 0x80));  // unsigned
        }
    }
    return s3m;
}

std::vector<std::uint8_t> SeedIt() {
    constexpr int kSamples = 3;
    constexpr int kPatterns = 2;
    const std::uint8_t orders[] = {0, 1, 0, 255};
    Bytes it = {'I', 'M', 'P', 'M'};
    PutText(&it, "seed", 26);
    PutLe(&it, 0x1004, 2);  // row highlights
    // The orders are single bytes, so their size is their count, the closing 255 included.
    PutLe(&it, sizeof orders, 2);
    PutLe(&it, 0, 2);  // instruments: none, the notes play samples
    PutLe(&it, kSamples, 2);
    PutLe(&it, kPatterns, 2);
    PutLe(&it, 0x0214, 2);  // made with, and for, Impulse Tracker 2.14
    PutLe(&it, 0x0214, 2);
    PutLe(&it, 0x0009, 2);  // stereo, linear slides
    PutLe(&it, 0, 2);
    it.insert(it.end(), {128, 48, 3, 125, 128, 0});  // volumes, speed, tempo, separation
    it.insert(it.end(), 10, 0);                      // no message
    for (int channel = 0; channel < 64; ++channel) {
        // The four used channels are panned hard left and right in turn; the others are centred,
        // with 128 added to switch them off.
        it.push_back(channel < 4 ? static_cast<std::uint8_t>(channel % 2 * 64) : 32 | 128);
    }
    it.insert(it.end(), 64, 64);
    it.insert(it.end(), orders, orders + sizeof orders);
    const std::size_t pointers = it.size();
    it.insert(it.end(), 4 * (kSamples + kPatterns), 0);

    std::size_t sampleAt[kSamples];
    for (int i = 0; i < kSamples; ++i) {
        sampleAt[i] = it.size();
        // IT pointers are plain byte offsets of 4 bytes, so nothing here needs padding.
        SetLe(&it, pointers + 4 * static_cast<std::size_t>(i),
              static_cast<std::uint32_t>(it.size()), 4);
        const std::uint32_t frames = static_cast<std::uint32_t>(kSampleFrames[i]);
        it.insert(it.end(), {'I', 'M', 'P', 'S'});
        PutText(&it, "seed.smp", 12);
        // 1 says that the sample has data and 16 that it loops; the empty sample gets neither.
        const std::uint8_t flags =
            static_cast<std::uint8_t>((frames > 0 ? 1 : 0) | (i == 1 ? 16 : 0));
        it.insert(it.end(), {0, 64, flags, static_cast<std::uint8_t>(i == 1 ? 40 : 64)});
        PutText(&it, "seed", 26);
        it.insert(it.end(), {1, 32});  // signed samples, centre
        PutLe(&it, frames, 4);
        PutLe(&it, i == 1 ? frames / 2 : 0, 4);
        PutLe(&it, i == 1 ? frames : 0, 4);
        PutLe(&it, 8363, 4);
        PutLe(&it, 0, 4);  // no sustain loop
        PutLe(&it, 0, 4);
        PutLe(&it, 0, 4);  // where its data lies, set below
        it.insert(it.end(), {0, 0, 0, 0});
    }
    for (int pattern = 0; pattern < kPatterns; ++pattern) {
        SetLe(&it, pointers + 4 * static_cast<std::size_t>(kSamples + pattern),
              static_cast<std::uint32_t>(it.size()), 4);
        const std::size_t start = it.size();
        // The pattern's header: packed length, row count and four bytes left at zero.
        it.insert(it.end(), 8, 0);
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                std::uint8_t mask = 0;
                Bytes cell;
                if (row % 4 == channel) {
                    mask |= 1 | 2 | 4;
                    // Notes, with a note off and a note cut among them.
                    const int note = row == 13 ? 255 : row == 22 ? 254 : 48 + (row * 7) % 24;
                    cell.push_back(static_cast<std::uint8_t>(note));
                    cell.push_back(static_cast<std::uint8_t>(1 + (row / 4 + pattern) % 3));
                    // Stays between 10 and 59; values above 64 in this column would mean something
                    // other than a volume.
                    cell.push_back(static_cast<std::uint8_t>(10 + row % 50));
                }
                std::uint8_t command = 0;
                std::uint8_t value = 0;
                if (channel == 0 && row == 0) {
                    command = 20;  // tempo
                    value = 140;
                } else if (channel == 1 && row % 8 == 5) {
                    command = 7;  // tone portamento
                    value = 0x10;
                } else if (channel == 2 && row == 6) {
                    command = 19;  // note delay
                    value = 0xD1;
                } else if (channel == 3 && row == 15) {
                    command = 4;  // volume slide
                    value = 0x0F;
                } else if (channel == 0 && row == 32) {
                    command = pattern == 0 ? 3 : 2;  // break; jump
                    value = 0;
                }
                if (command != 0) {
                    mask |= 8;
                    cell.push_back(command);
                    cell.push_back(value);
                }
                // Tested after the command is chosen, so a cell with only a command would be kept
                // too.
                if (mask == 0) {
                    continue;
                }
                // Channels count from 1, which leaves 0 free to end a row; 128 says that a mask
                // byte follows. Row 5 of pattern 0 becomes 82 0F 3B 02 0F 07 10.
                it.push_back(static_cast<std::uint8_t>((channel + 1) | 128));
                it.push_back(mask);
                it.insert(it.end(), cell.begin(), cell.end());
            }
            it.push_back(0);
        }
        // The 8 header bytes are not part of the length.
        SetLe(&it, start, static_cast<std::uint32_t>(it.size() - start - 8), 2);
        SetLe(&it, start + 2, 64, 2);
    }
    for (int i = 0; i < kSamples; ++i) {
        // The data pointer lies 72 bytes into the 80-byte sample header; adding or resizing a
        // field before it would move it. The empty sample's pointer is the end of the file.
        SetLe(&it, sampleAt[i] + 72, static_cast<std::uint32_t>(it.size()), 4);
        const Bytes samples = Sawtooth(kSampleFrames[i]);
        it.insert(it.end(), samples.begin(), samples.end());
    }
    return it;
}
