# The simulated Mac's 32 devices of a 16 x 16 world running for a fixed span: the host threads' share of
# a core, next to 32 threads that only wake once per device buffer.
tolvi_add_bench(HostDevicesBench SOURCES HostDevicesBench.cpp RatioReport.cpp LIBS TolviHost CoreAudio)
