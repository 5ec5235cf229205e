"""What the program benchmarks share: the worlds and stored patches they start the program with, and the
CPU time of a process's threads read from /proc.

The program runs as in the end-to-end tests (tests/EndToEnd/desktop.py): the built bundle installed with
its driver in a simulated Mac of its own, on Xvfb under openbox; both the program and the X server are
pinned to one core.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "EndToEnd"))

import desktop  # noqa: E402  (re-exported for the benchmarks)


def mesh_world(inputs, outputs):
    """A Mac with `inputs` stereo input devices that play a tone and `outputs` stereo output devices."""
    devices = [
        {"uid": f"in{i + 1}", "name": f"Input {i + 1}",
         "input": {"streams": [2], "signal": {"type": "sine", "frequency": 200 + 20 * i, "amplitude": 0.1}}}
        for i in range(inputs)
    ]
    devices += [{"uid": f"out{i + 1}", "name": f"Output {i + 1}", "output": {"streams": [2]}} for i in range(outputs)]
    return {"devices": devices, "apps": []}


def full_mesh(count):
    """Every one of `count[0]` sources connected to every one of `count[1]` outputs, grouped by output."""
    sources, outputs = count
    return [[s, o] for o in range(outputs) for s in range(sources)]


def device_patch(inputs, outputs):
    """A patch of the devices of mesh_world(inputs, outputs), every input connected to every output."""
    return {
        "sources": [{"kind": "device", "deviceUID": f"in{i + 1}", "muteOriginal": False, "name": f"Input {i + 1}",
                     "gainDB": 0.0, "muted": False, "color": i % 64} for i in range(inputs)],
        "outputs": [{"kind": "device", "deviceUID": f"out{i + 1}", "name": f"Output {i + 1}", "gainDB": 0.0,
                     "muted": False} for i in range(outputs)],
        "cables": full_mesh((inputs, outputs)),
    }


def tone_patch(tones, recorders, connected=True):
    """`tones` test tones and `recorders` recorders, every tone connected to every recorder (or none)."""
    return {
        "sources": [{"kind": "tone", "muteOriginal": False, "name": "Test tone", "gainDB": -18.0, "muted": False,
                     "color": i % 64} for i in range(tones)],
        "outputs": [{"kind": "recorder", "name": f"Recorder {i + 1}", "gainDB": 0.0, "muted": False}
                    for i in range(recorders)],
        "cables": full_mesh((tones, recorders)) if connected else [],
    }


# ---------------------------------------------------------------------------------------------------
# The program's window as the X server and the window manager see it, for runs without the widget report


def program_window(screen, pid):
    """The X window id of the program's main window once it is mapped; None before."""
    found = screen.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "TOLVI Router",
                       check=False).split()
    return int(found[0]) if found else None


def active(screen, xid):
    """Whether the window is shown and the window manager has given it the keyboard focus."""
    focused = screen.run("xdotool", "getwindowfocus", check=False).strip()
    return screen.is_shown(xid) and focused.isdigit() and int(focused) == xid


def closed(screen, xid):
    """Whether the window is gone from the screen, neither shown nor minimised."""
    info = screen.run("xwininfo", "-id", str(xid), check=False)
    return "IsViewable" not in info and not screen.is_minimized(xid)


def pinned(parser):
    """The parsed command line, with --core added, and the command that pins a process to that core
    (the one asked for, else the last core this process may run on), which it prints."""
    parser.add_argument("--core", type=int, help="the core to pin the program and the X server to")
    args = parser.parse_args()
    desktop.require_programs("bench")
    core = args.core if args.core is not None else sorted(os.sched_getaffinity(0))[-1]
    print(f"program and X server pinned to core {core}")
    return args, ["taskset", "-c", str(core)]


# ---------------------------------------------------------------------------------------------------
# CPU time from /proc, in seconds


def _cpu_seconds(task_folder):
    """The CPU time a thread or process has used: schedstat's nanoseconds where the kernel has them,
    else utime + stime in clock ticks."""
    try:
        with open(os.path.join(task_folder, "schedstat")) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(os.path.join(task_folder, "stat")) as f:
            stat = f.read()
        fields = stat[stat.rfind(")") + 2:].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{thread id: (name, CPU seconds)} of every thread of process `pid`."""
    out = {}
    folder = f"/proc/{pid}/task"
    for tid in os.listdir(folder):
        try:
            with open(os.path.join(folder, tid, "comm")) as f:
                name = f.read().strip()
            out[int(tid)] = (name, _cpu_seconds(os.path.join(folder, tid)))
        except OSError:
            pass  # the thread ended meanwhile
    return out


def process_seconds(pid):
    """The CPU time of every thread of `pid`, those that ended included."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rfind(")") + 2:].split()
    ticks = os.sysconf("SC_CLK_TCK")
    # utime + stime of the whole process; schedstat of live threads is finer, so take their sum when
    # it is the larger (it then includes everything that ran).
    by_stat = (int(fields[11]) + int(fields[12])) / ticks
    live = sum(seconds for _, seconds in threads(pid).values())
    return max(by_stat, live)


class Span:
    """CPU use of the program's threads and of the X server over a span of wall time."""

    def __init__(self, program_pid, xvfb_pid):
        self.program_pid, self.xvfb_pid = program_pid, xvfb_pid
        self.before = threads(program_pid)
        self.xvfb_before = process_seconds(xvfb_pid)
        self.start = time.monotonic()

    def end(self):
        """{thread id: (name, share of a core)} and the X server's share, over the span as measured."""
        after = threads(self.program_pid)
        xvfb_after = process_seconds(self.xvfb_pid)
        seconds = time.monotonic() - self.start
        shares = {}
        for tid, (name, used) in after.items():
            before = self.before.get(tid, (name, 0.0))[1]
            shares[tid] = (name, (used - before) / seconds)
        return shares, (xvfb_after - self.xvfb_before) / seconds, seconds
