# tolvi-host: runs the simulated host alone: lists the world's devices, runs them and prints levels,
# records a device's input to a WAV file, all through the stand-in calls as a client would.
add_executable(tolvi-host
  tolvi-host/main.cpp
  tolvi-host/DeviceReport.cpp
  tolvi-host/DeviceExercise.cpp
  tolvi-host/InputRecorder.cpp
  tolvi-host/TerminalText.cpp
)
tolvi_target(tolvi-host)
target_link_libraries(tolvi-host PRIVATE TolviHost AudioToolbox CoreAudio CoreFoundation Dispatch)
