#!/usr/bin/env bash
# Installs what is missing, builds the program and the driver (nothing else), and starts TOLVI Router
# with its window on the simulated Mac's built-in world. The program and the driver are installed into
# the simulated Mac's root (build/run-root) as an installer would, and the program runs from there.
# Arguments go to the program (--help lists them).
# On a machine without a display the program runs on a virtual display (Xvfb); 5 s after start-up it
# writes a picture of its window, and this script says where. Nothing it starts outlives it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target TolviRouter TolviAudioBridge

mac="$build/run-root"
"$root/scripts/install-mac.sh" "$build/Sources/TolviRouter/App/TOLVI Router.app" \
  "$build/driver/TolviAudioBridge.driver" "$mac"
program="$mac/Applications/TOLVI Router.app/Contents/MacOS/TOLVI Router"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "run: this machine has no display; TOLVI Router runs on a virtual display (Xvfb)" >&2
exec "$root/scripts/on-virtual-display.sh" "$build/run-window.png" "$program" "$@"
