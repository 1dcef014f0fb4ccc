# libxmp as the programs and tests link it: the target linebeat_libxmp.
#
# By default a static libxmp of this build's own: Debian's libxmp source with our patches
# (patches/libxmp), built by scripts/build-libxmp with this build's C compiler into
# LINEBEAT_LIBXMP_PREFIX when the build is configured, once per build directory. Debian's libxmp
# 4.5.0 package reads uninitialised memory while loading some modules, which the patches mend.
# -DLINEBEAT_SYSTEM_LIBXMP=ON links the system's libxmp (pkg-config) instead. The Windows build
# is handed the prefix of a libxmp built for it (scripts/build-windows-libxmp).
option(LINEBEAT_SYSTEM_LIBXMP "Link the system's libxmp instead of the patched one" OFF)
set(LINEBEAT_LIBXMP_PREFIX ${CMAKE_BINARY_DIR}/libxmp CACHE PATH
    "Where the patched static libxmp is (built there unless it is given)")
set(linebeat_repository ${CMAKE_CURRENT_LIST_DIR}/..)

if(LINEBEAT_SYSTEM_LIBXMP AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LINEBEAT_SYSTEM_XMP REQUIRED IMPORTED_TARGET GLOBAL libxmp)
  add_library(linebeat_libxmp INTERFACE)
  target_link_libraries(linebeat_libxmp INTERFACE PkgConfig::LINEBEAT_SYSTEM_XMP)
  message(STATUS "libxmp: the system's, ${LINEBEAT_SYSTEM_XMP_VERSION}")
  return()
endif()

if(NOT WIN32)
  # Rebuilt when a patch changes; the script keeps a build that matches.
  file(GLOB linebeat_libxmp_patches ${linebeat_repository}/patches/libxmp/*.patch)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${linebeat_libxmp_patches})
  set(linebeat_libxmp_build ${linebeat_repository}/scripts/build-libxmp ${LINEBEAT_LIBXMP_PREFIX}
      CC=${CMAKE_C_COMPILER})
  # The fuzz build compiles libxmp with the fuzzer's coverage and the sanitizers (fuzz/).
  if(LINEBEAT_LIBXMP_CFLAGS)
    list(APPEND linebeat_libxmp_build "CFLAGS=${LINEBEAT_LIBXMP_CFLAGS}")
  endif()
  if(EMSCRIPTEN)
    # The web page's: configure and its probes run through emconfigure, for WebAssembly.
    find_program(LINEBEAT_EMCONFIGURE emconfigure REQUIRED)
    set(linebeat_libxmp_build ${LINEBEAT_EMCONFIGURE} ${linebeat_repository}/scripts/build-libxmp
        ${LINEBEAT_LIBXMP_PREFIX} --host=wasm32-unknown-emscripten)
  endif()
  execute_process(COMMAND ${linebeat_libxmp_build} RESULT_VARIABLE linebeat_libxmp_result)
  if(NOT linebeat_libxmp_result EQUAL 0)
    message(FATAL_ERROR "libxmp could not be built into ${LINEBEAT_LIBXMP_PREFIX} (see above); "
            "-DLINEBEAT_SYSTEM_LIBXMP=ON links the system's libxmp instead")
  endif()
endif()
if(NOT EXISTS ${LINEBEAT_LIBXMP_PREFIX}/lib/libxmp.a)
  message(FATAL_ERROR "No libxmp at LINEBEAT_LIBXMP_PREFIX ('${LINEBEAT_LIBXMP_PREFIX}'): "
          "build it with scripts/build-libxmp (scripts/build-windows-libxmp for Windows)")
endif()
file(STRINGS ${LINEBEAT_LIBXMP_PREFIX}/VERSION linebeat_libxmp_version LIMIT_COUNT 1)
message(STATUS "libxmp: ${linebeat_libxmp_version}, static, from ${LINEBEAT_LIBXMP_PREFIX}")
add_library(linebeat_libxmp STATIC IMPORTED GLOBAL)
set_target_properties(linebeat_libxmp PROPERTIES
  IMPORTED_LOCATION ${LINEBEAT_LIBXMP_PREFIX}/lib/libxmp.a
  INTERFACE_INCLUDE_DIRECTORIES ${LINEBEAT_LIBXMP_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS BUILDING_STATIC)  # xmp.h: the static library, no DLL import
if(NOT WIN32)
  set_property(TARGET linebeat_libxmp PROPERTY INTERFACE_LINK_LIBRARIES m)
endif()
# xmp.h of an emscripten build includes emscripten.h inside its extern "C" block, which C++
# refuses; with symbol visibility named it takes its plain branch instead.
if(EMSCRIPTEN)
  set_property(TARGET linebeat_libxmp APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
    XMP_SYM_VISIBILITY)
endif()
