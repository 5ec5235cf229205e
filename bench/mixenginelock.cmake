# The main thread's worst wait for the engine lock while the mixer runs 64 x 64 and 1,000 tones, with
# the mixer handing the lock over between blocks next to a pass that holds it throughout.
tolvi_add_bench(MixEngineLockBench SOURCES MixEngineLockBench.cpp RatioReport.cpp LIBS AudioCore)
