"""End-to-end tests of the real program: the built bundle on Xvfb under openbox, driven by real pointer
and key events, its state checked from outside (see desktop.py). Each test leaves pictures of the screen
in the pictures folder (build/pictures, or TOLVI_PICTURES_DIR), named e2e-<test>-<step>.png.

Run one: TOLVI_APP_BUNDLE=... TOLVI_BRIDGE_BUNDLE=... python3 tests/EndToEnd/test_window.py WindowTest.test_x
(CTest sets both; see CMakeLists.txt here.)
"""

import json
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402
from desktop import (ROOT, Desktop, Program, black_share, centre, ink_share, new_folder, region,  # noqa: E402
                     visible_rect, wait_until, walk)

PICTURES = os.environ.get("TOLVI_PICTURES_DIR", os.path.join(ROOT, "build", "pictures"))

MIC = {"kind": "device", "deviceUID": "mic", "muteOriginal": False, "name": "Desk Microphone", "gainDB": 0.0,
       "muted": False, "color": 0}
SPEAKERS = {"kind": "device", "deviceUID": "speakers", "name": "Desk Speakers", "gainDB": 0.0, "muted": False}
RECORDER = {"kind": "recorder", "name": "Recorder", "gainDB": 0.0, "muted": False}


def patch(sources, outputs, cables=()):
    return {"sources": sources, "outputs": outputs, "cables": [list(c) for c in cables]}


CARD = r"router::(SourceCard|OutputCard)"


def bare_screen(test):
    """Runs `test` on a desktop without a window manager: nothing frames, places or activates the windows."""
    test.window_manager = False
    return test


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.name = self.id().rsplit(".", 1)[-1].removeprefix("test_")
        self.folder = new_folder(self.name)
        self.addCleanup(self.remove_folder)
        window_manager = getattr(getattr(self, self._testMethodName), "window_manager", True)
        self.desktop = Desktop(self.folder, window_manager=window_manager)
        self.addCleanup(self.desktop.close)
        self.desktop.start()
        self.step = 0

    def remove_folder(self):
        # Runs after the program and the desktop have ended; a failed test's folder is kept.
        if self.failed():
            print(f"\nthe test's folder (logs, preferences, widget report) stays in {self.folder}", file=sys.stderr)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    # Helpers

    def program(self, preferences=None, seen_guide=True, **kwargs):
        """The program in a Mac of this test's own; the guide already seen unless `seen_guide` is false."""
        values = dict(preferences or {})
        if seen_guide:
            values.setdefault("sawWelcomeGuide", True)
        program = Program(self.desktop, self.folder, preferences=values or None, **kwargs)
        self.addCleanup(program.close)
        self.addCleanup(self.picture_if_failed)
        return program

    def started(self, preferences=None):
        """The program started with `preferences` (the microphone and the speakers, unconnected, by
        default), once its window is on screen."""
        program = self.program(preferences or {"routerPatch": patch([MIC], [SPEAKERS])})
        program.start()
        program.wait_for_main_window()
        return program

    def failed(self):
        result = self._outcome.result
        return any(test is self for test, _ in result.failures + result.errors) or not self._outcome.success

    def picture_if_failed(self):
        if self.failed():
            self.picture("failed")

    def picture(self, what, xid=None):
        """A picture of the screen (or of the window `xid`) in the pictures folder; its rows of pixels."""
        self.step += 1
        return self.desktop.picture(os.path.join(PICTURES, f"e2e-{self.name}-{self.step}-{what}.png"), xid)

    def alert_on_screen(self, program, heading, what):
        """Waits until the screen shows the alert headed `heading` painted, and keeps that picture of the
        whole screen as `what`; the alert's window in the widget report. Painted: its body is not black,
        and its heading and each of its buttons show text on their background."""
        program.wait_for_widget(text=heading)

        def alert(report):
            for window in report.windows:
                if window["modal"] and any(w.get("text") == heading for w, _ in walk(window.get("widgets", []))):
                    return window
            return None
        window = program.wait_for(alert, what=f"the alert {heading!r}, a modal window, settled")
        parts = [w for w, _ in walk(window["widgets"]) if w.get("text") == heading or w["class"] == "QPushButton"]
        self.step += 1
        path = os.path.join(PICTURES, f"e2e-{self.name}-{self.step}-{what}.png")
        seen = {}

        def painted():
            rows = self.desktop.picture(path)
            seen["black"] = black_share(region(rows, window["rect"]))
            seen["ink"] = {w.get("text"): round(ink_share(region(rows, visible_rect(w))), 3) for w in parts}
            return seen["black"] < 0.2 and all(ink > 0.02 for ink in seen["ink"].values())
        try:
            wait_until(painted, 10, "the alert painted")
        except AssertionError:
            raise AssertionError(f"the screen does not show the alert {heading!r} painted at {window['rect']}: "
                                 f"{seen['black']:.0%} of it black, the share of ink in its texts {seen['ink']} "
                                 f"(see {path})") from None
        return window

    def card(self, program, title, seconds=15):
        """The input or output card whose title is `title`."""
        def find(report):
            cards = report.containing(CARD, text=title)
            return cards[-1] if cards else None
        return program.wait_for(find, seconds, f"the card {title!r}")

    def in_card(self, program, title, seconds=15, **properties):
        """The widget with the properties inside the card titled `title`."""
        def find(report):
            cards = report.containing(CARD, text=title)
            return cards and report.one(within=cards[-1], **properties)
        return program.wait_for(find, seconds, f"{properties} in the card {title!r}")

    def input_dot(self, program, title):
        """The dot of the input card titled `title`, from which cables are dragged."""
        def find(report):
            cards = report.containing(r"router::SourceCard", text=title)
            if not cards:
                return None
            top, height = cards[-1]["rect"][1], cards[-1]["rect"][3]
            for dot in report.all(cls="router::PortDot", accessible=re.compile("Drag onto an output.*")):
                if top <= dot["rect"][1] + dot["rect"][3] // 2 < top + height:
                    return dot
            return None
        return program.wait_for(find, 15, f"the dot of the input {title!r}")

    def open_card_menu(self, program, title):
        program.click(self.in_card(program, title, accessible="More"))

    def open_program_menu(self, program):
        """Opens the program's menu, which the window's menu bar holds where no tray area shows it: the
        bar's one title, at its left end."""
        bar = program.wait_for_widget(cls="QMenuBar")
        x, y, _, h = visible_rect(bar)
        self.desktop.click((x + 30, y + h // 2))

    def wait_for_patch(self, program, condition, what, seconds=10):
        return wait_until(lambda: (p := program.patch()) is not None and condition(p) and p, seconds, what)

    def make_virtual_device(self, program, name):
        """Makes a virtual device through "Add output" → "New virtual device…"; its card."""
        program.click_widget(text="Add output")
        program.choose("    New virtual device…")
        field = program.wait_for_widget(accessible="Name", cls="router::TextField")
        program.click(field)
        self.desktop.key("ctrl+a")
        self.desktop.type(name)
        program.click_widget(text="Create")
        return self.card(program, name, seconds=20)

    def storage(self, program):
        """The driver's storage in the simulated Mac, as text."""
        folder = os.path.join(program.root, "Library", "Preferences", "Audio", "Data")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
        return text

    # The tests

    def test_finish_the_guide(self):
        program = self.program(seen_guide=False)
        program.start()
        get_started = program.wait_for_widget(text="Get started", seconds=30)
        self.picture("guide")
        program.click(get_started)
        program.wait_for(lambda r: not r.all(text="Get started"), what="the guide closes")
        self.picture("closed")
        self.assertTrue(program.alive())
        program.quit()
        self.assertIs(program.preferences().get("sawWelcomeGuide"), True)

    def test_drag_a_cable_from_an_input_to_an_output(self):
        program = self.started()
        dot = self.input_dot(program, "Desk Microphone")
        target = self.card(program, "Desk Speakers")
        self.picture("before")
        self.desktop.drag(centre(dot["rect"]), centre(target["rect"]))
        self.wait_for_patch(program, lambda p: p["cables"] == [[0, 0]], "the cable is stored")
        self.in_card(program, "Desk Speakers", accessible="Desk Microphone")  # its chip
        self.picture("connected")
        program.quit()

    def test_delete_a_virtual_device_answering_cancel_then_delete(self):
        program = self.started()
        self.make_virtual_device(program, "Podcast Mic")
        wait_until(lambda: "Podcast Mic" in self.storage(program), 10, "the driver keeps the new device")

        for answer in ("Cancel", "Delete"):
            self.open_card_menu(program, "Podcast Mic")
            program.choose("Delete device…")
            button = program.wait_for_widget(text=answer, cls=re.compile(".*Button.*"))
            self.alert_on_screen(program, "Delete “Podcast Mic”?", f"alert-{answer.lower()}")
            program.click(button)
            program.wait_for(lambda r: not r.all(text="Delete “Podcast Mic”?"), what="the alert closes")
            program.fresh_report()
            self.assertTrue(program.alive(), program.output(program.launches[0])[-3000:])
            if answer == "Cancel":
                self.card(program, "Podcast Mic")
                self.assertIn("Podcast Mic", self.storage(program))

        program.wait_for(lambda r: not r.containing(CARD, text="Podcast Mic"), what="the card goes")
        wait_until(lambda: "Podcast Mic" not in self.storage(program), 10, "the driver forgets the device")
        self.picture("deleted")
        self.assertTrue(program.alive())
        program.quit()
        self.assertNotIn("Podcast Mic", json.dumps(program.patch()))

    def test_uninstall_asks_first_and_escape_keeps_everything(self):
        program = self.started()
        self.open_program_menu(program)
        program.choose("Uninstall TOLVI Router…")
        self.alert_on_screen(program, "Uninstall TOLVI Router?", "alert")
        self.desktop.key("Escape")
        program.wait_for(lambda r: not r.all(text="Uninstall TOLVI Router?"), what="the alert closes")
        program.fresh_report()
        self.assertTrue(program.alive())
        self.assertTrue(os.path.isdir(os.path.join(program.root, "Applications", "TOLVI Router.app")))
        self.assertIn("routerPatch", program.preferences())
        program.quit()

    @bare_screen
    def test_alerts_show_and_answer_keys_without_a_window_manager(self):
        program = self.started()
        self.make_virtual_device(program, "Podcast Mic")
        # Return answers the last button of an alert that would destroy something: neither key deletes.
        for key in ("Escape", "Return"):
            self.open_card_menu(program, "Podcast Mic")
            program.choose("Delete device…")
            self.alert_on_screen(program, "Delete “Podcast Mic”?", f"alert-{key.lower()}")
            self.desktop.key(key)
            program.wait_for(lambda r: not r.all(text="Delete “Podcast Mic”?"), what="the alert closes")
        program.fresh_report()
        self.card(program, "Podcast Mic")
        self.assertIn("Podcast Mic", self.storage(program))
        self.open_program_menu(program)
        program.choose("Uninstall TOLVI Router…")
        self.alert_on_screen(program, "Uninstall TOLVI Router?", "uninstall-alert")
        # The alert blocks its window until it is answered, with nothing but the program to see to it.
        program.click(program.report().one(text="Add input"))
        program.fresh_report()
        self.assertIsNotNone(program.report().one(text="Uninstall TOLVI Router?"))
        self.desktop.key("Escape")
        program.wait_for(lambda r: not r.all(text="Uninstall TOLVI Router?"), what="the alert closes")
        program.fresh_report()
        self.assertFalse(program.report().all(text="Add an input"), "a click on the blocked window opened a sheet")
        self.assertTrue(program.alive())
        program.quit()

    def test_add_an_input_through_the_add_input_sheet(self):
        program = self.started()
        program.click_widget(text="Add input")
        program.wait_for_widget(text="Add an input")
        self.picture("sheet")
        program.click_widget(accessible="Add Test tone")
        program.click_widget(accessible="Add Tone Player")
        self.wait_for_patch(program, lambda p: [s["kind"] for s in p["sources"]] == ["device", "tone", "app"],
                            "the tone and the app are stored as inputs")
        program.click_widget(text="Done")
        program.wait_for(lambda r: not r.all(text="Add an input"), what="the sheet closes")
        self.card(program, "Tone Player")
        self.picture("added")
        program.quit()

    def test_rename_a_virtual_device(self):
        program = self.started()
        self.make_virtual_device(program, "Podcast Mic")
        self.open_card_menu(program, "Podcast Mic")
        program.choose("Rename device…")
        field = program.wait_for_widget(accessible="Name", cls="router::TextField", text="Podcast Mic")
        self.picture("sheet")
        program.click(field)
        self.desktop.key("ctrl+a")
        self.desktop.type("Interview Mic")
        self.desktop.key("Return")
        self.card(program, "Interview Mic", seconds=20)
        wait_until(lambda: "Interview Mic" in self.storage(program), 10, "the driver keeps the new name")
        self.assertNotIn("Podcast Mic", self.storage(program))
        self.picture("renamed")
        program.quit()

    def record_for_a_second(self, folder):
        """The program, recording the microphone into `folder` for a second."""
        program = self.started({"routerPatch": patch([MIC], [RECORDER], [(0, 0)]), "recordingFolder": folder})
        program.click(self.in_card(program, "Recorder", text="Record"))
        self.in_card(program, "Recorder", accessible=re.compile(r"0:00:0[1-9]"))
        self.in_card(program, "Recorder", accessible="Stop")
        return program

    def test_start_and_stop_a_recording(self):
        folder = os.path.join(self.folder, "home", "Recordings")
        os.makedirs(folder)
        program = self.record_for_a_second(folder)
        self.picture("recording")
        program.click(self.in_card(program, "Recorder", accessible="Stop"))
        self.in_card(program, "Recorder", text="Show file")
        files = [f for f in os.listdir(folder) if f.endswith(".wav")]
        self.assertEqual(len(files), 1, files)
        with open(os.path.join(folder, files[0]), "rb") as f:
            header = f.read(12)
        self.assertEqual((header[:4], header[8:12]), (b"RIFF", b"WAVE"))
        self.assertGreater(os.path.getsize(os.path.join(folder, files[0])), 48000)
        self.picture("stopped")
        program.quit()

    def test_a_recording_whose_folder_is_replaced_by_a_file_is_kept(self):
        folder = os.path.join(self.folder, "home", "Recordings")
        os.makedirs(folder)
        program = self.record_for_a_second(folder)
        # The folder goes away under the recording, and a file takes its name.
        shutil.rmtree(folder)
        with open(folder, "w") as f:
            f.write("not a folder")
        program.click(self.in_card(program, "Recorder", accessible="Stop"))
        banner = program.wait_for(lambda r: [w for w in r.all(cls="QLabel")
                                             if ".wav" in w.get("text", "")], what="a message that names the file")
        self.picture("message")
        message = banner[0]["text"]
        # The message may name the file that could not be made as well as the one the audio went to.
        named = [os.path.join(program.home, p[2:]) if p.startswith("~/") else p
                 for p in re.findall(r"~?/[^“”\"\n]*?\.wav", message)]
        kept = [p for p in named if os.path.isfile(p) and os.path.getsize(p) > 48000]
        self.assertTrue(kept, f"the recorded audio is in a file the message names: {message}")
        self.assertTrue(program.alive())
        program.quit()

    def test_a_sheet_moves_with_its_window(self):
        program = self.started()
        window = program.report().main_window()
        program.click_widget(text="Add input")
        before = program.wait_for_widget(text="Add an input")["rect"]
        frame = self.desktop.frame_of(window["xid"])
        self.desktop.run("xdotool", "windowmove", str(window["xid"]), str(frame[0] - 300), str(frame[1] + 120))
        wait_until(lambda: self.desktop.frame_of(window["xid"])[:2] != frame[:2], 10, "the window moves")
        moved = self.desktop.frame_of(window["xid"])
        dx, dy = moved[0] - frame[0], moved[1] - frame[1]

        def followed(report):
            title = report.one(text="Add an input")
            return title and title["rect"][:2] == [before[0] + dx, before[1] + dy] and title
        title = program.wait_for(followed, 10, f"the sheet follows its window by ({dx}, {dy})")
        main = program.report().main_window()["rect"]
        self.assertTrue(main[0] <= title["rect"][0] < main[0] + main[2] and main[1] <= title["rect"][1] < main[1] + main[3],
                        f"the sheet {title['rect']} lies on its window {main}")
        self.picture("moved")
        program.quit()

    def test_minimise_and_start_again(self):
        program = self.program({"routerPatch": patch([MIC], [SPEAKERS])})
        first = program.start()
        xid = program.wait_for_main_window()["xid"]
        self.desktop.run("xdotool", "windowminimize", str(xid))
        wait_until(lambda: self.desktop.is_minimized(xid), 10, "the window is minimised")
        self.picture("minimised")
        second = program.start()
        self.assertEqual(second.wait(30), 0, program.output(second))
        program.check_clean(second)
        wait_until(lambda: self.desktop.is_shown(xid), 10, "the window comes back")
        program.wait_for(lambda r: r.main_window() and r.main_window()["state"] == "normal", what="shown")
        self.picture("back")
        self.assertTrue(program.alive(first))
        program.quit(first)


if __name__ == "__main__":
    desktop.require_programs()
    unittest.main()
