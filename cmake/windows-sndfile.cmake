# libsndfile and its codecs for the Windows program: the target linebeat_windows_sndfile, the
# static libraries that scripts/build-windows-sndfile cross-builds from Debian's sources into
# LINEBEAT_SNDFILE_PREFIX, in the order the linker needs them (each before what it calls).
set(LINEBEAT_SNDFILE_PREFIX "" CACHE PATH
    "libsndfile, its codecs and libsamplerate for Windows (scripts/build-windows-sndfile)")
if(NOT EXISTS ${LINEBEAT_SNDFILE_PREFIX}/lib/libsndfile.a)
  message(FATAL_ERROR "No libsndfile for Windows at LINEBEAT_SNDFILE_PREFIX "
          "('${LINEBEAT_SNDFILE_PREFIX}'): scripts/build-windows-sndfile BUILD makes it")
endif()
add_library(linebeat_windows_sndfile INTERFACE)
target_include_directories(linebeat_windows_sndfile SYSTEM INTERFACE
                           ${LINEBEAT_SNDFILE_PREFIX}/include)
target_compile_definitions(linebeat_windows_sndfile INTERFACE FLAC__NO_DLL)
foreach(library sndfile FLAC vorbisenc vorbis opus ogg mpg123 mp3lame samplerate)
  target_link_libraries(linebeat_windows_sndfile INTERFACE
                        ${LINEBEAT_SNDFILE_PREFIX}/lib/lib${library}.a)
endforeach()
# mpg123 reads paths through the shell's path functions; FLAC is built with its stack protector
# and fortified string functions, from mingw-w64's libssp.
target_link_libraries(linebeat_windows_sndfile INTERFACE shlwapi ssp)

# The capture tool's PNG and checksum libraries, built by the same script: libpng, zlib and
# libdeflate, in the order the linker needs them.
add_library(linebeat_windows_images INTERFACE)
target_include_directories(linebeat_windows_images SYSTEM INTERFACE
                           ${LINEBEAT_SNDFILE_PREFIX}/include)
foreach(library png16 z deflate)
  target_link_libraries(linebeat_windows_images INTERFACE
                        ${LINEBEAT_SNDFILE_PREFIX}/lib/lib${library}.a)
endforeach()
