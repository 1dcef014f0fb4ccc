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

# The backend contract's cases (tests/contract) on this platform, run under Wine as the test
# wine.contract: linebeat-contract-tests.exe beside linebeat.exe. GoogleTest is built for it from
# Debian's source of it (googletest, which libgtest-dev brings); without that source it is left out.
set(LINEBEAT_GOOGLETEST_SOURCE /usr/src/googletest)
if(EXISTS ${LINEBEAT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LINEBEAT_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  set(contract ${PROJECT_SOURCE_DIR}/tests/contract)
  add_executable(linebeat-contract-tests ${contract}/audio_contract_test.cpp
                 ${contract}/display_contract_test.cpp ${contract}/contract_window.cpp
                 ${contract}/winmm_contract_backend.cpp ${PROJECT_SOURCE_DIR}/tools/track/xm_writer.cpp)
  target_include_directories(linebeat-contract-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/tests/audio ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(linebeat-contract-tests PRIVATE linebeat_winmm linebeat_realtime_audio
                        linebeat_core gtest gtest_main user32 gdi32 ddraw winmm)
  set_target_properties(linebeat-contract-tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
