// Serialises XmModule records into FastTracker 2 XM bytes (version 0x0104): header, packed
// patterns, instruments with their sample headers, and 16-bit delta-encoded sample data.
#include "track/xm_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns a module held in memory into one byte vector and, on request, into a file. Small append
// helpers write little-endian fields at the end of the vector, and the pattern, sample and
// instrument writers are built on them, so the order of the calls is the file layout. The
// serialiser clamps counts to the format's limits without reporting it, while the checker rejects
// the same excesses with a message. The file writer therefore checks first, then serialises, and
// touches the disk last. The size constants must equal the bytes actually appended, since readers
// use them to find the next block.
constexpr int kXmHeaderSize = 276;       // counted from its own size field at offset 60
constexpr int kXmPatternHeaderSize = 9;  // size field, packing type, rows, packed size
// The full form is the bare 29 bytes plus 234 more: 4 for the sample header size, 96 for the key
// map, 96 for two envelopes, 10 for envelope settings, 4 for vibrato, 2 for fadeout and 22
// reserved. Adding or dropping a field in PutInstrument means changing this number too.
constexpr int kXmInstrumentFullSize = 263;
constexpr int kXmInstrumentBareSize = 29;  // size field, name, type and sample count only
constexpr int kXmSampleHeaderSize = 40;
constexpr int kXmMaxEnvelopePoints = 12;
constexpr int kXmMaxOrders = 256;
constexpr int kXmMaxPatterns = 256;
constexpr int kXmMaxInstruments = 128;
constexpr int kXmMaxSamples = 16;  // per instrument
constexpr int kXmMaxChannels = 32;

// Masking keeps the low eight bits, so a negative field such as a finetune of -1 is stored in
// two's complement as 0xFF.
void PutByte(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Low byte first: 0x0104 becomes 04 01. Bits above the sixteenth are dropped, so callers keep
// counts within 65535.
void PutWord(std::vector<std::uint8_t>& out, int value) {
    PutByte(out, value);
    PutByte(out, value >> 8);
}

void PutDword(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutWord(out, static_cast<int>(value & 0xFFFF));
    PutWord(out, static_cast<int>(value >> 16));
}

// A fixed-width text field: the text cut to the width, padded with zeros.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    // The loop runs over the width, not the text, so the field has the same size for an empty or
    // overlong name. A name that fills the field gets no terminating zero.
    for (std::size_t i = 0; i < width; ++i) {
        PutByte(out, i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    }
}

void PutZeros(std::vector<std::uint8_t>& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}

int ClampInt(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

int ChannelCount(const XmModule& module) {
    return ClampInt(module.channels, 1, kXmMaxChannels);
}

int RowCount(const XmPattern& pattern) {
    return ClampInt(pattern.rows, 1, 256);
}

// One cell in FT2's packed form: a flag byte naming the fields that follow, or all five bytes
// when every field is present (the flag byte would save nothing).
void PutPackedCell(std::vector<std::uint8_t>& out, const XmCell& cell) {
    // The top bit marks a flag byte. An empty cell is just 0x80, and note 49 with instrument 1 and
    // nothing else becomes 83 31 01.
    int flags = 0x80;
    if (cell.note != 0) {
        flags |= 0x01;
    }
    if (cell.instrument != 0) {
        flags |= 0x02;
    }
    if (cell.volume != 0) {
        flags |= 0x04;
    }
    if (cell.effect != 0) {
        flags |= 0x08;
    }
    if (cell.param != 0) {
        flags |= 0x10;
    }
    // 0x9F means that all five fields are present. Readers tell this form from the flagged one by
    // the top bit of the first byte, so the note written here must stay below 0x80.
    if (flags == 0x9F) {
        PutByte(out, cell.note);
        PutByte(out, cell.instrument);
        PutByte(out, cell.volume);
        PutByte(out, cell.effect);
        PutByte(out, cell.param);
        return;
    }
    PutByte(out, flags);
    if (flags & 0x01) {
        PutByte(out, cell.note);
    }
    if (flags & 0x02) {
        PutByte(out, cell.instrument);
    }
    if (flags & 0x04) {
        PutByte(out, cell.volume);
    }
    if (flags & 0x08) {
        PutByte(out, cell.effect);
    }
    if (flags & 0x10) {
        PutByte(out, cell.param);
    }
}

// Packs the cells into a separate buffer first, because the header in front of them carries their
// packed size. The largest case, 256 rows of 32 channels at 5 bytes, is 40960 bytes and fits the
// 16-bit size field.
void PutPattern(std::vector<std::uint8_t>& out, const XmPattern& pattern, int channels) {
    const int rows = RowCount(pattern);
    std::vector<std::uint8_t> packed;
    const XmCell empty;
    for (int row = 0; row < rows; ++row) {
        for (int channel = 0; channel < channels; ++channel) {
            // Cells lie row by row, so this channel count must be the one the pattern was built
            // with; otherwise every row after the first is shifted.
            const std::size_t index = static_cast<std::size_t>(row) * channels + channel;
            // Cells missing from a short vector are empty.
            PutPackedCell(packed, index < pattern.cells.size() ? pattern.cells[index] : empty);
        }
    }
    PutDword(out, kXmPatternHeaderSize);
    PutByte(out, 0);  // packing type
    PutWord(out, rows);
    PutWord(out, static_cast<int>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
}

void PutSampleHeader(std::vector<std::uint8_t>& out, const XmSample& sample) {
    const std::uint32_t frames = static_cast<std::uint32_t>(sample.data.size());
    std::uint32_t loopStart = std::min(sample.loopStart, frames);
    // The start is clamped before this subtraction, so the unsigned difference cannot wrap. With
    // 100 frames, a start of 80 and a length of 50, the length becomes 20, and the header stores
    // 200, 160 and 40 bytes.
    std::uint32_t loopLength = std::min(sample.loopLength, frames - loopStart);
    int type = 0x10;  // 16-bit data
    if (loopLength > 0) {
        type |= sample.pingPong ? 2 : 1;
    } else {
        loopStart = 0;
    }
    // Lengths and loop points are counted in bytes.
    PutDword(out, frames * 2);
    PutDword(out, loopStart * 2);
    PutDword(out, loopLength * 2);
    PutByte(out, std::min<int>(sample.volume, 64));
    PutByte(out, sample.finetune);
    PutByte(out, type);
    PutByte(out, sample.panning);
    PutByte(out, sample.relativeNote);
    PutByte(out, 0);  // reserved
    PutText(out, sample.name, 22);
}

// Writes 48 bytes however many points there are, since the fields that follow sit at fixed
// offsets. Points past the twelfth are dropped and levels are capped at 64.
void PutEnvelopePoints(std::vector<std::uint8_t>& out,
                       const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points) {
    for (int i = 0; i < kXmMaxEnvelopePoints; ++i) {
        if (i < static_cast<int>(points.size())) {
            PutWord(out, points[i].first);
            PutWord(out, std::min<int>(points[i].second, 64));
        } else {
            PutWord(out, 0);
            PutWord(out, 0);
        }
    }
}

void PutInstrument(std::vector<std::uint8_t>& out, const XmInstrument& instrument) {
    const int samples = std::min(static_cast<int>(instrument.samples.size()), kXmMaxSamples);
    // This size covers the instrument header alone, not the sample headers and data after it. An
    // instrument without samples ends after the sample count, hence the shorter size and the early
    // return below.
    PutDword(out, samples > 0 ? kXmInstrumentFullSize : kXmInstrumentBareSize);
    PutText(out, instrument.name, 22);
    PutByte(out, 0);  // instrument type
    PutWord(out, samples);
    if (samples == 0) {
        return;
    }

    const int points =
        std::min(static_cast<int>(instrument.volumeEnvelope.size()), kXmMaxEnvelopePoints);
    // A sustain point counts only if it names an existing envelope point. A negative index, or any
    // index with an empty envelope, leaves the sustain bit clear and stores 0.
    const bool sustain =
        points > 0 && instrument.volumeSustainPoint >= 0 && instrument.volumeSustainPoint < points;
    PutDword(out, kXmSampleHeaderSize);
    PutZeros(out, 96);  // every key plays sample 0
    PutEnvelopePoints(out, instrument.volumeEnvelope);
    PutZeros(out, 48);  // panning envelope: unused
    PutByte(out, points);
    PutByte(out, 0);  // panning envelope points
    PutByte(out, sustain ? instrument.volumeSustainPoint : 0);
    PutByte(out, 0);  // volume loop start
    PutByte(out, 0);  // volume loop end
    PutByte(out, 0);  // panning sustain
    PutByte(out, 0);  // panning loop start
    PutByte(out, 0);  // panning loop end
    // Bit 0 switches the envelope on and bit 1 its sustain point.
    PutByte(out, (points > 0 ? 1 : 0) | (sustain ? 2 : 0));
    PutByte(out, 0);   // panning envelope type
    PutZeros(out, 4);  // vibrato type, sweep, depth, rate
    PutWord(out, instrument.fadeout);
    PutZeros(out, 22);  // reserved

    // The format wants the headers of all samples together before the data of the first, so the
    // two loops cannot be merged.
    for (int i = 0; i < samples; ++i) {
        PutSampleHeader(out, instrument.samples[i]);
    }
    for (int i = 0; i < samples; ++i) {
        // Each value is stored as the difference from the one before it, modulo 2^16.
        std::int16_t previous = 0;
        for (std::int16_t value : instrument.samples[i].data) {
            // The subtraction is done in int and cannot overflow; the cast then wraps it. Values
            // 100, 300, -32768 are stored as 100, 200, 32468, and a reader adding them up in 16
            // bits gets the originals back.
            PutWord(out, static_cast<std::uint16_t>(value - previous));
            previous = value;
        }
    }
}

}  // namespace

// Negative sizes give no cells instead of a huge allocation, but the row count is stored as
// passed, so CheckXmModule still rejects it.
XmPattern MakeXmPattern(int rows, int channels) {
    XmPattern pattern;
    pattern.rows = rows;
    pattern.cells.resize(static_cast<std::size_t>(std::max(rows, 0)) * std::max(channels, 0));
    return pattern;
}

XmSample MakeXmSawtooth(const XmSawtooth& shape, int volume) {
    XmSample sample;
    sample.volume = static_cast<std::uint8_t>(volume);
    sample.data.resize(static_cast<std::size_t>(std::max(shape.frames, 0)));
    for (int i = 0; i < shape.frames; ++i) {
        // A ramp that climbs by step and drops back to low at every period: with period 8, step
        // 100 and low -400 it runs from -400 to 300. The period must not be zero when there are
        // frames to fill.
        int value = (i % shape.period) * shape.step + shape.low;
        if (shape.fades) {
            // Multiplying before dividing matters in integer arithmetic, as the fraction alone
            // would be 0 after the first frame. At frame 8 of 16, -400 becomes -200.
            value = value * (shape.frames - i) / shape.frames;
        }
        sample.data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(value);
    }
    return sample;
}

// Pass the channel count the pattern was made with. The bounds check covers only the combined
// index: with 4 channels, row 1 and channel 5 give index 9, which is row 2, channel 1. The
// reference lasts until the cell vector is resized.
XmCell& XmCellAt(XmPattern& pattern, int channels, int row, int channel) {
    return pattern.cells.at(static_cast<std::size_t>(row) * channels + channel);
}

// Stops at the first problem and describes it in error, which may be null; on success error is
// left untouched.
bool CheckXmModule(const XmModule& module, std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    if (module.channels < 2 || module.channels > kXmMaxChannels || module.channels % 2 != 0) {
        return fail("channel count must be even, 2 to 32");
    }
    if (module.orders.empty() || module.orders.size() > kXmMaxOrders) {
        return fail("order list must hold 1 to 256 entries");
    }
    if (module.patterns.empty() || module.patterns.size() > kXmMaxPatterns) {
        return fail("module must hold 1 to 256 patterns");
    }
    if (module.instruments.size() > kXmMaxInstruments) {
        return fail("module may hold at most 128 instruments");
    }
    if (module.speed < 1 || module.speed > 31 || module.bpm < 32 || module.bpm > 255) {
        return fail("speed must be 1 to 31 and tempo 32 to 255");
    }
    if (module.restartPosition < 0 ||
        module.restartPosition >= static_cast<int>(module.orders.size())) {
        return fail("restart position lies outside the order list");
    }
    for (std::uint8_t order : module.orders) {
        if (order >= module.patterns.size()) {
            return fail("order names a missing pattern");
        }
    }
    for (const XmPattern& pattern : module.patterns) {
        if (pattern.rows < 1 || pattern.rows > 256) {
            return fail("patterns hold 1 to 256 rows");
        }
        // The row check above must come first, as a negative count would turn into a huge unsigned
        // product here.
        if (pattern.cells.size() != static_cast<std::size_t>(pattern.rows) * module.channels) {
            return fail("pattern cells do not match rows x channels");
        }
    }
    for (const XmInstrument& instrument : module.instruments) {
        if (instrument.samples.size() > kXmMaxSamples) {
            return fail("instrument '" + instrument.name + "' has more than 16 samples");
        }
        if (instrument.volumeEnvelope.size() > kXmMaxEnvelopePoints) {
            return fail("instrument '" + instrument.name + "' has more than 12 envelope points");
        }
    }
    return true;
}

// The counts in the header are the same clamped values that drive the loops below, so the two
// agree even for a module that was never checked.
std::vector<std::uint8_t> SerializeXm(const XmModule& module) {
    const int channels = ChannelCount(module);
    const int orders = std::min(static_cast<int>(module.orders.size()), kXmMaxOrders);
    const int patterns = std::min(static_cast<int>(module.patterns.size()), kXmMaxPatterns);
    const int instruments =
        std::min(static_cast<int>(module.instruments.size()), kXmMaxInstruments);

    std::vector<std::uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, module.name, 20);
    PutByte(out, 0x1A);
    // FT2's own tracker name: readers pick FT2's playback rules from it.
    PutText(out, "FastTracker v2.00   ", 20);
    PutWord(out, 0x0104);
    PutDword(out, kXmHeaderSize);
    PutWord(out, orders);
    PutWord(out, module.restartPosition);
    PutWord(out, channels);
    PutWord(out, patterns);
    PutWord(out, instruments);
    PutWord(out, module.linearFrequencies ? 1 : 0);
    PutWord(out, module.speed);
    PutWord(out, module.bpm);
    // All 256 order slots are written, used or not, which keeps the header at its fixed size.
    for (int i = 0; i < kXmMaxOrders; ++i) {
        PutByte(out, i < orders ? module.orders[i] : 0);
    }

    for (int i = 0; i < patterns; ++i) {
        PutPattern(out, module.patterns[i], channels);
    }
    for (int i = 0; i < instruments; ++i) {
        PutInstrument(out, module.instruments[i]);
    }
    return out;
}

bool WriteXmFile(const XmModule& module, const std::string& path, std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    std::string problem;
    if (!CheckXmModule(module, &problem)) {
        return fail(path + ": " + problem);
    }
    const std::vector<std::uint8_t> bytes = SerializeXm(module);

    // Written to a fresh temporary file beside the target and renamed over it, so a failure
    // leaves the old file whole and no other file is touched.
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X characters in place, so the string holds the real file name from
    // here on.
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        return fail(path + ": " + std::strerror(errno));
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        // close and unlink may overwrite errno, so it is saved first. A failed fdopen does not
        // take over the descriptor, which must be closed here.
        const int openErrno = errno;
        close(descriptor);
        unlink(temporary.c_str());
        return fail(path + ": " + std::strerror(openErrno));
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int savedErrno = errno;
    // Buffered bytes may reach the disk only now, so a full disk can show up here after fwrite
    // reported success.
    if (std::fflush(file) != 0) {
        ok = false;
        savedErrno = errno;
    }
    // fclose stands first in the condition so that the stream is closed even after an earlier
    // failure, whose errno is then kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return fail(path + ": " + std::strerror(savedErrno));
    }
    // mkstemp makes the file private to its owner; the module gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        savedErrno = errno;
        unlink(temporary.c_str());
        return fail(path + ": " + std::strerror(savedErrno));
    }
    return true;
}
