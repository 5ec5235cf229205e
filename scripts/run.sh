#!/usr/bin/env bash
# Installs what is missing, builds, and starts TOLVI Router on the simulated host's built-in world.
# Until the application exists, this starts the host tool, which runs the most of the system so far.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
if [ -x "$build/Sources/TolviRouter/TOLVI Router" ]; then
  exec "$build/Sources/TolviRouter/TOLVI Router" "$@"
elif [ -x "$build/tools/tolvi-host" ]; then
  echo "run: TOLVI Router is not built yet; starting the simulated host tool instead" >&2
  # The host's file-system root, with the driver installed where the audio server looks for plug-ins.
  root="$build/run-root"
  hal="$root/Library/Audio/Plug-Ins/HAL"
  mkdir -p "$hal"
  rm -rf "$hal/TolviAudioBridge.driver"
  cp -R "$build/driver/TolviAudioBridge.driver" "$hal/"
  exec "$build/tools/tolvi-host" --root "$root" "$@"
else
  echo "run: TOLVI Router is not built yet; running the engine's tests instead" >&2
  cd "$build" && exec ctest --output-on-failure
fi
