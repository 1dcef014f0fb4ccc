// The seam's functions on the C library's math, for linebeat-capture-glibc: the frames and notes
// the show made before the seam, which the seam's must equal. Linked as an object, these
// definitions stand in for libm.cpp's.
#include <cmath>

#include "libm/libm.h"

double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Log10(double x) {
    return std::log10(x);
}
void SinCos(double x, double* sine, double* cosine) {
    *sine = std::sin(x);
    *cosine = std::cos(x);
}
