# The mix engine's cost per second of audio, 16 x 16 and 1 x 1, next to bare resampling of the same
# streams. The "realtime" counter is seconds of audio mixed per CPU second (goal: at least 100).
tolvi_add_bench(MixEngineBench SOURCES MixEngineBench.cpp RatioReport.cpp LIBS AudioCore)
