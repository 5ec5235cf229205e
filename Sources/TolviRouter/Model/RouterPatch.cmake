# The stored patch and its JSON reading and writing: no Qt, so that the fuzzer builds it with clang in
# builds without the application. Included by this folder and by the fuzzer's.
if(NOT TARGET RouterPatch)
  find_package(nlohmann_json REQUIRED)
  add_library(RouterPatch STATIC ${CMAKE_CURRENT_LIST_DIR}/PatchCodec.cpp)
  tolvi_target(RouterPatch)
  target_include_directories(RouterPatch PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(RouterPatch PUBLIC AudioCore PRIVATE nlohmann_json::nlohmann_json)
endif()
