// The XM writer: what it writes loads in libxmp with the records intact, and bad records or
// paths fail without leaving a file behind.
#include "track/xm_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Builds a small module by hand, turns it into XM bytes and lets libxmp decode them, so that an
// independent reader judges the serialiser. The helper returns a fresh module on each call, and
// the round-trip test asserts the very values set here, so the two must change together. The same
// module, spoiled in one respect at a time, drives the rejection checks, and written to disk it
// drives the file checks. Paths carry the process id, so that test processes running at once do
// not share them.
XmModule TwoInstrumentModule() {
    XmModule module;
    module.name = "writer fixture";
    module.channels = 4;
    module.speed = 5;
    module.bpm = 140;
    // Starting with pattern 1 and giving the patterns 16 and 32 rows makes swapped orders or
    // patterns show up in the checks.
    module.orders = {1, 0, 1};
    module.restartPosition = 1;
    module.patterns.push_back(MakeXmPattern(16, 4));
    module.patterns.push_back(MakeXmPattern(32, 4));
    // Cell references are taken only after both patterns are in place, since another push_back
    // could move the patterns and leave the references dangling.
    XmCell& full = XmCellAt(module.patterns[1], 4, 3, 2);
    full = {49, 1, 0x30, 0xC, 0x20};
    // The last row and last channel, so this is the final cell of the pattern; instrument and
    // volume stay unset to cover a partly filled cell.
    XmCell& partial = XmCellAt(module.patterns[1], 4, 31, 3);
    partial.note = kXmKeyOff;
    partial.effect = 0xE;
    partial.param = 0xD2;

    XmInstrument lead;
    lead.name = "lead";
    XmSample sample;
    sample.name = "saw";
    // Values whose differences wrap around 16 bits when delta-encoded.
    sample.data = {0, 32767, -32768, 1000, -1000, 5, 5, 32767};
    // Counted in frames: the loop covers frames 2 to 5, leaving frames 6 and 7 behind its end.
    sample.loopStart = 2;
    sample.loopLength = 4;
    sample.volume = 40;
    sample.relativeNote = -12;
    sample.finetune = -16;
    lead.samples.push_back(sample);
    lead.volumeEnvelope = {{0, 64}, {10, 32}, {40, 0}};
    lead.volumeSustainPoint = 1;
    lead.fadeout = 512;
    module.instruments.push_back(lead);

    XmInstrument silent;
    silent.name = "no samples";
    module.instruments.push_back(silent);
    return module;
}

}  // namespace

TEST(XmWriter, LibxmpLoadsTheRecordsBack) {
    const std::vector<std::uint8_t> bytes = SerializeXm(TwoInstrumentModule());
    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())),
              0);
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    // This refers to data held by the context, so every read through it has to come before the
    // module is released.
    const xmp_module& mod = *info.mod;
    EXPECT_STREQ(mod.name, "writer fixture");
    EXPECT_EQ(mod.chn, 4);
    EXPECT_GE(mod.pat, 2);  // libxmp may add a blank pattern of its own
    EXPECT_EQ(mod.ins, 2);
    EXPECT_EQ(mod.smp, 1);
    EXPECT_EQ(mod.spd, 5);
    EXPECT_EQ(mod.bpm, 140);
    EXPECT_EQ(mod.len, 3);
    EXPECT_EQ(mod.rst, 1);
    EXPECT_EQ(mod.xxo[0], 1);
    EXPECT_EQ(mod.xxo[1], 0);
    EXPECT_EQ(mod.xxp[0]->rows, 16);
    EXPECT_EQ(mod.xxp[1]->rows, 32);

    // libxmp's notes lie an octave above XM's; it keeps the volume column byte plus one.
    const xmp_event& full = mod.xxt[mod.xxp[1]->index[2]]->event[3];
    EXPECT_EQ(full.note, 49 + 12);
    EXPECT_EQ(full.ins, 1);
    // The cell's 0x30 is the XM command that sets volume 0x30 - 0x10 = 0x20, which libxmp holds as
    // 0x21.
    EXPECT_EQ(full.vol, 0x20 + 1);
    EXPECT_EQ(full.fxt, 0xC);
    EXPECT_EQ(full.fxp, 0x20);
    const xmp_event& off = mod.xxt[mod.xxp[1]->index[3]]->event[31];
    EXPECT_EQ(off.note, XMP_KEY_OFF);
    EXPECT_EQ(off.ins, 0);
    // An empty volume column stays 0, which the added one keeps distinct from a set volume of 0.
    EXPECT_EQ(off.vol, 0);
    const xmp_event& empty = mod.xxt[mod.xxp[0]->index[0]]->event[0];
    EXPECT_EQ(empty.note, 0);
    EXPECT_EQ(empty.fxt, 0);

    EXPECT_STREQ(mod.xxi[0].name, "lead");
    // Fatal on failure, because the lines below index the first sub-instrument.
    ASSERT_EQ(mod.xxi[0].nsm, 1);
    EXPECT_EQ(mod.xxi[0].sub[0].vol, 40);
    EXPECT_EQ(mod.xxi[0].sub[0].xpo, -12);
    EXPECT_EQ(mod.xxi[0].aei.npt, 3);
    EXPECT_TRUE(mod.xxi[0].aei.flg & XMP_ENVELOPE_ON);
    EXPECT_TRUE(mod.xxi[0].aei.flg & XMP_ENVELOPE_SUS);
    EXPECT_EQ(mod.xxi[0].aei.sus, 1);
    // Envelope points lie flat as position and value pairs, so entries 2 and 3 are point 1, set as
    // {10, 32}.
    EXPECT_EQ(mod.xxi[0].aei.data[2], 10);
    EXPECT_EQ(mod.xxi[0].aei.data[3], 32);
    EXPECT_EQ(mod.xxi[1].nsm, 0);

    const xmp_sample& sample = mod.xxs[mod.xxi[0].sub[0].sid];
    EXPECT_EQ(sample.len, 8);
    EXPECT_EQ(sample.lps, 2);
    // The end is exclusive: start 2 plus length 4 gives 6.
    EXPECT_EQ(sample.lpe, 6);
    EXPECT_TRUE(sample.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(sample.flg & XMP_SAMPLE_LOOP);
    const std::int16_t expected[] = {0, 32767, -32768, 1000, -1000, 5, 5, 32767};
    const std::int16_t* data = reinterpret_cast<const std::int16_t*>(sample.data);
    // libxmp fills what follows the loop end with loop data of its own; the frames up to the
    // loop end must come through the deltas intact.
    for (int i = 0; i < 6; ++i) {
        // The step from 32767 to -32768 is -65535, stored in 16 bits as 1; adding 1 back with the
        // same wrap restores -32768.
        EXPECT_EQ(data[i], expected[i]) << "frame " << i;
    }

    xmp_release_module(context);
    xmp_free_context(context);
}

TEST(XmWriter, SameRecordsGiveSameBytes) {
    // Each side builds its own module, so bytes taken from addresses or uninitialised memory could
    // differ here.
    EXPECT_EQ(SerializeXm(TwoInstrumentModule()), SerializeXm(TwoInstrumentModule()));
}

TEST(XmWriter, RejectsRecordsOutsideTheFormat) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*spoil)(XmModule&);
    };
    // Most numeric cases sit just past a limit: with two patterns order 2 is the first bad one,
    // and with three orders restart 3 is. The 34 channels are even, so the parity rule cannot be
    // what rejects them.
    const Case cases[] = {
        {"odd channels", [](XmModule& m) { m.channels = 3; }},
        {"too many channels", [](XmModule& m) { m.channels = 34; }},
        {"no orders", [](XmModule& m) { m.orders.clear(); }},
        {"order past patterns", [](XmModule& m) { m.orders.push_back(2); }},
        {"restart past orders", [](XmModule& m) { m.restartPosition = 3; }},
        {"short cells", [](XmModule& m) { m.patterns[0].cells.pop_back(); }},
        {"too many rows", [](XmModule& m) { m.patterns[0] = MakeXmPattern(257, 4); }},
        {"speed 0", [](XmModule& m) { m.speed = 0; }},
        {"tempo 31", [](XmModule& m) { m.bpm = 31; }},
        {"13 envelope points",
         [](XmModule& m) {
             m.instruments[0].volumeEnvelope.resize(13, {0, 0});
         }},
        {"17 samples", [](XmModule& m) { m.instruments[0].samples.resize(17); }},
    };
    const std::string path =
        (std::filesystem::temp_directory_path() / ("xm_reject_" + std::to_string(getpid()) + ".xm"))
            .string();
    for (const Case& c : cases) {
        // A fresh module for each case keeps one spoiled field from hiding the next.
        XmModule module = TwoInstrumentModule();
        c.spoil(module);
        std::string error;
        EXPECT_FALSE(CheckXmModule(module, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Emptied so that the message checked next can only come from the write.
        error.clear();
        EXPECT_FALSE(WriteXmFile(module, path, &error)) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        // What cannot be written still serialises to something libxmp can read or refuse
        // without harm.
        const std::vector<std::uint8_t> bytes = SerializeXm(module);
        xmp_context context = xmp_create_context();
        if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) ==
            0) {
            // Only a successful load leaves a module to release; the context is freed either way.
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }
}

TEST(XmWriter, WritesTheFileWholeAndReportsUnwritablePaths) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("xm_write_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "song.xm").string();
    {
        std::FILE* old = std::fopen(path.c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("an older and much longer file that must be replaced whole", old);
        // Closing flushes the old text to disk before the writer replaces it.
        std::fclose(old);
    }
    std::string error;
    ASSERT_TRUE(WriteXmFile(TwoInstrumentModule(), path, &error)) << error;
    // An exact size match rules out both appended output and a truncated file.
    EXPECT_EQ(std::filesystem::file_size(path), SerializeXm(TwoInstrumentModule()).size());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The parent folder is never created, so the write has nowhere to put its output.
    const std::string missing = (dir / "no such dir" / "song.xm").string();
    EXPECT_FALSE(WriteXmFile(TwoInstrumentModule(), missing, &error));
    EXPECT_NE(error.find("no such dir"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}
