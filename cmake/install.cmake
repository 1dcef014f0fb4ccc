# What `cmake --install` puts where (GNUInstallDirs under the prefix), and the Debian package that
# `cpack -G DEB` makes of it:
#
#   bin/                          linebeat, linebeat-capture, linebeat-track
#   share/linebeat/vomak.xm       the default track, which an installed linebeat plays when
#                                 started with no FILE in a folder without vomak.xm
#   share/linebeat/web/           the web page, when this build makes it (emscripten)
#   share/man/man1/               linebeat(1), linebeat-capture(1), linebeat-track(1), made from
#                                 each program's --help by help2man, so the two never disagree
#   share/applications/           linebeat.desktop, which opens modules and sound files
#   share/icons/hicolor/          the icon: the show's title frame as PNGs, its strokes as an SVG
#   share/bash-completion/, share/zsh/vendor-completions/
#                                 completion of the options, made from --help as well
#   share/doc/linebeat/           the README, the copyright file and the changelog
include(GNUInstallDirs)
find_package(PNG REQUIRED)

set(linebeat_packaging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${linebeat_packaging})
set(linebeat_programs $<TARGET_FILE:linebeat> $<TARGET_FILE:linebeat-capture>
    $<TARGET_FILE:linebeat-track>)

install(TARGETS linebeat linebeat-capture linebeat-track RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The default track, written by the track tool at build time.
add_custom_command(OUTPUT ${linebeat_packaging}/vomak.xm
  COMMAND linebeat-track ${linebeat_packaging}/vomak.xm
  DEPENDS linebeat-track
  COMMENT "Writing the default track for installation"
  VERBATIM)

# The icon: linebeat-icon draws the intro's title through the core.
add_executable(linebeat-icon ${PROJECT_SOURCE_DIR}/tools/linebeat_icon.cpp)
target_link_libraries(linebeat-icon PRIVATE linebeat_core PNG::PNG)
set(linebeat_icon_sizes 16 22 24 32 48 64 128 256)
set(linebeat_icon_files ${linebeat_packaging}/linebeat.svg)
add_custom_command(OUTPUT ${linebeat_packaging}/linebeat.svg
  COMMAND linebeat-icon --svg ${linebeat_packaging}/linebeat.svg
  DEPENDS linebeat-icon VERBATIM)
foreach(size ${linebeat_icon_sizes})
  add_custom_command(OUTPUT ${linebeat_packaging}/linebeat-${size}.png
    COMMAND linebeat-icon --png ${size} ${linebeat_packaging}/linebeat-${size}.png
    DEPENDS linebeat-icon VERBATIM)
  list(APPEND linebeat_icon_files ${linebeat_packaging}/linebeat-${size}.png)
  install(FILES ${linebeat_packaging}/linebeat-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME linebeat.png)
endforeach()
install(FILES ${linebeat_packaging}/linebeat.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and completion, from the programs' own --help. Without help2man the pages are left
# out (the programs' --help is the same manual).
find_program(LINEBEAT_HELP2MAN help2man)
find_program(LINEBEAT_GZIP gzip)
set(linebeat_generated ${linebeat_packaging}/vomak.xm ${linebeat_icon_files})
set(linebeat_summary_linebeat "full-screen audiovisual show of line-art effects played by music")
set(linebeat_summary_linebeat-capture "render the linebeat show offline, frame-exact")
set(linebeat_summary_linebeat-track "write linebeat's default track, a tracker module")
foreach(program linebeat linebeat-capture linebeat-track)
  if(LINEBEAT_HELP2MAN AND LINEBEAT_GZIP)
    set(page ${linebeat_packaging}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${LINEBEAT_HELP2MAN} --no-info --no-discard-stderr --section=1
              --name=${linebeat_summary_${program}} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${LINEBEAT_GZIP} -9nf ${page}
      DEPENDS ${program}
      COMMENT "Writing the manual page ${program}(1)"
      VERBATIM)
    list(APPEND linebeat_generated ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  foreach(shell bash zsh)
    if(shell STREQUAL bash)
      set(completion ${linebeat_packaging}/${program}.bash)
      install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
              RENAME ${program})
    else()
      set(completion ${linebeat_packaging}/_${program})
      install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    endif()
    add_custom_command(OUTPUT ${completion}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-completions ${shell} $<TARGET_FILE:${program}>
              ${completion}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/scripts/make-completions
      VERBATIM)
    list(APPEND linebeat_generated ${completion})
  endforeach()
endforeach()
if(NOT LINEBEAT_HELP2MAN)
  message(STATUS "The manual pages are not made: no help2man (scripts/install-deps run)")
endif()

# The changelog, dated by the last commit when there is one, so the package is the same bytes on
# every build of one commit.
set(LINEBEAT_PACKAGE_MAINTAINER "linebeat developers <linebeat@users.noreply.github.com>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%cD
                OUTPUT_VARIABLE LINEBEAT_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT LINEBEAT_CHANGELOG_DATE)
  string(TIMESTAMP LINEBEAT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${linebeat_packaging}/changelog @ONLY)
add_custom_command(OUTPUT ${linebeat_packaging}/changelog.gz
  COMMAND ${LINEBEAT_GZIP} -9nkf ${linebeat_packaging}/changelog
  DEPENDS ${linebeat_packaging}/changelog VERBATIM)
list(APPEND linebeat_generated ${linebeat_packaging}/changelog.gz)

add_custom_target(linebeat_install_files ALL DEPENDS ${linebeat_generated})
# Installing and packaging take what the build made and build nothing themselves: cpack would
# otherwise rebuild the whole tree first, the web page and the Windows program included, under the
# tests that use them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES ${linebeat_packaging}/vomak.xm DESTINATION ${CMAKE_INSTALL_DATADIR}/linebeat)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linebeat.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${linebeat_packaging}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The page's own files only (its benchmark page stays in the build).
if(LINEBEAT_WEB_PAGE_DIR)
  install(DIRECTORY ${LINEBEAT_WEB_PAGE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/linebeat/web
          OPTIONAL FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          PATTERN "*bench*" EXCLUDE)
endif()

# cpack -G DEB: linebeat_VERSION_ARCH.deb, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME linebeat)
set(CPACK_PACKAGE_VENDOR "The linebeat developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audiovisual show of line-art effects played by music")
set(CPACK_PACKAGE_CONTACT ${LINEBEAT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LINEBEAT_PACKAGE_MAINTAINER})
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
    "linebeat plays a tracker module (XM, MOD, S3M, IT and the other formats\n\
libxmp loads) or a sound file (WAV, FLAC, Ogg, MP3) and draws 640 x 480\n\
line-art effects in software, full screen, each armed by the notes of one\n\
instrument of the music. With --react the notes of a recording are heard in\n\
its sound.\n\
.\n\
linebeat-capture renders the same show offline, frame-exact, to hashes, PNG\n\
frames, WAV or a video. linebeat-track writes the default track.")
include(CPack)
