// linebeat-libm-check: the math agreement test's checker, built for Linux and for Windows.
//
//     linebeat-libm-check --table RECORD TABLE   (Linux) writes each argument the show passed with
//         the seam's result as TABLE, and says how many of them glibc's math gives otherwise
//     linebeat-libm-check TABLE                  (both) the seam gives every result of TABLE
//
// Prints how many arguments of each function it checked and the first results that differ; exit
// status 0 when the seam gives the table's results (with --table: when TABLE is written), 1 when
// it does not, 2 for a file it cannot read or write.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "libm_table.h"

namespace {

// Counts and reports the entries for which what (the seam's function, or the C library's name)
// does not give expected's result; true when there is none.
template <typename Expected>
bool CheckEntries(const std::vector<MathEntry>& entries, const char* against, Expected expected,
                  double (*result)(MathFunction, double) = SeamResult,
                  const char* what = "the seam") {
    int checked[kMathFunctionCount] = {};
    int differing = 0;
    for (const MathEntry& entry : entries) {
        ++checked[entry.function];
        const double want = expected(entry);
        const double got = result(entry.function, entry.x);
        if (Bits(got) != Bits(want)) {
            if (++differing <= 10) {
                std::printf("%s(%a): %s gives %a, %s %a\n", MathFunctionName(entry.function),
                            entry.x, what, got, against, want);
            }
        }
    }
    for (int function = 0; function < kMathFunctionCount; ++function) {
        std::printf("%s: %d arguments\n", MathFunctionName(static_cast<MathFunction>(function)),
                    checked[function]);
    }
    std::printf("%d of %zu results differ from %s\n", differing, entries.size(), against);
    return differing == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool write = argc == 4 && std::strcmp(argv[1], "--table") == 0;
    if (!write && argc != 2) {
        std::fprintf(stderr, "usage: linebeat-libm-check [--table RECORD] TABLE\n");
        return 2;
    }
    std::vector<MathEntry> entries;
    if (!ReadMathEntries(argv[write ? 2 : 1], !write, &entries)) {
        std::fprintf(stderr, "linebeat-libm-check: %s cannot be read whole\n", argv[write ? 2 : 1]);
        return 2;
    }
    if (!write) {
        auto table = [](const MathEntry& e) { return e.result; };
        bool agree = CheckEntries(entries, "the table", table);
#ifdef _WIN32
        // In the Windows programs the C library's names are musl's functions too
        // (windows_c_names.c), for the libraries linked into them.
        agree = CheckEntries(entries, "the table", table, LibraryResult, "the C library's name") &&
                agree;
#endif
        return agree ? 0 : 1;
    }
    // The record holds each run's arguments: one entry each, in a fixed order.
    auto key = [](const MathEntry& e) { return std::make_tuple(e.function, Bits(e.x)); };
    std::sort(entries.begin(), entries.end(),
              [&](const MathEntry& a, const MathEntry& b) { return key(a) < key(b); });
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [&](const MathEntry& a, const MathEntry& b) { return key(a) == key(b); }),
        entries.end());
    // Only said: musl's sin and cos are within an ulp, not always rounded correctly as glibc's
    // are, and frames that both draw alike do not tell them apart (libm.same_frames_as_glibc).
    CheckEntries(entries, "glibc",
                 [](const MathEntry& e) { return LibraryResult(e.function, e.x); });
    std::FILE* table = std::fopen(argv[3], "wb");
    if (table == nullptr) {
        std::fprintf(stderr, "linebeat-libm-check: cannot write %s\n", argv[3]);
        return 2;
    }
    for (const MathEntry& entry : entries) {
        const double result = SeamResult(entry.function, entry.x);
        WriteMathEntry(table, entry.function, entry.x, &result);
    }
    if (std::fclose(table) != 0) {
        std::fprintf(stderr, "linebeat-libm-check: %s not written whole\n", argv[3]);
        return 2;
    }
    return 0;
}
