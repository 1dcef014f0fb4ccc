# linebeat-track: writes the default track (the vomak.xm that ./run plays).
if(TARGET linebeat_track)
  add_executable(linebeat-track ${CMAKE_CURRENT_LIST_DIR}/linebeat_track.cpp)
  target_link_libraries(linebeat-track PRIVATE linebeat_track)
endif()
