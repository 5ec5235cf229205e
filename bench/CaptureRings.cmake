# Frames per second through the capture and playback rings with one producer and one consumer thread,
# next to the same hand-off through a mutex-guarded ring.
tolvi_add_bench(CaptureRingsBench SOURCES CaptureRingsBench.cpp RatioReport.cpp LIBS CaptureCore)
