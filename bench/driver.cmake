# The driver's loopback: one 512-frame cycle written into and read back from a device's ring, against a
# plain memcpy of the same bytes in and out, in the same run.
tolvi_add_bench(DriverBench SOURCES DriverBench.cpp RatioReport.cpp LIBS TolviAudioBridgeCore)
