# The program's start-up and its cost while it runs: launch to the window shown and to the first sound
# through the starting patch, next to a bare Qt window started the same way; the CPU of the running
# program (menu-bar only and with its window open) next to the simulated Mac running alone.
if(TARGET RouterApp)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tolvi_add_bench(AppBench SOURCES AppBench.cpp LIBS RouterApp TolviHost Qt6::Widgets Qt6::Test)
  target_compile_definitions(AppBench PRIVATE TOLVI_BRIDGE_BUNDLE="${TOLVI_BRIDGE_BUNDLE}")
  add_dependencies(AppBench TolviAudioBridge)
endif()
