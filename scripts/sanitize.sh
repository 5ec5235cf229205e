#!/usr/bin/env bash
# Builds the non-Qt tests with one sanitizer and runs the tests it is meant for.
#   address   AddressSanitizer + UndefinedBehaviorSanitizer, every non-Qt test, and the program and its
#             driver for the end-to-end tests (label "e2e"), with leak detection
#   thread    ThreadSanitizer, the tests labelled "threads"
#   realtime  RealtimeSanitizer (clang-22), the tests labelled "realtime"
set -euo pipefail
kind=${1:?usage: sanitize.sh address|thread|realtime}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-$kind"
compiler=() # and other settings of the sanitizer build
labels=()
app=OFF
case "$kind" in
  address) labels=(-LE qt); app=ON ;;
  thread) labels=(-L threads); compiler=(-DTOLVI_TEST_LABEL=threads) ;;
  realtime) compiler=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DTOLVI_TEST_LABEL=realtime)
    labels=(-L realtime) ;;
  *) echo "unknown sanitizer $kind" >&2; exit 2 ;;
esac
# shellcheck source=build-settings.sh
source "$root/scripts/build-settings.sh"
cmake -S "$root" -B "$build" "${build_settings[@]}" \
  -DTOLVI_SANITIZER="$kind" -DTOLVI_BUILD_APP="$app" -DTOLVI_BUILD_BENCH=OFF "${compiler[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 RTSAN_OPTIONS=halt_on_error=1
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 "${labels[@]}"
