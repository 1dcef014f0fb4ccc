# linebeat-capture: the show on the virtual platform, rendered offline to hashes, PNG frames, WAV,
# delivered notes and video.
# Its option parsing and writers are an object library of their own, which the tests link too;
# whoever links them links the virtual backend as well.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

add_library(linebeat_capture_parts OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/capture/capture_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture/frame_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture/sound_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture/video_output.cpp)
target_include_directories(linebeat_capture_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(linebeat_capture_parts PUBLIC linebeat_virtual ZLIB::ZLIB PNG::PNG)

add_executable(linebeat-capture ${CMAKE_CURRENT_LIST_DIR}/linebeat_capture.cpp)
target_link_libraries(linebeat-capture PRIVATE linebeat_capture_parts linebeat_virtual)
