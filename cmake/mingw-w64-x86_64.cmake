# Cross-building the Windows program on Linux: mingw-w64 for 64-bit Windows, its posix thread
# model (std::thread), everything linked statically (Debian package g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LINEBEAT_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LINEBEAT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LINEBEAT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LINEBEAT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LINEBEAT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL of the compiler's beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
