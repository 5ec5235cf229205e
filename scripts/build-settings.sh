# The settings of the builds that test (sourced by test.sh and sanitize.sh): warnings are errors, the Qt
# side is compiled a batch of files at a time, and debug information is line tables only, which is all
# a failing test's or a sanitizer's backtrace needs. Together they halve a clean build's time, which
# keeps CI within its time on a small machine.
# shellcheck shell=bash
build_settings=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVI_WERROR=ON -DTOLVI_UNITY_QT=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
