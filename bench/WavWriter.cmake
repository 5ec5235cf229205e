# Seconds of 48 kHz stereo recorded per second of CPU, int24 and float32, into tmpfs (/dev/shm), next to
# writing the same raw float bytes with fwrite.
tolvi_add_bench(WavWriterBench SOURCES WavWriterBench.cpp RatioReport.cpp LIBS AudioCore)
