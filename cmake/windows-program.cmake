# The Windows program, linebeat.exe: the show's code (shell, display, music and the core) on the
# real Win32, DirectDraw and winmm, and the audio library and the clock on winmm; nothing else is
# built for Windows. Included by the top-level build file when cross-building with mingw-w64.
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)

# The program has no source of its own: it is the winmm backend's and the audio layer's objects
# (object libraries: linked directly, their objects go in) on the show's and the core's
# libraries. WinMain (src/shell) is the entry, which mingw's start-up code calls; that code comes
# last on the link line, after the library that holds it.
add_executable(linebeat WIN32)
target_link_libraries(linebeat PRIVATE linebeat_winmm linebeat_realtime_audio linebeat_show
                      linebeat_core user32 gdi32 ddraw winmm)
target_link_options(linebeat PRIVATE -Wl,--undefined=WinMain)
