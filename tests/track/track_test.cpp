// The default track as linebeat-track writes it: same bytes on every run, loads in libxmp and
// openmpt123, brings the effect instruments in as planned, stays in key and leaves headroom.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "linebeat_version.h"
#include "support/run_program.h"
#include "track/default_track.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEffectInstruments[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13};

// The tool's standard output and standard error together, as a terminal shows them.
ProgramRun RunTrackTool(const std::vector<std::string>& args) {
    return RunProgram(LINEBEAT_TRACK_TOOL, args, "", true);
}

std::vector<char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory of the test's own, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "linebeat-track-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory from " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::recursive_directory_iterator(path_)) {
            entries.push_back(entry.path());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

  private:
    fs::path path_;
};

// The module written once by the tool and loaded by libxmp, shared by the tests that read it.
class TrackFileTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new ScratchDir();
        s_path = s_dir->path() / "vomak.xm";
        s_write = RunTrackTool({s_path.string()});
        s_bytes = ReadBytes(s_path);
        s_context = xmp_create_context();
        s_loaded =
            !s_bytes.empty() && xmp_load_module_from_memory(s_context, s_bytes.data(),
                                                            static_cast<long>(s_bytes.size())) == 0;
        if (s_loaded) {
            xmp_get_module_info(s_context, &s_info);
        }
    }
    static void TearDownTestSuite() {
        if (s_loaded) {
            xmp_release_module(s_context);
        }
        xmp_free_context(s_context);
        delete s_dir;
    }
    void SetUp() override {
        ASSERT_EQ(s_write.status, 0) << s_write.out;
        ASSERT_TRUE(s_loaded) << "libxmp could not load " << s_path;
    }

    static const xmp_module& Module() { return *s_info.mod; }

    // Every note start in the order list: (instrument, note as libxmp numbers it, volume
    // column, global row). Key-offs and empty cells are not notes.
    struct NoteStart {
        int instrument;
        int note;
        int volume;  // 0 when the cell sets none
        int order;
        int row;  // counted from the start of the module
    };
    static std::vector<NoteStart> NoteStarts() {
        const xmp_module& mod = Module();
        std::vector<NoteStart> notes;
        int firstRow = 0;
        for (int order = 0; order < mod.len; ++order) {
            const xmp_pattern* pattern = mod.xxp[mod.xxo[order]];
            for (int row = 0; row < pattern->rows; ++row) {
                for (int channel = 0; channel < mod.chn; ++channel) {
                    const xmp_event& e = mod.xxt[pattern->index[channel]]->event[row];
                    if (e.note > 0 && e.note <= XMP_MAX_KEYS && e.ins > 0) {
                        notes.push_back({e.ins, e.note, e.vol, order, firstRow + row});
                    }
                }
            }
            firstRow += pattern->rows;
        }
        return notes;
    }
    // The effect instruments that play at least one note in the given order.
    static std::set<int> EffectInstrumentsIn(int order) {
        std::set<int> played;
        for (const NoteStart& n : NoteStarts()) {
            if (n.order == order &&
                std::find(std::begin(kEffectInstruments), std::end(kEffectInstruments),
                          n.instrument) != std::end(kEffectInstruments)) {
                played.insert(n.instrument);
            }
        }
        return played;
    }

    static ScratchDir* s_dir;
    static fs::path s_path;
    static ProgramRun s_write;
    static std::vector<char> s_bytes;
    static xmp_context s_context;
    static bool s_loaded;
    static xmp_module_info s_info;
};

ScratchDir* TrackFileTest::s_dir = nullptr;
fs::path TrackFileTest::s_path;
ProgramRun TrackFileTest::s_write;
std::vector<char> TrackFileTest::s_bytes;
xmp_context TrackFileTest::s_context = nullptr;
bool TrackFileTest::s_loaded = false;
xmp_module_info TrackFileTest::s_info;

TEST_F(TrackFileTest, WritesTheSameBytesOnEveryRun) {
    ScratchDir dir;
    const fs::path again = dir.path() / "again.xm";
    ASSERT_EQ(RunTrackTool({again.string()}).status, 0);
    EXPECT_TRUE(ReadBytes(again) == s_bytes);
    // Writing over an existing file replaces it whole.
    std::ofstream(again) << "an older, shorter file";
    ASSERT_EQ(RunTrackTool({again.string()}).status, 0);
    EXPECT_TRUE(ReadBytes(again) == s_bytes);
}

TEST_F(TrackFileTest, WritesVomakXmInTheWorkingDirectoryByDefault) {
    ScratchDir dir;
    ASSERT_EQ(RunProgram(LINEBEAT_TRACK_TOOL, {}, dir.path().string()).status, 0);
    EXPECT_TRUE(ReadBytes(dir.path() / "vomak.xm") == s_bytes);
}

TEST_F(TrackFileTest, HasThirteenPlayableInstruments) {
    const xmp_module& mod = Module();
    ASSERT_GE(mod.ins, 13);
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& instrument = mod.xxi[i];
        ASSERT_EQ(instrument.nsm, 1) << "instrument " << i + 1;
        const xmp_sample& sample = mod.xxs[instrument.sub[0].sid];
        EXPECT_GT(sample.len, 1000) << "instrument " << i + 1;
        EXPECT_TRUE(sample.flg & XMP_SAMPLE_16BIT) << "instrument " << i + 1;
        EXPECT_GT(instrument.sub[0].vol, 0) << "instrument " << i + 1;
    }
}

// Sustained sounds loop with no jump at the seam; one-shots die away to silence, so neither
// clicks. A seam is no steeper than the steepest step inside the loop.
TEST_F(TrackFileTest, LoopsJoinSmoothlyAndOneShotsEndInSilence) {
    const xmp_module& mod = Module();
    int looped = 0;
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_sample& sample = mod.xxs[mod.xxi[i].sub[0].sid];
        const auto* data = reinterpret_cast<const std::int16_t*>(sample.data);
        if (sample.flg & XMP_SAMPLE_LOOP) {
            ++looped;
            ASSERT_LT(sample.lps, sample.lpe);
            int steepest = 0;
            for (int k = sample.lps + 1; k < sample.lpe; ++k) {
                steepest = std::max(steepest, std::abs(data[k] - data[k - 1]));
            }
            EXPECT_LE(std::abs(data[sample.lps] - data[sample.lpe - 1]), steepest)
                << "instrument " << i + 1;
        } else {
            EXPECT_LE(std::abs(data[sample.len - 1]), 64) << "instrument " << i + 1;
        }
    }
    EXPECT_EQ(looped, 2);  // the pad and the lead
}

// A full render at the show's rate: two to three minutes, an end without a loop back, and a
// peak that leaves at least 1 dB of headroom.
TEST_F(TrackFileTest, RendersTwoToThreeMinutesOnceWithHeadroom) {
    xmp_context context = xmp_create_context();
    ASSERT_EQ(
        xmp_load_module_from_memory(context, s_bytes.data(), static_cast<long>(s_bytes.size())), 0);
    ASSERT_EQ(xmp_start_player(context, 44100, 0), 0);
    xmp_frame_info info;
    long frames = 0;
    int peak = 0;
    int totalTime = 0;
    const long kCap = 44100L * 240;  // four minutes: a module that never ends fails, not hangs
    while (frames < kCap && xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        totalTime = info.total_time;
        if (info.loop_count > 0) {
            break;
        }
        const auto* pcm = static_cast<const std::int16_t*>(info.buffer);
        for (int k = 0; k < info.buffer_size / 2; ++k) {
            peak = std::max(peak, std::abs(static_cast<int>(pcm[k])));
        }
        frames += info.buffer_size / 4;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);

    const double seconds = static_cast<double>(frames) / 44100;
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 180.0);
    EXPECT_NEAR(totalTime / 1000.0, seconds, 0.5);
    EXPECT_LT(peak, 29205) << "peak " << 20 * std::log10(peak / 32768.0) << " dBFS";  // -1 dBFS
    EXPECT_GT(peak, 8000);  // and it is not near silence either
}

// The plan of the arrangement, checked on what the file plays: each entry section brings in
// exactly one effect instrument not heard before, all of them play in every order of the
// together sections, and the outro only drops instruments.
TEST_F(TrackFileTest, EffectInstrumentsComeInOneByOneThenPlayTogether) {
    const xmp_module& mod = Module();
    const std::vector<TrackSection>& sections = TrackSections();
    int nextOrder = 0;
    for (const TrackSection& section : sections) {
        EXPECT_EQ(section.firstOrder, nextOrder) << section.name;
        nextOrder = section.firstOrder + section.orderCount;
    }
    ASSERT_EQ(nextOrder, mod.len);
    ASSERT_EQ(sections.front().phase, TrackPhase::kEntry);
    ASSERT_EQ(sections.back().phase, TrackPhase::kOutro);

    std::set<int> heard;
    std::set<int> previous;
    for (const TrackSection& section : sections) {
        std::set<int> playedInSection;
        for (int order = section.firstOrder; order < section.firstOrder + section.orderCount;
             ++order) {
            const std::set<int> played = EffectInstrumentsIn(order);
            playedInSection.insert(played.begin(), played.end());
            if (section.phase == TrackPhase::kTogether) {
                EXPECT_EQ(played.size(), std::size(kEffectInstruments))
                    << section.name << ", order " << order;
            }
            if (section.phase == TrackPhase::kOutro) {
                EXPECT_TRUE(
                    std::includes(previous.begin(), previous.end(), played.begin(), played.end()))
                    << "order " << order << " brings in an instrument in the outro";
                EXPECT_LT(played.size(), previous.size()) << "order " << order;
            }
            previous = played;
        }
        if (section.phase == TrackPhase::kEntry) {
            std::vector<int> fresh;
            std::set_difference(playedInSection.begin(), playedInSection.end(), heard.begin(),
                                heard.end(), std::back_inserter(fresh));
            EXPECT_EQ(fresh.size(), 1u) << "section " << section.name;
        }
        heard.insert(playedInSection.begin(), playedInSection.end());
    }
    EXPECT_EQ(heard.size(), std::size(kEffectInstruments));
}

// Spacing that suits each effect's timing (a row is 120 ms, at least eight show steps): star
// rings spawn only more than 8 steps apart, the bloom takes a new accent only after about 57
// steps, and a circle-fractal run takes about 78. The accents that the show reads by volume
// (bloom reach, mirror-star spread) span a wide range.
TEST_F(TrackFileTest, NoteSpacingAndAccentVolumesSuitTheEffects) {
    struct Case {
        int instrument;
        int minRows;
    };
    constexpr Case kCases[] = {{kTrackChords, 2}, {kTrackBell, 8}, {kTrackPad, 16}};
    const std::vector<NoteStart> notes = NoteStarts();
    for (const Case& c : kCases) {
        int last = -1000;
        int closest = 1000;
        for (const NoteStart& n : notes) {
            if (n.instrument == c.instrument && n.row != last) {
                closest = std::min(closest, n.row - last);
                last = n.row;
            }
        }
        EXPECT_GE(closest, c.minRows) << "instrument " << c.instrument;
    }
    for (int instrument : {kTrackBell, kTrackZap}) {
        int quietest = 65;
        int loudest = 0;
        for (const NoteStart& n : notes) {
            if (n.instrument == instrument) {
                ASSERT_GT(n.volume, 0) << "accent without a volume, instrument " << instrument;
                quietest = std::min(quietest, n.volume - 1);  // libxmp stores volume + 1
                loudest = std::max(loudest, n.volume - 1);
            }
        }
        EXPECT_EQ(loudest, 64) << "instrument " << instrument;
        EXPECT_LE(quietest, 24) << "instrument " << instrument;
    }
}

TEST_F(TrackFileTest, EveryNoteIsInAMinor) {
    // Pitch classes of A natural minor, counted from C: C D E F G A B.
    const std::set<int> kScale = {0, 2, 4, 5, 7, 9, 11};
    for (const NoteStart& n : NoteStarts()) {
        EXPECT_TRUE(kScale.count((n.note - 1) % 12))
            << "instrument " << n.instrument << ", note " << n.note << ", row " << n.row;
    }
}

TEST_F(TrackFileTest, OpenmptLoadsItWithoutWarnings) {
    if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "openmpt123 is not installed";
    }
    const ProgramRun run = RunProgram("openmpt123", {"--info", s_path.string()}, "", true);
    ASSERT_EQ(run.status, 0) << run.out;
    std::string lower = run.out;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lower.find("warning"), std::string::npos) << run.out;
    EXPECT_EQ(lower.find("error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Instruments: 13"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Duration...: 02:"), std::string::npos) << run.out;
}

TEST(TrackToolTest, BadArgumentsAndPathsFailWithStatusTwoAndLeaveNothing) {
    ScratchDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "kept";
    const fs::path subdir = dir.path() / "a-directory";
    fs::create_directory(subdir);
    const std::vector<fs::path> before = dir.Entries();

    struct Case {
        std::vector<std::string> args;
        const char* says;  // part of the message
    };
    const Case kCases[] = {
        {{(dir.path() / "missing" / "out.xm").string()}, "missing/out.xm"},
        {{subdir.string()}, "a-directory"},
        {{(file / "out.xm").string()}, "plain-file/out.xm"},
        {{""}, "empty"},
        {{"--bogus"}, "--bogus"},
        {{(dir.path() / "one.xm").string(), (dir.path() / "two.xm").string()}, "more than one"},
    };
    for (const Case& c : kCases) {
        const ProgramRun run = RunTrackTool(c.args);
        EXPECT_EQ(run.status, 2) << c.says << ": " << run.out;
        EXPECT_EQ(run.out.rfind("linebeat-track: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(dir.Entries(), before) << c.says;
    }
    EXPECT_TRUE(ReadBytes(file) == std::vector<char>({'k', 'e', 'p', 't'}));
}

TEST(TrackToolTest, HelpIsTheManual) {
    const ProgramRun run = RunTrackTool({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* part :
         {"usage: linebeat-track [FILE]", "vomak.xm", "exit status", "example"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

TEST(TrackToolTest, VersionIsTheProjectsOne) {
    const ProgramRun run = RunTrackTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("linebeat-track ") + kLinebeatVersion + "\n");
}

}  // namespace
