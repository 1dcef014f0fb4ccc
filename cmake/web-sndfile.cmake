# libsndfile and its codecs for the web page: the target linebeat_web_sndfile, the static
# libraries that scripts/build-web-sndfile builds for WebAssembly from Debian's sources into
# LINEBEAT_SNDFILE_PREFIX, in the order the linker needs them (each before what it calls). The page
# only reads: LAME and libvorbisenc are not linked, and the page's read_only_codecs.c stands in
# for the encoder entry points libsndfile calls.
set(LINEBEAT_SNDFILE_PREFIX "" CACHE PATH
    "libsndfile, its codecs and libsamplerate for the web page (scripts/build-web-sndfile)")
if(NOT EXISTS ${LINEBEAT_SNDFILE_PREFIX}/lib/libsndfile.a)
  message(FATAL_ERROR "No libsndfile for the web page at LINEBEAT_SNDFILE_PREFIX "
          "('${LINEBEAT_SNDFILE_PREFIX}'): scripts/build-web-sndfile BUILD makes it")
endif()
add_library(linebeat_web_sndfile INTERFACE)
target_include_directories(linebeat_web_sndfile SYSTEM INTERFACE ${LINEBEAT_SNDFILE_PREFIX}/include)
foreach(library sndfile FLAC vorbis opus ogg mpg123 samplerate)
  target_link_libraries(linebeat_web_sndfile INTERFACE
                        ${LINEBEAT_SNDFILE_PREFIX}/lib/lib${library}.a)
endforeach()
