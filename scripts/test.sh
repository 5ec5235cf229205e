#!/usr/bin/env bash
# Installs what is missing, builds everything (warnings are errors) and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
# shellcheck source=build-settings.sh
source "$root/scripts/build-settings.sh"
cmake -S "$root" -B "$build" "${build_settings[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
