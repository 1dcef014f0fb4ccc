# aubio for the web page and the Windows program: the target linebeat_aubio, a static library of
# aubio's analysis code compiled with the build's compiler (emcc, mingw-w64) from the upstream
# source of Debian's aubio source package (fetched once by scripts/fetch-debian-source into
# LINEBEAT_AUBIO_SOURCE). aubio's own build (waf) suits neither cross-compiler, so its C files are
# compiled here directly: everything but its file readers and writers
# (src/io) and the FFT and DCT back ends of other libraries, so that its built-in FFT (Ooura's)
# serves. The linker keeps only what the sound analysis calls.
if(NOT LINEBEAT_AUBIO_SOURCE)
  set(LINEBEAT_AUBIO_SOURCE $ENV{LINEBEAT_AUBIO_SOURCE})
endif()
if(NOT LINEBEAT_AUBIO_SOURCE)
  set(LINEBEAT_AUBIO_SOURCE ${CMAKE_BINARY_DIR}/aubio-source)
endif()
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-debian-source --orig-only aubio
          ${LINEBEAT_AUBIO_SOURCE}
  OUTPUT_VARIABLE linebeat_aubio_dir OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE linebeat_aubio_result)
if(NOT linebeat_aubio_result EQUAL 0 OR NOT EXISTS ${linebeat_aubio_dir}/src/aubio.h)
  message(FATAL_ERROR "aubio's source could not be fetched into ${LINEBEAT_AUBIO_SOURCE}")
endif()
file(STRINGS ${LINEBEAT_AUBIO_SOURCE}/VERSION linebeat_aubio_version LIMIT_COUNT 1)
message(STATUS "aubio: ${linebeat_aubio_version} (Debian source), built-in FFT")

file(GLOB_RECURSE linebeat_aubio_sources ${linebeat_aubio_dir}/src/*.c)
list(FILTER linebeat_aubio_sources EXCLUDE REGEX "/src/io/|/windll\\.c$|/dct_(accelerate|fftw|ipp)\\.c$")
add_library(linebeat_aubio STATIC ${linebeat_aubio_sources})
# What aubio's configuration would find on any C99 system; no optional library.
target_compile_definitions(linebeat_aubio PRIVATE
  HAVE_STDLIB_H=1 HAVE_STDIO_H=1 HAVE_MATH_H=1 HAVE_STRING_H=1 HAVE_ERRNO_H=1 HAVE_LIMITS_H=1
  HAVE_STDARG_H=1 HAVE_C99_VARARGS_MACROS=1 HAVE_MEMCPY_HACKS=1)
target_compile_options(linebeat_aubio PRIVATE -w)  # its own code, not ours to warn about
# Included as <aubio/aubio.h>, as Debian installs it.
set(linebeat_aubio_include ${CMAKE_BINARY_DIR}/aubio-include)
file(MAKE_DIRECTORY ${linebeat_aubio_include})
file(CREATE_LINK ${linebeat_aubio_dir}/src ${linebeat_aubio_include}/aubio SYMBOLIC)
target_include_directories(linebeat_aubio SYSTEM PUBLIC ${linebeat_aubio_include})
target_include_directories(linebeat_aubio PRIVATE ${linebeat_aubio_dir}/src)
