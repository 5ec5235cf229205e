"""The running program's cost, thread by thread, as a user runs it: the built bundle on Xvfb under openbox,
with 16 input devices and 16 output devices and all 256 cables between them stored in its patch.

The program runs without the widget report of the end-to-end tests (a test aid that costs the main thread
more than everything else it does); the window is found and watched through the X server instead.

For each state of the window (shown, minimised through the window manager, closed through the window
manager) it measures each thread's share of a core over a fixed span (its length measured on the
monotonic clock), grouped as the main thread, the mixer thread ("TOLVI mixer"), the simulated devices'
threads, and the rest, with the X server beside them; and prints each against its goal.

The simulated devices' I/O threads carry no name of their own: they show under the program's name, and
are counted here as the devices' (with the few other unnamed threads of the simulated Mac). Threads
named "IO …" count as the devices' too.

Run by hand, pinned: scripts/bench-program.sh cpu [--core N] [--span SECONDS]. Not part of CI.
"""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from ProgramBenchSupport import Span, pinned, desktop, device_patch, mesh_world, program_window, active, closed  # noqa: E402

# Goals, in % of one core.
GOALS = {
    "shown": {"main + X server": 3.0, "mixer": 2.0, "devices": 5.0},
    "minimised": {"main": 0.3, "mixer": 2.0, "devices": 5.0},
    "closed": {"main": 0.3, "mixer": 2.0, "devices": 5.0},
}


def group(shares, pid, program_name):
    groups = {"main": 0.0, "mixer": 0.0, "devices": 0.0, "others": 0.0}
    counts = dict.fromkeys(groups, 0)
    others = {}
    for tid, (name, share) in shares.items():
        if tid == pid:
            key = "main"
        elif name.startswith("TOLVI mixer"):
            key = "mixer"
        elif name == program_name or name.startswith("IO "):
            key = "devices"
        else:
            key = "others"
            others[name] = others.get(name, 0.0) + share
        groups[key] += share
        counts[key] += 1
    return groups, counts, others


def measure(state, program_pid, xvfb_pid, span, program_name):
    measured = Span(program_pid, xvfb_pid)
    time.sleep(span)
    shares, xvfb, seconds = measured.end()
    groups, counts, others = group(shares, program_pid, program_name)
    print(f"\n{state}: {seconds:.2f} s measured")
    for key in ("main", "mixer", "devices", "others"):
        print(f"  {key:<10} {100 * groups[key]:7.3f} % of a core   ({counts[key]} threads)")
    print(f"  {'X server':<10} {100 * xvfb:7.3f} % of a core")
    print(f"  {'whole':<10} {100 * (sum(groups.values())):7.3f} % of a core (program)")
    if others:
        top = sorted(others.items(), key=lambda kv: -kv[1])[:5]
        print("  others: " + ", ".join(f"{n} {100 * v:.3f} %" for n, v in top))
    values = dict(groups, **{"X server": xvfb, "main + X server": groups["main"] + xvfb})
    for key, goal in GOALS[state].items():
        share = 100 * values[key]
        verdict = "meets" if share < goal else "MISSES"
        print(f"  goal {key} < {goal} %: {share:.3f} % = {share / goal:.2f} × the goal ({verdict})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--span", type=float, default=30.0, help="seconds measured in each state")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds to wait before each span")
    args, pin = pinned(parser)
    print(f"spans of {args.span:.0f} s after {args.settle:.0f} s")

    folder = desktop.new_folder("bench-cpu")
    try:
        with desktop.Desktop(folder, wrapper=pin) as screen:
            program = desktop.Program(screen, folder, world=mesh_world(16, 16),
                                      preferences={"sawWelcomeGuide": True, "toldAboutMenuBar": True,
                                                   "routerPatch": device_patch(16, 16)})
            with program:
                # Without the widget report, a test aid that walks every widget ten times a second: the
                # window is found, and its state read, through the X server and the window manager.
                process = program.start(wrapper=pin, report=False)
                xid = desktop.wait_until(lambda: program_window(screen, process.pid), 120, "the main window")
                desktop.wait_until(lambda: active(screen, xid), 30, "the main window, shown and active")
                name = open(f"/proc/{process.pid}/comm").read().strip()

                time.sleep(args.settle)
                measure("shown", process.pid, screen.xvfb.pid, args.span, name)

                screen.run("xdotool", "windowminimize", str(xid))
                desktop.wait_until(lambda: screen.is_minimized(xid), 10, "the window is minimised")
                time.sleep(args.settle)
                measure("minimised", process.pid, screen.xvfb.pid, args.span, name)

                # Shown again through the window manager, then closed as its close button does: the window
                # manager asks it to close. Its key goes to the window the window manager has focused, so
                # it is pressed only once that is the program's again.
                screen.run("xdotool", "windowactivate", str(xid))
                desktop.wait_until(lambda: active(screen, xid), 10, "the window is shown and focused again")
                screen.key("alt+F4")  # openbox's binding for the close button's action
                desktop.wait_until(lambda: closed(screen, xid), 10, "the window closes")
                time.sleep(args.settle)
                measure("closed", process.pid, screen.xvfb.pid, args.span, name)
                program.quit(process)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
