// Forced into every musl source of linebeat_libm: each function and table it defines gets the
// prefix linebeat_musl_, so that the copy compiled into the program never meets the C library's
// own math of the same names (glibc's, msvcrt's or emscripten's) at link time.
#pragma once

#define acos linebeat_musl_acos
#define atan linebeat_musl_atan
#define atan2 linebeat_musl_atan2
#define atan2f linebeat_musl_atan2f
#define atanf linebeat_musl_atanf
#define cos linebeat_musl_cos
#define cosf linebeat_musl_cosf
#define exp linebeat_musl_exp
#define exp2 linebeat_musl_exp2
#define expf linebeat_musl_expf
#define fabs linebeat_musl_fabs
#define fabsf linebeat_musl_fabsf
#define floor linebeat_musl_floor
#define log linebeat_musl_log
#define log10 linebeat_musl_log10
#define log10f linebeat_musl_log10f
#define logf linebeat_musl_logf
#define pow linebeat_musl_pow
#define powf linebeat_musl_powf
#define scalbn linebeat_musl_scalbn
#define sin linebeat_musl_sin
#define sincos linebeat_musl_sincos
#define sincosf linebeat_musl_sincosf
#define sinf linebeat_musl_sinf
#define sqrt linebeat_musl_sqrt

#define __cos linebeat_musl___cos
#define __cosdf linebeat_musl___cosdf
#define __exp2f_data linebeat_musl___exp2f_data
#define __exp_data linebeat_musl___exp_data
#define __log_data linebeat_musl___log_data
#define __logf_data linebeat_musl___logf_data
#define __math_divzero linebeat_musl___math_divzero
#define __math_divzerof linebeat_musl___math_divzerof
#define __math_invalid linebeat_musl___math_invalid
#define __math_invalidf linebeat_musl___math_invalidf
#define __math_oflow linebeat_musl___math_oflow
#define __math_oflowf linebeat_musl___math_oflowf
#define __math_uflow linebeat_musl___math_uflow
#define __math_uflowf linebeat_musl___math_uflowf
#define __math_xflow linebeat_musl___math_xflow
#define __math_xflowf linebeat_musl___math_xflowf
#define __pow_log_data linebeat_musl___pow_log_data
#define __powf_log2_data linebeat_musl___powf_log2_data
#define __rem_pio2 linebeat_musl___rem_pio2
#define __rem_pio2_large linebeat_musl___rem_pio2_large
#define __rem_pio2f linebeat_musl___rem_pio2f
#define __sin linebeat_musl___sin
#define __sindf linebeat_musl___sindf
#define __rsqrt_tab linebeat_musl___rsqrt_tab
