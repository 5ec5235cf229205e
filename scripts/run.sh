#!/usr/bin/env bash
# Installs what is missing, builds, and starts TOLVI Router with its window on the simulated Mac's
# built-in world. The program and the driver are installed into the simulated Mac's root (build/run-root)
# as an installer would, and the program runs from there. Arguments go to the program (--help lists them).
# On a machine without a display the program runs on a virtual display (Xvfb); 5 s after start-up it
# writes a picture of its window, and this script says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# The simulated Mac: the program in Applications, the driver in the audio server's plug-in folder, and
# the receipts an installer leaves.
mac="$build/run-root"
app="$mac/Applications/TOLVI Router.app"
hal="$mac/Library/Audio/Plug-Ins/HAL"
mkdir -p "$mac/Applications" "$hal" "$mac/var/db/receipts"
rm -rf "$app" "$hal/TolviAudioBridge.driver"
cp -R "$build/Sources/TolviRouter/App/TOLVI Router.app" "$app"
cp -R "$build/driver/TolviAudioBridge.driver" "$hal/"
for receipt in com.tolvi.router com.tolvi.audiobridge.driver.pkg; do
  touch "$mac/var/db/receipts/$receipt.plist" "$mac/var/db/receipts/$receipt.bom"
done
program="$app/Contents/MacOS/TOLVI Router"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

echo "run: this machine has no display; TOLVI Router runs on a virtual display (Xvfb)" >&2
picture="$build/run-window.png"
rm -f "$picture"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
if [ ! -s "$display_file" ]; then
  echo "run: the virtual display did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$display_file")"
# Says where the window's picture went once the program has written it.
(
  for _ in $(seq 200); do
    if [ -s "$picture" ]; then
      echo "run: a picture of the window is in $picture (Ctrl-C quits TOLVI Router)" >&2
      exit 0
    fi
    sleep 0.1
  done
  echo "run: TOLVI Router wrote no picture of its window" >&2
) &
watcher=$!
TOLVI_ROUTER_SNAPSHOT="$picture" "$program" "$@"
