#!/usr/bin/env python3
"""Checks that a fresh machine gets every program outside this repository that the repository starts.

scripts/outside-programs.txt lists those programs, each with the Debian package that provides it. This
check fails, naming the program and the package, when
  - a script, test or benchmark starts a program that the list leaves out (programs of Debian's
    essential packages, such as coreutils, are on every machine and need no entry);
  - a listed program's package is not one that scripts/install-deps.sh installs;
  - the program is not installed here, or comes from a package that install-deps.sh does not install
    (looked up with dpkg, so the list cannot name the wrong package unnoticed).

What the repository starts is read from its sources: the programs that Python code hands to
subprocess (and to the end-to-end harness's run()), the command words of the shell scripts and of
.ci/run, and the commands that C++ tests run through popen(). scripts/install-deps.sh itself is not
read: it runs before anything is installed, with what every Debian machine has.

The end-to-end harness imports this module to say, in one line, which of its programs are missing.

    outside_programs.py [ROOT]      exits 1 and says what is wrong, else 0
"""

import ast
import os
import re
import shlex
import shutil
import subprocess
import sys

MANIFEST = os.path.join("scripts", "outside-programs.txt")
INSTALLER = os.path.join("scripts", "install-deps.sh")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where Debian's packages put programs; a copy elsewhere on PATH (/usr/local, a version manager's
# shims) is not what a fresh machine has.
SYSTEM_DIRS = ("/usr/bin", "/bin", "/usr/sbin", "/sbin")


# ---------------------------------------------------------------------------------------------------
# The list and the installer


def read_manifest(root=ROOT):
    """{program: (package, [who starts it])} from scripts/outside-programs.txt."""
    programs = {}
    with open(os.path.join(root, MANIFEST)) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) >= 2:
                programs[words[0]] = (words[1], words[2:])
    return programs


def read_installed_packages(root=ROOT):
    """The packages that scripts/install-deps.sh installs: the words of its `packages=( ... )` list."""
    with open(os.path.join(root, INSTALLER)) as f:
        text = f.read()
    found = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M)
    if not found:
        raise ValueError(f"{INSTALLER} has no packages=( ... ) list")
    return {w for line in found.group(1).splitlines() for w in line.split("#", 1)[0].split()}


def missing_programs(starter, root=ROOT):
    """The listed programs started by `starter` that are not on PATH: [(program, package)]."""
    return [(name, package) for name, (package, starters) in sorted(read_manifest(root).items())
            if starter in starters and shutil.which(name) is None]


# ---------------------------------------------------------------------------------------------------
# What the sources start

PROGRAM_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")
STARTERS = {"Popen", "run", "call", "check_call", "check_output"}


def first_string(node):
    """The program of a command given as a string, a list, or a list added to another (wrapper + [...])."""
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return node.value
    if isinstance(node, (ast.List, ast.Tuple)) and node.elts:
        return first_string(node.elts[0])
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
        return first_string(node.left) or first_string(node.right)
    return None


def started_in_python(source):
    """Programs handed to subprocess or to a run(...) of the harness, by name."""
    names = set()
    for node in ast.walk(ast.parse(source)):
        if not isinstance(node, ast.Call) or not node.args:
            continue
        func = node.func
        called = func.attr if isinstance(func, ast.Attribute) else getattr(func, "id", None)
        if called in STARTERS:
            program = first_string(node.args[0])
            if program and PROGRAM_NAME.match(program.split(" ")[0]):
                names.add(program.split(" ")[0])
    return names


SHELL_WORDS = {
    # keywords and builtins, which start no program
    "!", "[", "[[", "]]", "{", "}", "case", "esac", "if", "then", "elif", "else", "fi", "for", "while",
    "until", "do", "done", "in", "function", "select", "time", ".", ":", "alias", "break", "cd",
    "continue", "declare", "echo", "eval", "exit", "export", "false", "getopts", "hash", "local", "printf",
    "pwd", "read", "readonly", "return", "set", "shift", "source", "test", "trap", "true", "type", "ulimit",
    "umask", "unset", "wait", "kill", "jobs", "command", "builtin", "exec",
}
# Words after which the next word is the program that runs.
SHELL_PREFIXES = {"!", "then", "elif", "else", "do", "if", "while", "until", "time", "exec", "command",
                  "xargs", "env", "nice", "taskset", "timeout", "setsid"}


def started_in_shell(source):
    """The command words of a shell script: the first word of each simple command, and the program that a
    prefix such as exec or xargs runs."""
    names = set()
    text = re.sub(r"\\\n", " ", source)
    for line in text.splitlines():
        # A command substitution starts a command; a variable's value is no program name.
        lexer = shlex.shlex(line.replace("$(", "( "), posix=True, punctuation_chars=True)
        lexer.commenters = "#"
        lexer.wordchars += "$@{}:?%,[]!^+"
        try:
            tokens = list(lexer)
        except ValueError:  # a quote that spans lines: its words are text, not commands
            continue
        expect_command, after_prefix = True, False
        for token in tokens:
            if token in (";", ";;", "&", "&&", "|", "||", "(", ")", "|&"):
                expect_command, after_prefix = True, False
                continue
            if not expect_command or (after_prefix and (token.startswith("-") or token.isdigit())):
                continue
            if "=" in token and not token.startswith("="):
                continue  # an assignment before the command
            if token in SHELL_PREFIXES:
                after_prefix = True
                if token not in SHELL_WORDS:
                    names.add(token)
                continue
            expect_command = False
            if token not in SHELL_WORDS and PROGRAM_NAME.match(token):
                names.add(token)
    return names


CPP_COMMAND = re.compile(r"\b(?:popen|run|system)\(\(?\"([A-Za-z0-9_.+-]+)[ \"]")


def started_in_cpp(source):
    """Programs that a test runs through a shell command it writes out: popen("soxi ..."), run("nm ...")."""
    return set(CPP_COMMAND.findall(source))


def sources(root):
    """(path, kind) of every file whose commands are read."""
    skip = {os.path.join(root, INSTALLER)}
    for top in ("scripts", "tests", "bench", "tools", ".ci"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if not d.startswith("build")]
            for name in files:
                path = os.path.join(folder, name)
                if path in skip:
                    continue
                if name.endswith(".py"):
                    yield path, started_in_python
                elif name.endswith(".sh") or (top == ".ci" and name == "run"):
                    yield path, started_in_shell
                elif name.endswith((".cpp", ".h")):
                    yield path, started_in_cpp


def started_programs(root=ROOT):
    """{program: [files that start it]} over the repository's sources."""
    started = {}
    for path, reader in sources(root):
        with open(path, errors="replace") as f:
            for name in reader(f.read()):
                started.setdefault(name, []).append(os.path.relpath(path, root))
    return started


# ---------------------------------------------------------------------------------------------------
# What this machine's packages say


class Machine:
    """Looks programs and packages up on this machine through dpkg, in two queries in all; tests put a
    table in its place."""

    def __init__(self):
        self._packages = None
        self._owners = {}

    def is_program(self, name):
        return shutil.which(name) is not None or self.system_path(name) is not None

    @staticmethod
    def system_path(name):
        for folder in SYSTEM_DIRS:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
        return None

    def look_up(self, names):
        """Finds the owners of all `names` at once: dpkg reads its whole file list for every query."""
        paths = {}
        for name in names:
            path = self.system_path(name)
            if path is not None:
                # /bin and /usr/bin are one folder on a merged /usr, and a link's package may differ from
                # its target's: ask for each.
                paths[name] = {path, os.path.realpath(path)} | {os.path.join(d, name) for d in SYSTEM_DIRS}
            self._owners.setdefault(name, set())
        everything = sorted(set().union(*paths.values())) if paths else []
        if not everything:
            return
        done = subprocess.run(["dpkg-query", "-S", *everything], capture_output=True, text=True)
        for line in done.stdout.splitlines():
            if ": " not in line:
                continue
            owners, path = line.split(": ", 1)
            for name, candidates in paths.items():
                if path.strip() in candidates:
                    self._owners[name] |= {bare(p) for p in owners.split(", ")}

    def providers(self, name):
        """The packages that own the program's file, or the file its links lead to."""
        if name not in self._owners:
            self.look_up([name])
        return self._owners[name]

    def essential(self, packages):
        return {p for p in packages if self.package(p)[0]}

    def dependencies(self, package):
        """The packages that `package` depends on directly, which it brings along."""
        return self.package(package)[1]

    def package(self, name):
        """(essential, direct dependencies) of an installed package; (False, set()) for another."""
        if self._packages is None:
            fmt = "${Package}\\t${Essential}\\t${Depends}, ${Pre-Depends}\\n"
            done = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True)
            self._packages = {}
            for line in done.stdout.splitlines():
                package, essential, depends = (line.split("\t") + ["", ""])[:3]
                self._packages[package] = (essential == "yes", {
                    bare(alternative.split()[0]) for part in depends.split(",")
                    for alternative in part.split("|") if alternative.strip()})
        return self._packages.get(name, (False, set()))


def bare(package):
    """A package name without its architecture (clang-format:amd64)."""
    return package.strip().split(":")[0]


def problems(root=ROOT, machine=None):
    """What keeps a fresh machine from having a program the repository starts, a line each."""
    machine = machine or Machine()
    listed = read_manifest(root)
    installed = read_installed_packages(root)
    brought = installed | {d for p in installed for d in machine.dependencies(p)}
    started = started_programs(root)
    machine.look_up(sorted(set(started) | set(listed)))
    found = []
    for name, files in sorted(started.items()):
        if name in listed or not machine.is_program(name):
            continue
        owners = machine.providers(name)
        if owners and machine.essential(owners):
            continue
        package = ", ".join(sorted(owners)) or "no package"
        found.append(f"{name} ({package}) is started by {', '.join(sorted(files))} "
                     f"but is not listed in {MANIFEST}")
    for name, (package, _) in sorted(listed.items()):
        if package not in installed and not machine.essential({package}):
            found.append(f"{name}: its package {package} is not installed by {INSTALLER}")
            continue
        owners = machine.providers(name)
        if not owners:
            found.append(f"{name} is not installed here, though {INSTALLER} lists its package {package}: "
                         f"run {INSTALLER}, or correct the package in {MANIFEST}")
        elif not owners & (brought | machine.essential(owners)):
            found.append(f"{name} comes from {', '.join(sorted(owners))}, which {INSTALLER} does not install "
                         f"({MANIFEST} says {package})")
        elif package not in owners and not owners & machine.dependencies(package):
            found.append(f"{name} comes from {', '.join(sorted(owners))}, not from {package} as {MANIFEST} says")
    return found


def main(argv):
    root = os.path.abspath(argv[1]) if len(argv) > 1 else ROOT
    found = problems(root)
    for line in found:
        print(f"outside programs: {line}", file=sys.stderr)
    if found:
        return 1
    print(f"outside programs: all {len(read_manifest(root))} come from packages that {INSTALLER} installs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
