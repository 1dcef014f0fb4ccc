// The seam's functions for linebeat-capture-recording: each computes as libm.cpp does and also
// notes its argument, and at the program's end the distinct arguments are appended to the file
// LINEBEAT_LIBM_RECORD names, as one byte for the function (libm_table.h) and the argument's eight
// bytes. A show passes some 17 million distinct arguments to sin and as many to cos: of those a
// fixed sixty-fourth is kept (chosen by the argument's bits, the same in every run), and every
// argument of log10. Linked as an object, these definitions stand in for libm.cpp's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "libm/libm.h"
#include "libm_table.h"

namespace {

struct Recorder {
    std::mutex lock;  // the frame workers and the decoder thread call too
    std::unordered_set<double> arguments[kMathFunctionCount];

    void Note(MathFunction function, double x) {
        if (function != kMathLog10 && (Bits(x) * 0x9E3779B97F4A7C15u) >> 58 != 0) {
            return;
        }
        const std::lock_guard<std::mutex> held(lock);
        arguments[function].insert(x);
    }

    ~Recorder() {
        const char* path = std::getenv("LINEBEAT_LIBM_RECORD");
        if (path == nullptr) {
            return;
        }
        std::FILE* file = std::fopen(path, "ab");
        if (file == nullptr) {
            std::fprintf(stderr, "recording_libm: cannot append to %s\n", path);
            std::_Exit(3);
        }
        for (int function = 0; function < kMathFunctionCount; ++function) {
            for (const double x : arguments[function]) {
                WriteMathEntry(file, static_cast<MathFunction>(function), x, nullptr);
            }
        }
        if (std::fclose(file) != 0) {
            std::fprintf(stderr, "recording_libm: %s not written whole\n", path);
            std::_Exit(3);
        }
    }
};

Recorder g_recorder;

}  // namespace

double Sin(double x) {
    g_recorder.Note(kMathSin, x);
    return linebeat_musl_sin(x);
}

double Cos(double x) {
    g_recorder.Note(kMathCos, x);
    return linebeat_musl_cos(x);
}

double Log10(double x) {
    g_recorder.Note(kMathLog10, x);
    return linebeat_musl_log10(x);
}

void SinCos(double x, double* sine, double* cosine) {
    g_recorder.Note(kMathSin, x);
    g_recorder.Note(kMathCos, x);
    linebeat_musl_sincos(x, sine, cosine);
}
