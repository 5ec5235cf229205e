# The simulated Mac's 32 devices of a 16 x 16 world running for a fixed span: the host threads' share of
# a core, next to 32 threads that wake once per device buffer and do nothing else.
tolvi_add_bench(HostDevicesBench SOURCES HostDevicesBench.cpp RatioReport.cpp LIBS TolviHost CoreAudio)
