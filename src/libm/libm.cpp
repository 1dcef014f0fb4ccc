// The seam's functions: each calls musl's. This file holds nothing else, so that a program linking
// a stand-in of its own for them takes nothing from it.
#include "libm/libm.h"

double Sin(double x) {
    return linebeat_musl_sin(x);
}
double Cos(double x) {
    return linebeat_musl_cos(x);
}
double Log10(double x) {
    return linebeat_musl_log10(x);
}
void SinCos(double x, double* sine, double* cosine) {
    linebeat_musl_sincos(x, sine, cosine);
}
