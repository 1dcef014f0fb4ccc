// The show's transcendental math: musl's libm compiled into the program (src/libm), one
// implementation on Linux, Windows and the web page, so that a frame or a note computed from the
// same arguments has the same bits everywhere. The effects and the sound analysis call these, never
// the C library's sin, cos or log10 (sqrt, fabs and the rounding functions are exact everywhere).
#pragma once

// Defined in libm.cpp, out of line: a test build links a recording stand-in of its own instead
// (tests/libm).
double Sin(double x);
double Cos(double x);
double Log10(double x);
// Sin(x) and Cos(x) from one call, the angle reduced once for both: musl's sincos, whose reduction
// and kernels are its sin's and cos's, so the values are theirs bit for bit.
void SinCos(double x, double* sine, double* cosine);

// musl's functions themselves, under the names musl_names.h gives them.
extern "C" {
double linebeat_musl_sin(double x);
double linebeat_musl_cos(double x);
double linebeat_musl_log10(double x);
void linebeat_musl_sincos(double x, double* sine, double* cosine);
}
