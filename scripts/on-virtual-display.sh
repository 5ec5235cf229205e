#!/usr/bin/env bash
# Runs a program on a virtual display (Xvfb) of its own, for a machine without a display. 5 s after
# start-up the program writes a picture of its window to PICTURE (TOLVI_ROUTER_SNAPSHOT), and this script
# says when it is there. When the program ends, or this script is stopped (Ctrl-C, SIGTERM), everything
# it started ends too: the program is asked to quit (SIGTERM) and waited for, then the display goes.
# Exits with the program's status.
#   on-virtual-display.sh PICTURE PROGRAM [ARGUMENT...]
set -euo pipefail
picture=${1:?usage: on-virtual-display.sh PICTURE PROGRAM [ARGUMENT...]}
shift
[ $# -gt 0 ] || { echo "usage: on-virtual-display.sh PICTURE PROGRAM [ARGUMENT...]" >&2; exit 2; }

display_file=$(mktemp)
xvfb= watcher= program=
# Every step runs whatever the one before it found: a process that has already ended is no error. The
# program quits first, while its display is still there.
cleanup() {
  local pid
  for pid in $program $watcher $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$display_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -f "$picture"
# The display and the program run in process groups of their own (job control), so that Ctrl-C reaches
# only this script, which then ends them in order: an X server that caught it itself would go at once
# and take the program's window with it before the program could save.
set -m
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
set +m
for _ in $(seq 200); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
if [ ! -s "$display_file" ]; then
  echo "run: the virtual display did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$display_file")"

# Says where the window's picture went once the program has written it. Its pause ends with it.
(
  pause=
  said() {
    [ -s "$picture" ] || return 1
    echo "run: a picture of the window is in $picture (Ctrl-C quits TOLVI Router)" >&2
  }
  # A program that quits right after its picture ends this watcher before its next look: it still says.
  trap '[ -n "$pause" ] && kill "$pause" 2>/dev/null; said; exit 0' TERM
  for _ in $(seq 200); do
    if said; then
      exit 0
    fi
    sleep 0.1 &
    pause=$!
    wait "$pause" || true
  done
  echo "run: TOLVI Router wrote no picture of its window" >&2
) &
watcher=$!

# In the background, so that a signal to this script is handled at once, not when the program ends.
set -m
TOLVI_ROUTER_SNAPSHOT="$picture" "$@" &
program=$!
set +m
status=0
wait "$program" || status=$?
program=
exit "$status"
