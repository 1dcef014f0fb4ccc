/* The C library's names of the transcendental functions, for the Windows program: libxmp, aubio
   and the codecs are linked into it statically and call sin, pow, logf and the rest by these
   names, which here reach musl's functions of linebeat_libm instead of msvcrt's, so that their
   sound and their notes are those of Linux. */

double linebeat_musl_acos(double x);
double linebeat_musl_atan(double x);
double linebeat_musl_atan2(double y, double x);
double linebeat_musl_cos(double x);
double linebeat_musl_exp(double x);
double linebeat_musl_exp2(double x);
double linebeat_musl_log(double x);
double linebeat_musl_log10(double x);
double linebeat_musl_pow(double x, double y);
double linebeat_musl_sin(double x);
void linebeat_musl_sincos(double x, double* sine, double* cosine);
float linebeat_musl_atan2f(float y, float x);
float linebeat_musl_atanf(float x);
float linebeat_musl_cosf(float x);
float linebeat_musl_expf(float x);
float linebeat_musl_log10f(float x);
float linebeat_musl_logf(float x);
float linebeat_musl_powf(float x, float y);
float linebeat_musl_sinf(float x);
void linebeat_musl_sincosf(float x, float* sine, float* cosine);

double acos(double x) { return linebeat_musl_acos(x); }
double atan(double x) { return linebeat_musl_atan(x); }
double atan2(double y, double x) { return linebeat_musl_atan2(y, x); }
double cos(double x) { return linebeat_musl_cos(x); }
double exp(double x) { return linebeat_musl_exp(x); }
double exp2(double x) { return linebeat_musl_exp2(x); }
double log(double x) { return linebeat_musl_log(x); }
double log10(double x) { return linebeat_musl_log10(x); }
double pow(double x, double y) { return linebeat_musl_pow(x, y); }
double sin(double x) { return linebeat_musl_sin(x); }
void sincos(double x, double* sine, double* cosine) { linebeat_musl_sincos(x, sine, cosine); }
float atan2f(float y, float x) { return linebeat_musl_atan2f(y, x); }
float atanf(float x) { return linebeat_musl_atanf(x); }
float cosf(float x) { return linebeat_musl_cosf(x); }
float expf(float x) { return linebeat_musl_expf(x); }
float log10f(float x) { return linebeat_musl_log10f(x); }
float logf(float x) { return linebeat_musl_logf(x); }
float powf(float x, float y) { return linebeat_musl_powf(x, y); }
float sinf(float x) { return linebeat_musl_sinf(x); }
void sincosf(float x, float* sine, float* cosine) { linebeat_musl_sincosf(x, sine, cosine); }
