# The web page: the show's code (shell, display, music and the core) on the web backend, the
# default track's writer, and the page's own files, in one folder (page/ in this build tree) that
# any static host can serve. Included by the top-level build file when building with emscripten
# (scripts/build-web).
include(${CMAKE_CURRENT_LIST_DIR}/aubio-source.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/web-sndfile.cmake)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/audio)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/display)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/music)
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/track)

set(LINEBEAT_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
# The codecs' encoders are left out (read_only_codecs.c): an object of each program that links
# libsndfile, so that the linker takes its stand-ins before it looks in the libraries.
set(linebeat_read_only_codecs ${PROJECT_SOURCE_DIR}/src/audio/decoder/read_only_codecs.c)
add_executable(linebeat_web_page ${PROJECT_SOURCE_DIR}/apps/linebeat_web.cpp
               ${linebeat_read_only_codecs})
target_link_libraries(linebeat_web_page PRIVATE linebeat_show linebeat_web linebeat_track
                      linebeat_core linebeat_web_sndfile)
# Asyncify lets the show's blocking message loops sleep and libsndfile wait for the slices of the
# user's file; MODULARIZE gives every run a fresh instance, as a process of its own. No threads,
# so that any static host serves it. Asyncify instruments every function that might be on the
# stack when the page waits (any that calls through a pointer, to be safe); the removal list
# names code that never is, which calls back into nothing of ours and reads no file of the page:
# libxmp (its loaders, depackers and player), aubio, libsamplerate, the C++ library's locale
# facets and sorts, the C library's scanning, libsndfile's header writers (the page only reads)
# and the default track's writer. That keeps about 230 KB of instrumentation out of the page.
set(linebeat_never_waits
  "'*_load','*_test','depack_*','decrunch*','libxmp_*','xmp_*','*_depack','aubio_*'"
  "'new_aubio_*','src_*','sinc_*','std::__2::money_*','std::__2::time_*','std::__2::num_*'"
  "'*std::__2::__sort*','*std::__2::__insertion_sort*','vsscanf','__floatscan','*_write_header'"
  "'LinebeatWriteDefaultTrack'")
list(JOIN linebeat_never_waits "," linebeat_never_waits)
target_link_options(linebeat_web_page PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_REMOVE=[${linebeat_never_waits}]"
  -sMODULARIZE=1 -sEXPORT_NAME=createLinebeat -sENVIRONMENT=web
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0
  "-sEXPORTED_FUNCTIONS=['_LinebeatWriteDefaultTrack','_LinebeatCheckSoundFile','_LinebeatCheckMusic','_LinebeatKey','_LinebeatRun']"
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

# The backend contract's cases on the web backend (tests/contract), run by node as the test
# web.contract, the page's side stood in for by tests/contract/web_page_stand_in.js; GoogleTest is
# built for it from Debian's source of it (googletest, which libgtest-dev brings), and the cases are
# left out without that source. The wasm is compiled at once, as node 20's fetch takes no file path.
set(LINEBEAT_GOOGLETEST_SOURCE /usr/src/googletest)
if(EXISTS ${LINEBEAT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LINEBEAT_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  set(contract ${PROJECT_SOURCE_DIR}/tests/contract)
  add_executable(linebeat_web_contract_tests ${contract}/audio_contract_test.cpp
                 ${contract}/display_contract_test.cpp ${contract}/contract_window.cpp
                 ${contract}/web_contract_backend.cpp ${linebeat_read_only_codecs})
  target_include_directories(linebeat_web_contract_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/tests/audio)
  target_link_libraries(linebeat_web_contract_tests PRIVATE linebeat_web linebeat_xm_writer
                        linebeat_core linebeat_web_sndfile gtest gtest_main)
  target_link_options(linebeat_web_contract_tests PRIVATE
    -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
    -sWASM_ASYNC_COMPILATION=0
    --pre-js ${contract}/web_page_stand_in.js)
  set_target_properties(linebeat_web_contract_tests PROPERTIES
    OUTPUT_NAME linebeat-contract-tests SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/contract
    LINK_DEPENDS ${contract}/web_page_stand_in.js)
endif()
