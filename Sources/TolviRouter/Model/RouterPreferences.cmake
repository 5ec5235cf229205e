# The preferences file and the store that keeps its values in memory and writes them on a thread of
# its own: no Qt, so that the sanitizer builds (which leave the application out) build and run its
# tests. Included by this folder and by the model's tests.
if(NOT TARGET RouterPreferences)
  find_package(nlohmann_json REQUIRED)
  find_package(Threads REQUIRED)
  add_library(RouterPreferences STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PreferenceFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreferenceFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreferenceStore.cpp
  )
  tolvi_target(RouterPreferences)
  target_include_directories(RouterPreferences PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  # TolviFiles: the project's reader of files that come from outside (no FIFO, no endless device).
  target_link_libraries(RouterPreferences
    PUBLIC nlohmann_json::nlohmann_json Threads::Threads
    PRIVATE TolviFiles Dispatch)
endif()
