# linebeat.exe: the Windows program, cross-built with mingw-w64 in a build of its own
# (windows/build in this build tree) whenever this build runs. It needs the mingw-w64 compiler and
# libxmp built for Windows (windows/libxmp, made by scripts/build-windows-libxmp, which
# scripts/install-deps runs for ./test); without them it is left out.
if(WIN32)
  return()
endif()
set(LINEBEAT_WINDOWS_LIBXMP_PREFIX ${CMAKE_BINARY_DIR}/windows/libxmp CACHE PATH
    "libxmp for Windows, as scripts/build-windows-libxmp installs it")
find_program(LINEBEAT_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT LINEBEAT_MINGW_CXX OR NOT EXISTS ${LINEBEAT_WINDOWS_LIBXMP_PREFIX}/lib/libxmp.a)
  message(STATUS "linebeat.exe is not built: no mingw-w64 compiler or no libxmp for Windows "
          "(scripts/build-windows-libxmp ${CMAKE_BINARY_DIR})")
  return()
endif()

file(STRINGS ${LINEBEAT_WINDOWS_LIBXMP_PREFIX}/VERSION LINEBEAT_WINDOWS_LIBXMP_VERSION LIMIT_COUNT 1)
message(STATUS "linebeat.exe: with libxmp ${LINEBEAT_WINDOWS_LIBXMP_VERSION} (Debian source)")

include(ExternalProject)
set(LINEBEAT_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows/build)
ExternalProject_Add(linebeat_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${LINEBEAT_WINDOWS_BINARY_DIR}
  CMAKE_ARGS --toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DLINEBEAT_LIBXMP_PREFIX=${LINEBEAT_WINDOWS_LIBXMP_PREFIX}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${LINEBEAT_WINDOWS_BINARY_DIR}/linebeat.exe)
set(LINEBEAT_WINDOWS_EXE ${LINEBEAT_WINDOWS_BINARY_DIR}/linebeat.exe CACHE INTERNAL
    "The Windows program")
