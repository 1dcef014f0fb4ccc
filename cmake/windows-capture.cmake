# The Windows capture tool, linebeat-capture.exe: the show's code (shell, display, music and the
# core) on the virtual backend, as on Linux, and the capture's writers over a Windows layer of
# their own (src/output, apps/capture). The show and the virtual backend are compiled against our
# own declarations of the platform (LINEBEAT_OWN_PLATFORM), since the backend defines those
# calls itself; only the writers' Windows files include the real headers. Sound files through the
# libraries cross-built for the Windows programs (cmake/windows-sndfile.cmake), --react on an
# aubio compiled from its source (cmake/aubio-source.cmake). Included by the top-level build file
# when cross-building with mingw-w64 and LINEBEAT_WINDOWS_CAPTURE.
add_compile_definitions(LINEBEAT_OWN_PLATFORM)
include(${CMAKE_CURRENT_LIST_DIR}/windows-sndfile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/aubio-source.cmake)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/audio)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/output)
add_subdirectory(${PROJECT_SOURCE_DIR}/apps)
# The Wine tests' stand-in for ffmpeg.exe (tests/wine), which the capture's video runs.
add_executable(linebeat-test-ffmpeg ${PROJECT_SOURCE_DIR}/tests/wine/test_ffmpeg.cpp)
set_target_properties(linebeat-test-ffmpeg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
