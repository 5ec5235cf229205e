"""The run script's virtual display (scripts/on-virtual-display.sh, which scripts/run.sh runs the program
with on a machine without a display): whether the program ends by itself or the script is stopped,
nothing the script started outlives it.

The script runs in a session of its own, so that everything it starts can be found afterwards by the
session id, whatever its name.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402
from desktop import ROOT, SANITIZER_REPORT, new_folder, slower, wait_until  # noqa: E402

SCRIPT = os.path.join(ROOT, "scripts", "on-virtual-display.sh")


def session_processes(sid):
    """The ids and names of the processes in session `sid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The fields after the name in parentheses: state, ppid, pgrp, session, ...
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[3]) == sid and fields[0] != "Z":
            found.append((int(entry), stat[stat.find("(") + 1:stat.rfind(")")]))
    return found


def executable(pid):
    """The program that process `pid` runs, or None once it has ended (a short-lived helper of the script
    may end between the listing and this look)."""
    try:
        return os.path.realpath(f"/proc/{pid}/exe", strict=True)
    except OSError:
        return None


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.folder = new_folder("run-script")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = os.path.join(os.environ["TOLVI_APP_BUNDLE"], "Contents", "MacOS", "TOLVI Router")
        self.report = os.path.join(self.folder, "widgets.json")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
            env.pop(name, None)
        for sub in ("home", "config", "runtime"):
            os.makedirs(os.path.join(self.folder, sub))
        os.chmod(os.path.join(self.folder, "runtime"), 0o700)
        env.update(HOME=os.path.join(self.folder, "home"), XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"), TOLVI_ROUTER_WIDGETS=self.report)
        self.env = env

    def start(self, *arguments):
        script = subprocess.Popen([SCRIPT, os.path.join(self.folder, "window.png"), self.program, *arguments],
                                  env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.end_session, script.pid)
        return script

    def end_session(self, sid):
        # Only when a test failed is anything left; it goes by the ids found.
        for pid, _ in session_processes(sid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def check_nothing_left(self, script, output):
        self.assertEqual(session_processes(script.pid), [], "processes the script started outlive it")
        self.assertNotRegex(output.decode(errors="replace"), SANITIZER_REPORT)

    def window_shown(self):
        try:
            with open(self.report) as f:
                return any(w.get("title") == "TOLVI Router" for w in json.load(f)["windows"])
        except (OSError, ValueError):
            return False

    def test_a_program_that_ends_at_once_leaves_nothing(self):
        script = self.start("--help")
        output, _ = script.communicate(timeout=60)
        self.assertEqual(script.returncode, 0, output)
        self.assertIn(b"Usage: TOLVI Router", output)
        self.check_nothing_left(script, output)

    def test_a_failing_program_leaves_nothing_and_its_status_is_kept(self):
        script = self.start("--frobnicate")
        output, _ = script.communicate(timeout=60)
        self.assertEqual(script.returncode, 2, output)
        self.check_nothing_left(script, output)

    def preferences(self):
        return os.path.join(self.folder, "config", "TOLVI", "TOLVI Router.json")

    def start_and_wait_for_the_window(self):
        for path in (self.report, self.preferences()):
            if os.path.exists(path):
                os.remove(path)
        script = self.start()
        wait_until(self.window_shown, 60, "the program shows its window on the virtual display")
        # It stores its patch at start; what is found later was stored when it quit.
        wait_until(lambda: os.path.exists(self.preferences()), 30, "the program stores its patch")
        os.remove(self.preferences())
        return script

    def test_a_program_that_quits_after_its_picture_leaves_nothing(self):
        script = self.start_and_wait_for_the_window()
        wait_until(lambda: os.path.exists(os.path.join(self.folder, "window.png")), 30, "the window's picture")
        program = [pid for pid, _ in session_processes(script.pid)
                   if executable(pid) == os.path.realpath(self.program)]
        self.assertEqual(len(program), 1)
        os.kill(program[0], signal.SIGTERM)  # as "Quit TOLVI Router" in its menu does
        output, _ = script.communicate(timeout=60 * slower())
        self.assertEqual(script.returncode, 0, output)
        self.assertIn(b"a picture of the window is in", output)
        self.check_nothing_left(script, output)
        self.assertTrue(os.path.exists(self.preferences()), "the program saved its patch as it quit")

    def test_stopping_the_script_quits_the_program_and_leaves_nothing(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                script = self.start_and_wait_for_the_window()
                # Ctrl-C sends its signal to the whole group in the terminal's foreground.
                if stop == signal.SIGINT:
                    os.killpg(script.pid, stop)
                else:
                    script.send_signal(stop)
                output, _ = script.communicate(timeout=60 * slower())
                self.assertNotEqual(script.returncode, 0, output)
                self.check_nothing_left(script, output)
                self.assertTrue(os.path.exists(self.preferences()), "the program quit as asked and saved its patch")


if __name__ == "__main__":
    desktop.require_programs()
    unittest.main()
