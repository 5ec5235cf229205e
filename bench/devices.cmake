# The real-time cost of a running capture and a running playback, each against memcpy of the same bytes
# between buffers of the same sizes and warmth. Links the real-time core alone: the benchmark brings its
# own unit render.
tolvi_add_bench(DevicesBench SOURCES DevicesBench.cpp RatioReport.cpp LIBS CaptureCore)
