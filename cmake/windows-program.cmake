# The Windows program, linebeat.exe: the show's code (shell, display, music and the core) on the
# real Win32, DirectDraw and winmm, and the audio library on waveOut; nothing else is built for
# Windows. Included by the top-level build file when cross-building with mingw-w64.
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)

add_executable(linebeat WIN32 ${PROJECT_SOURCE_DIR}/apps/linebeat_windows.cpp)
target_link_libraries(linebeat PRIVATE linebeat_show linebeat_winmm linebeat_core
                      user32 gdi32 ddraw winmm)
# WinMain is the entry: mingw's start-up code calls it, and that code comes last on the link line,
# after the library that holds it.
target_link_options(linebeat PRIVATE -Wl,--undefined=WinMain)
