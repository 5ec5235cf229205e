# The routing model's main-thread cost with 16 x 16 and every cable: live, its parts, save and restore,
# each next to its peer in the same run. Needs the application's libraries (Qt).
if(TARGET RouterModel)
  tolvi_add_bench(RouterModelBench SOURCES RouterModelBench.cpp RatioReport.cpp
    LIBS RouterModel TolviHost AudioServerPlugIn)
  target_compile_definitions(RouterModelBench PRIVATE TOLVI_BRIDGE_BUNDLE="${TOLVI_BRIDGE_BUNDLE}")
  add_dependencies(RouterModelBench TolviAudioBridge)
  # One save and a 100-step slider drag on the main thread: the preference store next to the
  # synchronous QSettings write that every save made before.
  tolvi_add_bench(PreferencesBench SOURCES PreferencesBench.cpp RatioReport.cpp LIBS RouterModel)
endif()
