"""Big stored patches in the running program: the built bundle on Xvfb under openbox, started with a
stored patch of each size, next to the empty patch's start-up as the peer.

For each patch it measures, from outside the program:
  time to window   from the launch until the window is on screen, laid out and answering (the program's
                   widget report lists it) — or "did not show within N s", after which it is killed;
  main thread      its share of a core over a span at the model's 30 ticks a second, window shown, in a
                   second launch without the widget report (found through the X server instead);
  scroll           whether the patch bay scrolls: wheel events over it, and the time until its cards
                   have moved;
  time to quit     from SIGTERM until the process has ended (killed after the deadline).

Patches: test tones into recorders (no device threads, so the window and the engine are what is
measured): 16 × 16 with all 256 cables, 64 × 64 with all 4,096 cables, 400 × 100 with all 40,000, and 1,000 tones alone.
Goals: 64 × 64 shows within 1 s of the empty patch and keeps the main thread under 10 % of a core;
400 × 100 and 1,000 tones show and scroll; quitting takes under 2 s at any size.

Run by hand, pinned: scripts/bench-program.sh patches [--core N] [--deadline S]. Not part of CI.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from ProgramBenchSupport import Span, pinned, desktop, tone_patch, program_window  # noqa: E402

PATCHES = [
    ("empty", tone_patch(0, 0)),
    ("16 × 16", tone_patch(16, 16)),
    ("64 × 64", tone_patch(64, 64)),
    ("400 × 100", tone_patch(400, 100)),
    ("1,000 tones", tone_patch(1000, 0)),
]
CARDS = re.compile("router::(SourceCard|OutputCard)")
WORLD = {"devices": [{"uid": "speakers", "name": "Speakers", "output": {"streams": [2]}}], "apps": []}


def time_to_window(program, process, started, deadline):
    """Seconds from `started` until the window is shown and listed; None when it did not show in time."""
    while time.monotonic() - started < deadline:
        if process.poll() is not None:
            return None
        report = program.report()
        window = report and report.main_window()
        if window and program.desktop.is_shown(window["xid"]):
            return time.monotonic() - started
        time.sleep(0.02)
    return None


def scroll(program, deadline):
    """Seconds from the first wheel event over the patch bay until its cards have moved; None if not."""
    report = program.report()
    bay = report.one(cls="router::PatchBay")
    cards = report.all(cls=CARDS) if bay else []
    if not bay or not cards:
        return None
    x, y, w, h = bay["visible"]
    first = cards[0]["rect"][1]
    started = time.monotonic()
    program.desktop.move((x + w // 2, y + h // 2))
    program.desktop.run("xdotool", "click", "--repeat", "10", "--delay", "20", "5")
    while time.monotonic() - started < deadline:
        now = program.report()
        moved = now and now.all(cls=CARDS)
        if moved and moved[0]["rect"][1] != first:
            return time.monotonic() - started
        time.sleep(0.02)
    return None


def time_to_quit(process, deadline):
    started = time.monotonic()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(deadline)
        return time.monotonic() - started
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def run(name, patch, pin, args):
    folder = desktop.new_folder("bench-patch")
    result = {"name": name}
    try:
        with desktop.Desktop(folder, wrapper=pin) as screen:
            program = desktop.Program(screen, folder, world=WORLD,
                                      preferences={"sawWelcomeGuide": True, "routerPatch": patch})
            with program:
                started = time.monotonic()
                process = program.start(wrapper=pin)
                result["window"] = time_to_window(program, process, started, args.deadline)
                if result["window"] is not None and patch["sources"]:
                    result["scroll"] = scroll(program, args.deadline)
                if process.poll() is None:
                    result["quit"] = time_to_quit(process, args.deadline)
                if result["window"] is not None:
                    # Again without the widget report, which walks every widget ten times a second and
                    # would be most of what is measured: the window found through the X server.
                    process = program.start(wrapper=pin, report=False)
                    shown = desktop.wait_until(
                        lambda: (xid := program_window(screen, process.pid)) and screen.is_shown(xid),
                        args.deadline, "the window, started again")
                    if shown:
                        time.sleep(args.settle)
                        span = Span(process.pid, screen.xvfb.pid)
                        time.sleep(args.span)
                        shares, xvfb, _ = span.end()
                        result["main"] = shares.get(process.pid, ("", 0.0))[1]
                        result["xvfb"] = xvfb
                    time_to_quit(process, args.deadline)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result


def seconds(value, deadline, what):
    return f"{value:.2f} s" if value is not None else f"did not {what} within {deadline:.0f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deadline", type=float, default=60.0, help="seconds to wait for a window or a quit")
    parser.add_argument("--span", type=float, default=10.0, help="seconds the main thread is measured")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after the window shows")
    args, pin = pinned(parser)
    print(f"deadline {args.deadline:.0f} s, spans of {args.span:.0f} s")

    results = [run(name, patch, pin, args) for name, patch in PATCHES]
    peer = results[0].get("window")
    for r in results:
        print(f"\n{r['name']}:")
        print(f"  time to window  {seconds(r.get('window'), args.deadline, 'show')}", end="")
        if r.get("window") is not None and peer:
            print(f"  ({r['window'] / peer:.2f} × the empty patch's, {r['window'] - peer:+.2f} s)", end="")
        print()
        if "main" in r:
            print(f"  main thread     {100 * r['main']:.2f} % of a core at 30 ticks a second"
                  f" (X server {100 * r['xvfb']:.2f} %)")
        if "scroll" in r:
            print(f"  scroll          {seconds(r['scroll'], args.deadline, 'scroll')}")
        print(f"  time to quit    {seconds(r.get('quit'), args.deadline, 'quit')}"
              + (f" = {r['quit'] / 2.0:.2f} × the 2 s goal" if r.get("quit") is not None else ""))

    big = next(r for r in results if r["name"] == "64 × 64")
    print("\ngoals:")
    if big.get("window") is not None and peer:
        print(f"  64 × 64 within 1 s of the empty patch: {big['window'] - peer:+.2f} s")
    else:
        print("  64 × 64 within 1 s of the empty patch: it did not show")
    if "main" in big:
        print(f"  64 × 64 main thread < 10 %: {100 * big['main']:.2f} % = {big['main'] / 0.10:.2f} × the goal")


if __name__ == "__main__":
    main()
