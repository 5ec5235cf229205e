"""The real program on a real X server, driven as a user drives it.

`Desktop` is a virtual X display (Xvfb, on a display number it picks itself) with a real window manager
(openbox), or with none; `Program` is the built TOLVI Router installed with its driver into a simulated Mac of its own
(its own root, home, configuration and runtime folders, never the user's), started on that display.

Everything a test does to the program goes through the X server as real input: the pointer is moved
and pressed with xdotool (the XTest extension), keys are typed the same way, and the window manager is
asked to move and minimise windows. What the program did is read from outside: its saved preferences
and patch, the driver's storage and the files it writes, whether the process lives and how it ended,
and pictures of the screen. To find what to click, the program is started with TOLVI_ROUTER_WIDGETS,
which makes it write where its widgets are on the screen every 0.1 s (read-only; see
Sources/TolviRouter/App/WidgetReport.h).

Every process started here is ended by its own id when the desktop or the program is closed, also
when a test fails; both are context managers.

Only the standard library is used, so any Python 3 runs it. The programs it starts are listed in
scripts/outside-programs.txt ("e2e"); require_programs() ends a run at once, in one line, when one of
them is missing.
"""

import base64
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import outside_programs  # noqa: E402

# A sanitizer that found something says so on the program's error output.
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|UndefinedBehavior|Thread)Sanitizer|runtime error:")


def require_programs(*starters):
    """Ends the run with one line that names every program the harness (and `starters` of
    scripts/outside-programs.txt besides "e2e") starts and this machine lacks."""
    missing = [m for starter in ("e2e", *starters) for m in outside_programs.missing_programs(starter)]
    if missing:
        names = ", ".join(f"{name} (package {package})" for name, package in missing)
        sys.exit(f"end-to-end: {names} not installed: run scripts/install-deps.sh")


def slower():
    """How much longer to wait when the program runs under a sanitizer."""
    return 4.0 if os.environ.get("TOLVI_E2E_SANITIZER") else 1.0


def wait_until(condition, seconds, what):
    """Polls `condition` until it returns something true, and returns that; fails after `seconds`."""
    end = time.monotonic() + seconds * slower()
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"not within {seconds * slower():.0f} s: {what}")
        time.sleep(0.05)


def end_process(process, grace=5.0):
    """Ends a process this module started: SIGTERM, then SIGKILL after `grace` seconds."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---------------------------------------------------------------------------------------------------
# Pictures: the screen as X holds it, written as PNG.
#
# The whole screen is read with GetImage requests on the root window, straight over the display's socket
# (screen_rows), not with `xwd -root`: Qt gives its windows a colormap of their own rather than the
# screen's, and xwd then takes a path for screens of several visuals that reads all the windows of one
# colormap from the lowest of them. A dialog over its window thus comes out as the part of the window
# that it hides, which the X server gives as black, although the screen shows the dialog. A window's own
# picture (with its frame) is still xwd's.


def rgb_row(row, width, step, masks, little_endian):
    """`width` pixels of `step` bytes each, with the red, green and blue `masks`, as RGB triples."""
    out = bytearray(width * 3)
    end = width * step
    if little_endian and tuple(masks) == (0xFF0000, 0xFF00, 0xFF):
        out[0::3], out[1::3], out[2::3] = row[2:end:step], row[1:end:step], row[0:end:step]
        return bytes(out)
    order = "little" if little_endian else "big"
    channels = [(m, (m & -m).bit_length() - 1) for m in masks]
    for x in range(width):
        pixel = int.from_bytes(row[x * step : (x + 1) * step], order)
        out[x * 3 : x * 3 + 3] = bytes((pixel & m) >> s for m, s in channels)
    return bytes(out)


def xwd_rows(data):
    """The pixels of an XWD image in Z format of 24 or 32 bits per pixel (what xwd writes for Xvfb):
    (width, height, rows), each row `width` RGB triples."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, image_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if image_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"an XWD image of format {image_format}, {bits_per_pixel} bits per pixel")
    step = bits_per_pixel // 8
    start = header_size + colours * 12
    lines = (data[start + y * bytes_per_line : start + (y + 1) * bytes_per_line] for y in range(height))
    return width, height, [rgb_row(line, width, step, masks, byte_order == 0) for line in lines]


def _receive(connection, size):
    data = bytearray()
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise AssertionError("the display closed the connection")
        data += chunk
    return bytes(data)


def _screen_format(connection):
    """Opens the X connection: the first screen's root window, size and pixel format, as
    (root, width, height, bits per pixel, scanline pad, (red, green, blue) masks, little endian)."""
    # Byte order "l" (least significant first), protocol 11.0, no authorisation.
    connection.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    status, reason_length, _, _, length = struct.unpack("<BBHHH", _receive(connection, 8))
    setup = _receive(connection, length * 4)
    if status != 1:
        raise AssertionError("the display refused a connection: " + setup[:reason_length].decode(errors="replace"))
    vendor_length, formats, image_byte_order = struct.unpack_from("<H", setup, 16)[0], setup[21], setup[22]
    at = 32 + (vendor_length + 3) // 4 * 4
    pixmap_formats = {}
    for _ in range(formats):
        depth, bits_per_pixel, pad = struct.unpack_from("<BBB", setup, at)
        pixmap_formats[depth] = (bits_per_pixel, pad)
        at += 8
    root, = struct.unpack_from("<I", setup, at)
    width, height = struct.unpack_from("<HH", setup, at + 20)
    root_visual, = struct.unpack_from("<I", setup, at + 32)
    root_depth, depths = setup[at + 38], setup[at + 39]
    at += 40
    masks = None
    for _ in range(depths):
        visuals, = struct.unpack_from("<H", setup, at + 2)
        at += 8
        for _ in range(visuals):
            visual, red, green, blue = struct.unpack_from("<I4xIII", setup, at)
            if visual == root_visual:
                masks = (red, green, blue)
            at += 24
    bits_per_pixel, pad = pixmap_formats[root_depth]
    if masks is None or bits_per_pixel not in (24, 32):
        raise AssertionError(f"a screen of depth {root_depth} at {bits_per_pixel} bits per pixel")
    return root, width, height, bits_per_pixel, pad, masks, image_byte_order == 0


def screen_rows(display, band=64):
    """The whole screen of `display` (":N") as the X server holds it: (width, height, rows), each row
    `width` RGB triples. Read in bands of `band` rows, with one GetImage request of the root window each,
    over the display's local socket (the test's display asks for no authorisation)."""
    number = display.lstrip(":").split(".")[0]
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(60)
        connection.connect(f"/tmp/.X11-unix/X{number}")
        root, width, height, bits_per_pixel, pad, masks, little_endian = _screen_format(connection)
        step = bits_per_pixel // 8
        line = (width * bits_per_pixel + pad - 1) // pad * pad // 8
        rows = []
        for top in range(0, height, band):
            count = min(band, height - top)
            # GetImage (73) of the band in Z format (2), all planes.
            connection.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, root, 0, top, width, count, 0xFFFFFFFF))
            head = _receive(connection, 32)
            if head[0] != 1:
                raise AssertionError(f"the display answered a picture with error {head[1]}")
            data = _receive(connection, struct.unpack_from("<I", head, 4)[0] * 4)
            rows.extend(rgb_row(data[y * line : (y + 1) * line], width, step, masks, little_endian)
                        for y in range(count))
        return width, height, rows


def region(rows, rect):
    """The part `rect` (x, y, w, h) of a picture's rows, cut to the picture."""
    x, y, w, h = rect
    x0, y0 = max(x, 0), max(y, 0)
    return [row[x0 * 3 : max(x0, x + w) * 3] for row in rows[y0 : max(y0, y + h)]]


def black_share(rows):
    """How much of a picture is pure black, from 0 to 1: a window that never painted shows black."""
    pixels = sum(len(row) // 3 for row in rows)
    black = sum(sum(1 for x in range(0, len(row), 3) if row[x : x + 3] == b"\0\0\0") for row in rows)
    return black / max(pixels, 1)


def ink_share(rows):
    """How much of a picture stands out from its commonest colour (by more than a quarter of the range in
    one channel at least), from 0 to 1: text on a painted background has some, a plain area none."""
    counts = {}
    for row in rows:
        for x in range(0, len(row), 3):
            counts[row[x : x + 3]] = counts.get(row[x : x + 3], 0) + 1
    if not counts:
        return 0.0
    background = max(counts, key=counts.get)
    ink = sum(n for colour, n in counts.items() if max(abs(a - b) for a, b in zip(colour, background)) > 64)
    return ink / sum(counts.values())


def png(width, height, rows):
    """A PNG of `rows` as screen_rows and xwd_rows give them."""

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 6))
        + chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------------------------------------------
# The widget report


def walk(widgets, ancestors=()):
    """Every widget of a report's widget list with the chain of widgets it lies in, depth first."""
    for widget in widgets:
        yield widget, ancestors
        yield from walk(widget.get("children", []), ancestors + (widget,))


def matches(widget, text=None, cls=None, accessible=None, tip=None, name=None):
    """Whether a widget has all the given properties; a text may also be a compiled pattern."""

    def same(value, wanted):
        if wanted is None:
            return True
        if isinstance(wanted, re.Pattern):
            return value is not None and wanted.fullmatch(value) is not None
        return value == wanted

    return (
        same(widget.get("text"), text)
        and same(widget.get("class"), cls)
        and same(widget.get("accessible"), accessible)
        and same(widget.get("tip"), tip)
        and same(widget.get("name"), name)
    )


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def intersect(a, b):
    x, y = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return [x, y, max(0, right - x), max(0, bottom - y)]


def visible_rect(widget):
    """The part of a widget inside the edges of all the widgets it lies in, or None when nothing is."""
    rect = widget.get("visible", widget["rect"])
    return rect if rect[2] > 0 and rect[3] > 0 else None


class Report:
    """One widget report: the program's windows and their visible widgets. Each widget gets "visible":
    the part of its rectangle that the widgets it lies in (a scrolled area's viewport) do not cut off."""

    def __init__(self, data):
        self.serial = data["serial"]
        self.windows = data["windows"]
        for window in self.windows:
            self._clip(window.get("widgets", []), window["rect"])

    def _clip(self, widgets, bounds):
        for widget in widgets:
            widget["visible"] = intersect(widget["rect"], bounds)
            self._clip(widget.get("children", []), widget["visible"])

    def window(self, title=None, modal=None):
        for window in self.windows:
            if (title is None or window.get("title") == title) and (modal is None or window["modal"] == modal):
                return window
        return None

    def main_window(self):
        """The window that holds the router's view (alerts carry the program's name as their title too)."""
        for window in self.windows:
            if window["class"] == "shell::MainWindow" or any(
                    w["class"] == "router::RouterView" for w in window.get("widgets", [])):
                return window
        return None

    def all(self, within=None, **properties):
        """Every widget with the properties, in every window (or inside the widget `within`)."""
        found = []
        for window in self.windows if within is None else [{"widgets": within.get("children", [])}]:
            for widget, _ in walk(window.get("widgets", [])):
                if matches(widget, **properties):
                    found.append(widget)
        return found

    def one(self, within=None, **properties):
        """The one widget with the properties; None when there is none or more than one."""
        found = self.all(within=within, **properties)
        return found[0] if len(found) == 1 else None

    def containing(self, cls, **properties):
        """The widgets of class `cls` (a pattern) that hold a widget with the properties."""
        found = []
        for window in self.windows:
            for widget, ancestors in walk(window.get("widgets", [])):
                if matches(widget, **properties):
                    found.extend(a for a in ancestors if re.fullmatch(cls, a["class"]))
        return found

    def menu_items(self):
        """The items of every open menu."""
        return [item for window in self.windows for item in window.get("items", [])]

    def menu_item(self, text):
        for item in self.menu_items():
            if item.get("text") == text:
                return item
        return None


# ---------------------------------------------------------------------------------------------------
# The desktop


class Desktop:
    """Xvfb with openbox (or with no window manager). Use as a context manager; everything it started ends
    with it."""

    def __init__(self, folder, width=1920, height=1080, wrapper=(), window_manager=True):
        """`wrapper` goes before the X server's command (a benchmark pins it to a core with taskset);
        without `window_manager`, windows lie on the bare screen, unframed, where the program puts them."""
        self.folder = folder
        self.width, self.height = width, height
        self.wrapper = list(wrapper)
        self.window_manager = window_manager
        self.processes = []
        self.env = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.folder, "xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(
                self.wrapper + ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            )
        self.processes.append(self.xvfb)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                os.close(read_end)
                raise AssertionError("the virtual display did not start: " + self.log("xvfb.log"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        home = os.path.join(self.folder, "desktop-home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home)
        self.env.pop("XAUTHORITY", None)
        if self.window_manager:
            self.start_window_manager()

    def start_window_manager(self):
        """Starts openbox and waits until it manages the display. An openbox that ends without managing it
        (on a loaded machine one has failed to open a display that had just given its number) is started
        again, twice at most."""
        for _ in range(3):
            with open(os.path.join(self.folder, "openbox.log"), "ab") as log:
                openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            self.processes.append(openbox)
            wait_until(lambda: self.window_manager_running() or openbox.poll() is not None, 30,
                       "openbox manages the display")
            if self.window_manager_running():
                return
            time.sleep(0.5)
        raise AssertionError("openbox could not manage the display: " + self.log("openbox.log") +
                             "\nthe display's log: " + self.log("xvfb.log"))

    def close(self):
        for process in reversed(self.processes):
            end_process(process)
        self.processes = []

    def log(self, name):
        try:
            with open(os.path.join(self.folder, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def run(self, *command, check=True):
        """Runs an X client on this display; its output."""
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed: {done.stderr.strip()}")
        return done.stdout

    def window_manager_running(self):
        return "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)

    # Input: the pointer and the keyboard, through the X server.

    def move(self, point):
        self.run("xdotool", "mousemove", str(point[0]), str(point[1]))

    def click(self, point, button=1):
        self.move(point)
        self.run("xdotool", "click", str(button))

    def drag(self, start, end, steps=12):
        """Presses at `start`, moves to `end` in steps, and releases there."""
        self.move(start)
        self.run("xdotool", "mousedown", "1")
        for i in range(1, steps + 1):
            # A pause between moves lets the program see a motion event for each, as from a hand.
            time.sleep(0.02)
            self.move((start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps))
        time.sleep(0.05)
        self.run("xdotool", "mouseup", "1")

    def key(self, *names):
        self.run("xdotool", "key", "--delay", "30", *names)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "20", text)

    # Windows, as the window manager sees them.

    def frame_of(self, xid):
        """The position and size of a window on the screen: (x, y, w, h)."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(xid))
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def is_minimized(self, xid):
        """Whether the window is iconic, as the window manager says."""
        state = self.run("xprop", "-id", str(xid), "WM_STATE", "_NET_WM_STATE", check=False)
        return "Iconic" in state or "_NET_WM_STATE_HIDDEN" in state

    def is_shown(self, xid):
        """Whether the window is mapped and not iconic."""
        info = self.run("xwininfo", "-id", str(xid), check=False)
        return "IsViewable" in info and not self.is_minimized(xid)

    def picture(self, path, xid=None):
        """Writes a PNG of the whole screen, or of one window with its frame, to `path`; its rows of
        pixels (see screen_rows)."""
        if xid is None:
            width, height, rows = screen_rows(self.display)
        else:
            done = subprocess.run(["xwd", "-id", str(xid), "-frame", "-silent"], env=self.env, capture_output=True,
                                  timeout=60)
            if done.returncode != 0:
                raise AssertionError("xwd failed: " + done.stderr.decode(errors="replace"))
            width, height, rows = xwd_rows(done.stdout)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(width, height, rows))
        return rows

    def active_window(self):
        """The X id of the window that has the focus, as the window manager says."""
        return int(self.run("xdotool", "getactivewindow").strip())


# ---------------------------------------------------------------------------------------------------
# The program


# A small Mac: one microphone that hears noise, a pair of speakers, and an app that plays a tone.
SMALL_WORLD = {
    "devices": [
        {"uid": "mic", "name": "Desk Microphone", "input": {"streams": [1], "signal": {"type": "noise", "amplitude": 0.1}}},
        {"uid": "speakers", "name": "Desk Speakers", "output": {"streams": [2]}},
    ],
    "apps": [
        {"bundleID": "com.example.Tone", "name": "Tone Player",
         "play": {"signal": {"type": "sine", "frequency": 440, "amplitude": 0.3}}},
    ],
}

PREFERENCES_FILE = os.path.join("config", "TOLVI", "TOLVI Router.json")


def encode_preferences(values):
    """The program's preferences file: a JSON object whose byte values are {"data": base64}."""
    out = {}
    for key, value in values.items():
        if isinstance(value, (dict, list)):
            value = {"data": base64.b64encode(json.dumps(value).encode()).decode()}
        out[key] = value
    return json.dumps(out, indent=4)


class Program:
    """TOLVI Router installed with its driver in a simulated Mac under `folder`, on `desktop`."""

    def __init__(self, desktop, folder, world=SMALL_WORLD, preferences=None, app_bundle=None, driver_bundle=None):
        self.desktop = desktop
        self.folder = folder
        self.root = os.path.join(folder, "Mac")
        self.home = os.path.join(folder, "home")
        self.report_path = os.path.join(folder, "widgets.json")
        self.launches = []
        app_bundle = app_bundle or os.environ["TOLVI_APP_BUNDLE"]
        driver_bundle = driver_bundle or os.environ["TOLVI_BRIDGE_BUNDLE"]
        subprocess.run([os.path.join(ROOT, "scripts", "install-mac.sh"), app_bundle, driver_bundle, self.root],
                       check=True)
        self.executable = os.path.join(self.root, "Applications", "TOLVI Router.app", "Contents", "MacOS",
                                       "TOLVI Router")
        for sub in ("home", "config", "runtime", "data", "cache"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        self.world = None
        if world is not None:
            self.world = os.path.join(folder, "world.json")
            with open(self.world, "w") as f:
                json.dump(world, f)
        if preferences is not None:
            path = os.path.join(folder, PREFERENCES_FILE)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(encode_preferences(preferences))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def environment(self, extra=None, report=True):
        """The program's environment; without `report`, it writes no widget report (a benchmark's run)."""
        env = dict(self.desktop.env)
        for name in ("TOLVI_ROUTER_AUTOTEST", "TOLVI_ROUTER_SNAPSHOT", "TOLVI_ROUTER_SHOW_GUIDE",
                     "TOLVI_ROUTER_SHOW_ADD", "TOLVI_ROUTER_WIDGETS", "XDG_MUSIC_DIR", "SESSION_MANAGER"):
            env.pop(name, None)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
            XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
            XDG_DATA_HOME=os.path.join(self.folder, "data"),
            XDG_CACHE_HOME=os.path.join(self.folder, "cache"),
            QT_QPA_PLATFORM="xcb",
        )
        if report:
            env.update(TOLVI_ROUTER_WIDGETS=self.report_path)
        env.update(extra or {})
        return env

    def start(self, *arguments, env=None, wrapper=(), report=True):
        """Starts one launch of the program; the process. `wrapper` goes before the command (taskset);
        without `report`, the program writes no widget report."""
        command = list(wrapper) + [self.executable] + (["--world", self.world] if self.world else []) + list(arguments)
        log = os.path.join(self.folder, f"launch-{len(self.launches) + 1}.log")
        with open(log, "wb") as out:
            process = subprocess.Popen(command, env=self.environment(env, report), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT)
        process.log = log
        self.launches.append(process)
        return process

    def output(self, process):
        with open(process.log, errors="replace") as f:
            return f.read()

    def close(self):
        for process in self.launches:
            end_process(process, grace=20 * slower())

    def quit(self, process=None):
        """Ends the program as the system does when the user logs out (SIGTERM); checks it went well."""
        process = process or self.launches[0]
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(20 * slower())
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not quit within the deadline")
        self.check_clean(process)
        if code != 0:
            raise AssertionError(f"the program ended with {code}:\n" + self.output(process)[-4000:])

    def check_clean(self, process):
        text = self.output(process)
        if SANITIZER_REPORT.search(text):
            raise AssertionError("a sanitizer reported:\n" + text[-20000:])

    def alive(self, process=None):
        return (process or self.launches[0]).poll() is None

    # What the program shows

    def report(self):
        """The widget report as last written; None before the first."""
        try:
            with open(self.report_path) as f:
                return Report(json.load(f))
        except (OSError, ValueError):
            return None

    def fresh_report(self):
        """A report begun after this call: what the program shows once it has handled what came before."""
        first = self.report()
        serial = first.serial if first else 0
        return wait_until(lambda: (r := self.report()) and r.serial > serial + 1 and r, 10, "a new widget report")

    def wait_for(self, find, seconds=15, what="the widget"):
        """Waits until `find(report)` gives something; that. A widget found is returned once it has
        settled: at the same place in two reports in a row, so that a sheet still sliding in is not
        clicked where it was a moment before."""
        last = {}

        def look():
            self.check_running()
            report = self.report()
            found = report and find(report)
            if not found:
                last.clear()
                return None
            if not isinstance(found, dict) or "rect" not in found:
                return found
            if last.get("serial") == report.serial:
                return None
            settled = last.get("rect") == found["rect"]
            last.update(serial=report.serial, rect=found["rect"])
            return found if settled else None
        return wait_until(look, seconds, what)

    def wait_for_widget(self, seconds=15, **properties):
        return self.wait_for(lambda r: r.one(**properties), seconds, f"a widget {properties}")

    def wait_for_main_window(self, seconds=30):
        """The main window, once the window manager shows it and it has the keyboard focus."""
        def shown(report):
            window = report.main_window()
            return window and window["active"] and self.desktop.is_shown(window["xid"]) and window
        return self.wait_for(shown, seconds, "the main window, shown and active")

    def check_running(self):
        for process in self.launches[:1]:
            if process.poll() is not None:
                raise AssertionError(f"the program ended ({process.returncode}):\n" + self.output(process)[-6000:])

    # Doing what a user does

    def click(self, widget):
        rect = visible_rect(widget)
        if rect is None:
            raise AssertionError(f"nothing of {widget.get('class')} {widget.get('text')!r} is on screen")
        self.desktop.click(centre(rect))

    def click_widget(self, seconds=15, **properties):
        widget = self.wait_for_widget(seconds, **properties)
        self.click(widget)
        return widget

    def choose(self, text, seconds=10):
        """Chooses the item `text` of the open menu."""
        item = self.wait_for(lambda r: r.menu_item(text), seconds, f"the menu item {text!r}")
        self.desktop.click(centre(item["rect"]))

    # What the program stored

    def preferences(self):
        try:
            with open(os.path.join(self.folder, PREFERENCES_FILE)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def patch(self):
        """The stored patch, decoded; None when there is none."""
        value = self.preferences().get("routerPatch")
        if not isinstance(value, dict) or "data" not in value:
            return None
        return json.loads(base64.b64decode(value["data"]))


def new_folder(name):
    """A fresh folder for one test's desktop and Mac, under the system's temporary folder."""
    return tempfile.mkdtemp(prefix=f"tolvi-e2e-{name}-")
