#!/usr/bin/env bash
# Builds the program and the driver and runs one benchmark of the running program on Xvfb under openbox
# (bench/Program*Bench.py), pinned to one core. Not part of CI: the figures need a quiet machine.
#   bench-program.sh cpu      [--core N] [--span SECONDS]   each thread's share of a core, window shown,
#                                                           minimised and closed, 16 × 16 devices
#   bench-program.sh patches  [--core N] [--deadline S]     big stored patches: time to window, main
#                                                           thread at 30 ticks a second, time to quit
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:?usage: bench-program.sh cpu|patches [options]}
shift
case "$which" in
  cpu) bench=ProgramCpuBench.py ;;
  patches) bench=ProgramPatchBench.py ;;
  *) echo "unknown benchmark $which" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target TolviRouter TolviAudioBridge >/dev/null
export TOLVI_APP_BUNDLE="$build/Sources/TolviRouter/App/TOLVI Router.app"
export TOLVI_BRIDGE_BUNDLE="$build/driver/TolviAudioBridge.driver"
exec python3 "$root/bench/$bench" "$@"
