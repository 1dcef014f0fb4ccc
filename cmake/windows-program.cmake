# The Windows program, linebeat.exe: the show's code (shell, display, music and the core) on the
# real Win32, DirectDraw and winmm, and the audio library and the clock on winmm; nothing else is
# built for Windows. Included by the top-level build file when cross-building with mingw-w64.
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)

# The program: its main (apps/linebeat_windows.cpp, which takes the music file from the command
# line and calls WinMain in src/shell) on the winmm backend's and the audio layer's objects (object
# libraries: linked directly, their objects go in) and the show's and the core's libraries.
add_executable(linebeat WIN32 ${PROJECT_SOURCE_DIR}/apps/linebeat_windows.cpp)
target_link_libraries(linebeat PRIVATE linebeat_winmm linebeat_realtime_audio linebeat_show
                      linebeat_core user32 gdi32 ddraw winmm)
