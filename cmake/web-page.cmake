# The web page: the show's code (shell, display, music and the core) on the web backend, the
# default track's writer, and the page's own files, in one folder (page/ in this build tree) that
# any static host can serve. Included by the top-level build file when building with emscripten
# (scripts/build-web).
include(${CMAKE_CURRENT_LIST_DIR}/aubio-source.cmake)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/audio)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/track)

set(LINEBEAT_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
add_executable(linebeat_web_page ${PROJECT_SOURCE_DIR}/apps/linebeat_web.cpp)
target_link_libraries(linebeat_web_page PRIVATE linebeat_show linebeat_web linebeat_track
                      linebeat_core)
# Asyncify lets the show's blocking message loops sleep; MODULARIZE gives every run a fresh
# instance, as a process of its own. No threads, so that any static host serves it.
target_link_options(linebeat_web_page PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1 -sEXPORT_NAME=createLinebeat -sENVIRONMENT=web
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0
  "-sEXPORTED_FUNCTIONS=['_LinebeatWriteDefaultTrack','_LinebeatCheckMusic','_LinebeatKey','_LinebeatRun']"
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS','UTF8ToString']")
set_target_properties(linebeat_web_page PROPERTIES
  OUTPUT_NAME linebeat SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${LINEBEAT_PAGE_DIR})

# The page's benchmark mode (?bench): the worst frame timed in the browser, as the native
# benchmark times it, from the same heavy-frame search and the core's test clock.
add_executable(linebeat_web_bench ${PROJECT_SOURCE_DIR}/bench/web_bench.cpp
               ${PROJECT_SOURCE_DIR}/bench/heavy_frames.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_clock.cpp)
target_include_directories(linebeat_web_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(linebeat_web_bench PRIVATE linebeat_core)
target_link_options(linebeat_web_bench PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createLinebeatBench -sENVIRONMENT=web
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0
  "-sEXPORTED_FUNCTIONS=['_LinebeatBenchWorstFrame','_LinebeatBenchFrame']")
set_target_properties(linebeat_web_bench PROPERTIES
  OUTPUT_NAME linebeat-bench SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${LINEBEAT_PAGE_DIR})

# The page's own files, copied beside the wasm whenever one of them changes.
set(LINEBEAT_PAGE_FILES
  ${PROJECT_SOURCE_DIR}/apps/web/index.html
  ${PROJECT_SOURCE_DIR}/apps/web/page.js
  ${PROJECT_SOURCE_DIR}/src/platform/backends/web/audio-worklet.js)
set(linebeat_page_copies)
foreach(file ${LINEBEAT_PAGE_FILES})
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${LINEBEAT_PAGE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${LINEBEAT_PAGE_DIR}/${name}
    DEPENDS ${file})
  list(APPEND linebeat_page_copies ${LINEBEAT_PAGE_DIR}/${name})
endforeach()
add_custom_target(linebeat_page_files ALL DEPENDS ${linebeat_page_copies})
