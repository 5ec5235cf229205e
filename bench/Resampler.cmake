# The engine's resampler against libsamplerate (SRC_LINEAR), speexdsp (quality 0), soxr (quick) and a
# plain two-point linear interpolation, on the same stereo data in the same run.
pkg_check_modules(TOLVI_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(TOLVI_SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(TOLVI_SOXR REQUIRED IMPORTED_TARGET soxr)
tolvi_add_bench(ResamplerBench SOURCES ResamplerBench.cpp RatioReport.cpp
  LIBS AudioCore PkgConfig::TOLVI_SAMPLERATE PkgConfig::TOLVI_SPEEXDSP PkgConfig::TOLVI_SOXR)
