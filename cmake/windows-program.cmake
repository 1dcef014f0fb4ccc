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

# The math agreement test's checker (tests/libm), which wine.libm_agrees runs under Wine: the
# seam's results on Windows against Linux's for the arguments the show passes.
add_executable(linebeat-libm-check ${PROJECT_SOURCE_DIR}/tests/libm/libm_check.cpp)
target_link_libraries(linebeat-libm-check PRIVATE linebeat_libm)
set_target_properties(linebeat-libm-check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
