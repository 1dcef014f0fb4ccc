// The files of the math agreement test: a record of the arguments the show passed to the seam's
// functions (one byte for the function, the argument's eight bytes), and a table that adds to each
// the seam's result on Linux (its eight bytes). Both machines are little-endian x86_64.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libm/libm.h"

enum MathFunction : std::uint8_t { kMathSin, kMathCos, kMathLog10, kMathFunctionCount };

inline const char* MathFunctionName(MathFunction function) {
    static const char* const kNames[kMathFunctionCount] = {"sin", "cos", "log10"};
    return kNames[function];
}

// The seam's result, which every platform must give alike.
inline double SeamResult(MathFunction function, double x) {
    switch (function) {
        case kMathSin:
            return Sin(x);
        case kMathCos:
            return Cos(x);
        default:
            return Log10(x);
    }
}

// What the C library's names give: glibc's functions on Linux, which the show used before the
// seam; musl's on Windows (windows_c_names.c).
inline double LibraryResult(MathFunction function, double x) {
    switch (function) {
        case kMathSin:
            return std::sin(x);
        case kMathCos:
            return std::cos(x);
        default:
            return std::log10(x);
    }
}

struct MathEntry {
    MathFunction function;
    double x;
    double result;  // the table's; 0 in a record
};

inline std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Writes one entry: with a result for the table, without for a record.
inline void WriteMathEntry(std::FILE* file, MathFunction function, double x, const double* result) {
    std::fputc(function, file);
    std::fwrite(&x, sizeof x, 1, file);
    if (result != nullptr) {
        std::fwrite(result, sizeof *result, 1, file);
    }
}

// Every entry of a record (withResults false) or a table, or false when the file cannot be read
// or ends inside an entry or names no function of ours.
inline bool ReadMathEntries(const char* path, bool withResults, std::vector<MathEntry>* entries) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    bool whole = true;
    for (int function; (function = std::fgetc(file)) != EOF;) {
        MathEntry entry{static_cast<MathFunction>(function), 0.0, 0.0};
        if (function >= kMathFunctionCount || std::fread(&entry.x, sizeof entry.x, 1, file) != 1 ||
            (withResults && std::fread(&entry.result, sizeof entry.result, 1, file) != 1)) {
            whole = false;
            break;
        }
        entries->push_back(entry);
    }
    std::fclose(file);
    return whole;
}
