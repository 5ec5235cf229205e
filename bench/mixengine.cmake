# The mix engine's cost per second of audio: 16 x 16 in a tight loop and at the mixer thread's rhythm
# with cold caches, 16 x 16 with no two outputs alike, 1 x 1, next to bare resampling of the same streams.
# The "realtime" counter is seconds of audio mixed per CPU second (goal for 16 x 16: at least 400).
tolvi_add_bench(MixEngineBench SOURCES MixEngineBench.cpp RatioReport.cpp LIBS AudioCore)
