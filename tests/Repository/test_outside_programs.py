"""The check that a fresh machine gets every outside program the repository starts
(scripts/outside_programs.py), on small repositories made here and a machine given as a table; and the
end-to-end harness's one line when one of its programs is missing."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import outside_programs  # noqa: E402


class TableMachine:
    """A machine whose programs, packages and dependencies are given."""

    def __init__(self, owners, essential=(), depends=None):
        self.owners = owners
        self.essentials = set(essential)
        self.depends = depends or {}

    def is_program(self, name):
        return name in self.owners

    def look_up(self, names):
        pass

    def providers(self, name):
        return set(self.owners.get(name, ()))

    def essential(self, packages):
        return set(packages) & self.essentials

    def dependencies(self, package):
        return set(self.depends.get(package, ()))


MACHINE = TableMachine(
    {"openbox": {"openbox"}, "xdotool": {"xdotool"}, "xprop": {"x11-utils"}, "mktemp": {"coreutils"},
     "python3": {"python3-minimal"}, "soxi": {"sox"}, "Xvfb": {"xvfb"}, "cmake": {"cmake"}},
    essential={"coreutils"}, depends={"python3": {"python3-minimal"}})

HARNESS = """\
    import subprocess
    class Desktop:
        def start(self):
            self.xvfb = subprocess.Popen(self.wrapper + ["Xvfb", "-displayfd", "3"])
            subprocess.Popen(["openbox", "--sm-disable"])
            self.run("xprop", "-root")
            subprocess.run(command)  # a command made elsewhere names no program here
    """

SCRIPT = """\
    #!/usr/bin/env bash
    set -euo pipefail
    display_file=$(mktemp)
    case "$1" in
      cpu) bench=Cpu ;;   # a case's pattern is no command
    esac
    FOO=1 cmake -S . -B build >/dev/null
    exec python3 "$root/bench/$bench" "$@"
    """


class OutsideProgramsTest(unittest.TestCase):
    def repository(self, packages, listed, files):
        """A repository whose install-deps.sh installs `packages`, whose list is `listed` ({program:
        package}), holding `files` ({path: text})."""
        root = tempfile.mkdtemp(prefix="outside-programs-")
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        files = dict(files)
        files["scripts/install-deps.sh"] = "packages=(\n  " + " ".join(packages) + "\n)\napt-get install\n"
        files["scripts/outside-programs.txt"] = "# program package started by\n" + "".join(
            f"{name} {package} e2e\n" for name, package in listed.items())
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(textwrap.dedent(text))
        return root

    COMPLETE = dict(
        packages=["openbox", "x11-utils", "xvfb", "cmake", "python3", "sox"],
        listed={"openbox": "openbox", "xprop": "x11-utils", "Xvfb": "xvfb", "cmake": "cmake", "python3": "python3"},
        files={"tests/EndToEnd/desktop.py": HARNESS, "scripts/run.sh": SCRIPT})

    def problems(self, machine=MACHINE, **changes):
        return outside_programs.problems(self.repository(**dict(self.COMPLETE, **changes)), machine)

    def test_a_complete_list_of_installed_packages_passes(self):
        self.assertEqual(self.problems(), [])

    def test_each_gap_is_named_with_its_program_and_package(self):
        cases = [
            ("a package that install-deps.sh leaves out",
             dict(packages=["x11-utils", "xvfb", "cmake", "python3"]),
             "openbox: its package openbox is not installed by scripts/install-deps.sh"),
            ("a program started but not listed",
             dict(files={"tests/EndToEnd/desktop.py": HARNESS + "    subprocess.run(['xdotool', 'key'])\n",
                         "scripts/run.sh": SCRIPT}),
             "xdotool (xdotool) is started by tests/EndToEnd/desktop.py but is not listed"),
            ("a program that a C++ test runs through popen",
             dict(files={"tests/AudioCore/WavTests.cpp": 'run("soxi -s \'" + path + "\'");\n'}),
             "soxi (sox) is started by tests/AudioCore/WavTests.cpp but is not listed"),
            ("a listed program that its listed package does not bring",
             dict(listed=dict(self.COMPLETE["listed"], xprop="openbox")),
             "xprop comes from x11-utils, not from openbox"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                found = self.problems(**changes)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_a_listed_program_that_is_not_installed_says_to_run_the_installer(self):
        machine = TableMachine({k: v for k, v in MACHINE.owners.items() if k != "openbox"},
                               MACHINE.essentials, MACHINE.depends)
        found = self.problems(machine)
        self.assertEqual(len(found), 1, found)
        self.assertIn("openbox is not installed here", found[0])
        self.assertIn("run scripts/install-deps.sh", found[0])

    def test_the_sources_are_read_for_the_programs_they_start(self):
        self.assertEqual(outside_programs.started_in_python(textwrap.dedent(HARNESS)), {"Xvfb", "openbox", "xprop"})
        self.assertEqual(outside_programs.started_in_shell(textwrap.dedent(SCRIPT)) & set(MACHINE.owners),
                         {"mktemp", "cmake", "python3"})
        self.assertEqual(outside_programs.started_in_shell("git ls-files '*.h' | xargs clang-format --dry-run\n"),
                         {"git", "xargs", "clang-format"})


class HarnessTest(unittest.TestCase):
    def test_a_missing_program_ends_an_end_to_end_run_in_one_line(self):
        """Every program of the harness but openbox is on PATH: the run ends at once, before any test, with
        one line that names openbox, its package and the installer."""
        folder = tempfile.mkdtemp(prefix="outside-programs-path-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        for name, (_, starters) in outside_programs.read_manifest().items():
            if "e2e" in starters and name != "openbox":
                os.symlink("/bin/true", os.path.join(folder, name))
        done = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "EndToEnd", "test_window.py")],
                              env=dict(os.environ, PATH=folder), capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stderr.strip().splitlines(),
                         ["end-to-end: openbox (package openbox) not installed: run scripts/install-deps.sh"])


if __name__ == "__main__":
    unittest.main()
