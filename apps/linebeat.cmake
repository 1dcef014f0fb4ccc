# linebeat: the show itself, the program's code on the SDL backend.
if(TARGET linebeat_show AND TARGET linebeat_sdl)
  add_executable(linebeat ${CMAKE_CURRENT_LIST_DIR}/linebeat.cpp)
  target_link_libraries(linebeat PRIVATE linebeat_show linebeat_sdl linebeat_core)
endif()
