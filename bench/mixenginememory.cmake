# The heap and peak resident size of an engine alone with 1,000 tones and with 400 tones into 100
# recorders, next to the heap of the built patch before the mixer runs.
tolvi_add_bench(MixEngineMemoryBench SOURCES MixEngineMemoryBench.cpp RatioReport.cpp LIBS AudioCore)
