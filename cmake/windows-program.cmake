# The Windows program, linebeat.exe: the show's code (shell, display, music and the core) on the
# real Win32, DirectDraw and winmm, and the audio library and the clock on winmm; sound files
# through libsndfile and its codecs cross-built for it (cmake/windows-sndfile.cmake), --react on an
# aubio compiled from its source (cmake/aubio-source.cmake). Included by the top-level build file
# when cross-building with mingw-w64.
include(${CMAKE_CURRENT_LIST_DIR}/windows-sndfile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/aubio-source.cmake)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/audio)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)
add_subdirectory(${PROJECT_SOURCE_DIR}/apps)
