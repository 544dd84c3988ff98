"""Shared helpers for the end-to-end suite: the built programs, runs with standard
output redirected, and runs on a pseudo-terminal whose screen is read back."""

import os
import pathlib
import re
import signal
import subprocess
import termios
import threading
import time

import pexpect
import pyte
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TABWENDE_BUILD", ROOT / "build")).absolute()
PROGRAM = BUILD / "tabwende"
INTERPRETER = BUILD / "tabwende-cmd"


def cp437(text: str) -> bytes:
    return text.encode("cp437")


def crlf(*lines: str) -> bytes:
    """The given lines, each ended by CR LF, in CP437."""
    return b"".join(cp437(line) + b"\r\n" for line in lines)


def dos_directory(path) -> str:
    """The DOS form of a host directory as the program shows it: each component 8 + 3
    in upper case, or the root of the substitute drive D: for one DOS cannot hold."""
    forms = []
    for name in pathlib.PurePosixPath(path).parts[1:]:
        base, dot, extension = name.partition(".")
        if not base or "." in extension or any(c in name for c in '"+,:;<=>[]|*?') or any(ord(c) < 32 for c in name):
            return "D:\\"
        if len(base) > 8:
            if dot:
                return "D:\\"
            base, dot, extension = base[:8], ".", base[8:]
        forms.append((base + dot + extension[:3]).upper().removesuffix("."))
    form = "\\".join(forms)
    return "D:\\" if len(form) > 64 else "C:\\" + form


BANNER_FIRST = "TabWende - CSV-Tabelle um 90 Grad drehen."
BANNER = crlf(BANNER_FIRST, "Version 1.1 vom 23. Dezember 2026", "Siehe auch https://tabwende.example.org/")
PROMPT = "Beliebige Taste zum Fortsetzen dr"
INTERRUPTED = "*Unterbrochen*"
ROWS, COLUMNS = 25, 80


# The screens the console rules give for a run over a table of "n;x" lines, by
# lines, rows and columns: the survey, the dots filling each row to the last column
# and wrapping, the closing message right behind the last dot and wrapping by words;
# on the small screens the banner has scrolled out of the text window, which leaves
# the last row alone.
SCREENS = {
    (85, 25, 80): [
        "TabWende - CSV-Tabelle um 90 Grad drehen.",
        "Version 1.1 vom 23. Dezember 2026",
        "Siehe auch https://tabwende.example.org/",
        "Die Datei t.csv wird geprueft.",
        "Es gibt ein Maximum von 2 Spalten.",
        "Es gibt ein Minimum von 2 Spalten.",
        "Insgesamt 85 Zeilen.",
        "." * 80,
        ".....Insgesamt 85 Zeilen verarbeitet.",
    ] + [""] * 16,
    (20, 8, 34): [
        "Die Datei t.csv wird geprueft.",
        "Es gibt ein Maximum von 2 Spalten.",
        "Es gibt ein Minimum von 2 Spalten.",
        "Insgesamt 20 Zeilen.",
        "." * 20 + "Insgesamt 20",
        "Zeilen verarbeitet.",
        "",
        "",
    ],
    (40, 8, 34): [
        "Es gibt ein Maximum von 2 Spalten.",
        "Es gibt ein Minimum von 2 Spalten.",
        "Insgesamt 40 Zeilen.",
        "." * 34,
        "......Insgesamt 40",
        "Zeilen verarbeitet.",
        "",
        "",
    ],
}


# How the keys a run did not use reach the next program: the kernel's setting decides
# (TIOCSTI allowed: put back at the end; else left unread), and the suite stands in
# for it, so that each test runs one way on any kernel. The keyboard tests run the
# first unless they say otherwise.
PUSHED_BACK = {"TABWENDE_TEST_TIOCSTI": "1"}
LEFT_UNREAD = {"TABWENDE_TEST_TIOCSTI": "0"}
KEY_RETURNS = {"pushed back": PUSHED_BACK, "left unread": LEFT_UNREAD}


def kernel_pushes_back_keys():
    """Whether this kernel lets the program put keys back (root may do it anyway)."""
    try:
        return pathlib.Path("/proc/sys/dev/tty/legacy_tiocsti").read_text().strip() != "0" or os.geteuid() == 0
    except FileNotFoundError:
        return True


def key_returns():
    """The ways the type-ahead tests try: putting keys back only where the kernel lets it."""
    return [pytest.param(way, marks=pytest.mark.skipif(way == "pushed back" and not kernel_pushes_back_keys(),
                                                        reason="the kernel refuses TIOCSTI"))
            for way in KEY_RETURNS]


# A ceiling for a wait on a condition: far above what the slowest build (the
# sanitizers, 10 to 20 times slower) takes on a busy machine with two cores.
PATIENCE = 300


class Run:
    def __init__(self, completed: subprocess.CompletedProcess):
        self.stdout: bytes = completed.stdout
        self.stderr: bytes = completed.stderr
        self.status: int = completed.returncode

    @property
    def lines(self) -> list[str]:
        return self.stdout.decode("cp437").split("\r\n")


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def run_tabwende(workdir):
    """Runs the program in the test's directory with standard output to a pipe."""

    def run(*args: str, env: dict | None = None, timeout: float = 60, stdin=subprocess.DEVNULL) -> Run:
        environment = dict(os.environ)
        environment.pop("COMSPEC", None)
        if env:
            environment.update(env)
        completed = subprocess.run(
            [str(PROGRAM), *args],
            cwd=workdir,
            env=environment,
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
            # No controlling terminal: the screen the program would clear is not the
            # one the tests run on, and the line width is the 80 columns of no screen.
            start_new_session=True,
        )
        return Run(completed)

    return run


def run_with_stderr(directory, command, env, stderr_on_terminal):
    """Runs the command with standard output to a pipe and standard error on a
    pseudo-terminal or a pipe; its output, what standard error got, its status."""
    if not stderr_on_terminal:
        completed = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=PATIENCE, start_new_session=True)
        return completed.stdout, completed.stderr, completed.returncode
    master, slave = os.openpty()
    shown = []

    def read_terminal():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the program's side closed
                return
            if not chunk:
                return
            shown.append(chunk)

    reader = threading.Thread(target=read_terminal)
    reader.start()
    try:
        process = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=slave, start_new_session=True)
        os.close(slave)
        stdout, _ = process.communicate(timeout=PATIENCE)
        reader.join(PATIENCE)
    finally:
        os.close(master)
    return stdout, b"".join(shown), process.returncode


class Terminal:
    """A program on a pseudo-terminal of its own, with the screen it draws."""

    def __init__(self, program, args, cwd, env=None, rows=ROWS, columns=COLUMNS, answer_delay=0.0):
        environment = dict(os.environ)
        environment.pop("COMSPEC", None)
        environment.update({"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, **PUSHED_BACK)
        environment.update(env or {})
        self.child = pexpect.spawn(str(program), [str(a) for a in args], cwd=str(cwd), env=environment,
                                   dimensions=(rows, columns))
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        # The terminal answers the program's cursor questions, as a real one does;
        # one far away answers late.
        if answer_delay > 0:
            def answer_late(answer):
                threading.Timer(answer_delay, self.child.send, [answer.encode()]).start()
            self.screen.write_process_input = answer_late
        else:
            self.screen.write_process_input = lambda answer: self.child.send(answer.encode())
        self.output = b""

    def pump(self, seconds):
        """Reads what the program writes for the given time, or until it ends."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                data = self.child.read_nonblocking(65536, timeout=min(left, 0.05))
            except pexpect.TIMEOUT:
                continue
            except pexpect.EOF:
                return
            self.output += data
            self.stream.feed(data)

    @property
    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while text not in self.text:
            if time.monotonic() > deadline or not self.child.isalive() and not self._more():
                raise AssertionError(f"{text!r} not shown; screen:\n{self.text}")
            self.pump(0.05)

    def _more(self):
        before = len(self.output)
        self.pump(0.1)
        return len(self.output) > before

    def modes(self):
        """The terminal's modes as the program left them (the master side reads the
        slave's)."""
        return termios.tcgetattr(self.child.child_fd)

    def status(self, timeout=PATIENCE):
        """The exit status once the program has ended."""
        deadline = time.monotonic() + timeout
        while self.child.isalive():
            if time.monotonic() > deadline:
                self.child.kill(signal.SIGKILL)
                raise AssertionError(f"the program did not end; screen:\n{self.text}")
            self.pump(0.05)
        self.pump(0.1)
        self.child.close()
        if self.child.signalstatus is not None:
            return -self.child.signalstatus
        return self.child.exitstatus

    def still_waiting(self, seconds=0.6):
        self.pump(seconds)
        return self.child.isalive()


@pytest.fixture
def terminal(workdir):
    started = []

    def start(*args, program=PROGRAM, env=None, rows=ROWS, columns=COLUMNS, answer_delay=0.0):
        started.append(Terminal(program, args, workdir, env, rows, columns, answer_delay))
        return started[-1]

    yield start
    for term in started:
        if term.child.isalive():
            term.child.kill(signal.SIGKILL)


@pytest.fixture
def small_disk(tmp_path):
    """A folder on a file system of 64 KiB."""
    mount_point = tmp_path / "disk"
    mount_point.mkdir()
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount_point)],
                                           stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("mounting a small file system needs root")
    yield mount_point
    subprocess.run(["umount", "-l", str(mount_point)], check=True)


# Stands in for the interpreter: counts its starts, and holds each start that the
# test has marked until the test opens it (or has ended); then the real interpreter
# does the work, or the start fails when the test has marked it so.
GATE_SCRIPT = """#!/bin/sh
n=$(( $(cat "$GATE/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$GATE/count"
if [ -e "$GATE/hold.$n" ]; then
    echo $$ > "$GATE/running.$n"
    while [ ! -e "$GATE/open.$n" ]; do
        [ -e "$GATE/closed" ] && exit 1
        sleep 0.01
    done
fi
[ -e "$GATE/fail.$n" ] && exit 1
exec "$INTERPRETER" "$@"
"""


class Gate:
    """A run made to last by what it waits on: the copy of chosen lines waits until
    the test lets it go."""

    def __init__(self, directory: pathlib.Path, script: str = GATE_SCRIPT):
        self.directory = directory
        directory.mkdir(exist_ok=True)
        command = directory / "command.sh"
        command.write_text(script)
        command.chmod(0o755)
        self.env = {"COMSPEC": str(command), "GATE": str(directory), "INTERPRETER": str(INTERPRETER)}

    def hold(self, *lines: int):
        for line in lines:
            (self.directory / f"hold.{line}").touch()

    def open(self, *lines: int):
        for line in lines:
            (self.directory / f"open.{line}").touch()

    def fail(self, *lines: int):
        for line in lines:
            (self.directory / f"fail.{line}").touch()

    def close(self):
        """Lets every held copy end: a run the test has killed leaves its copy to it."""
        (self.directory / "closed").touch()

    def wait_until_held(self, line: int, timeout: float = 300, pump=None):
        """Waits until the copy of the line has started and is held; `pump` keeps a
        terminal read meanwhile."""
        deadline = time.monotonic() + timeout
        running = self.directory / f"running.{line}"
        while not (running.exists() and running.read_text().strip()):
            assert time.monotonic() < deadline, f"the copy of line {line} never started"
            if pump:
                pump(0.02)
            else:
                time.sleep(0.01)
        return int(running.read_text())

    def starts(self) -> int:
        count = self.directory / "count"
        return int(count.read_text()) if count.exists() else 0


@pytest.fixture
def gate(tmp_path):
    held = Gate(tmp_path / "gate")
    yield held
    held.close()


def stty_lines(output):
    text = output.decode("latin-1").replace("\r", "")
    return [line for line in text.split("\n") if re.fullmatch(r"[0-9a-f]+(:[0-9a-f]+){10,}", line)]


# System call numbers of the waits that block for a key: read, poll, ppoll.
_KEY_WAITS = {"x86_64": (0, 7, 271), "aarch64": (63, None, 73)}


def waits_for_a_key(pid):
    """Whether the process sleeps in a read of its terminal or in a poll of one
    descriptor with no timeout: past the key prompt's short wait and its discard.
    None where the host cannot tell (no /proc/PID/syscall, another architecture)."""
    numbers = _KEY_WAITS.get(os.uname().machine)
    try:
        fields = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        return None
    if numbers is None or not fields or fields[0] in ("running", "-1"):
        return None if numbers is None else False
    number, arguments = int(fields[0]), [int(field, 16) for field in fields[1:7]]
    read, poll, ppoll = numbers
    if number == read:
        try:
            return os.readlink(f"/proc/{pid}/fd/{arguments[0]}").startswith("/dev/pts/")
        except OSError:
            return False
    if number == poll:
        return arguments[1] == 1 and arguments[2] & 0xFFFFFFFF == 0xFFFFFFFF
    if number == ppoll:
        return arguments[1] == 1 and arguments[2] == 0
    return False


# An interpreter that starts a process of its own: the run's output, a pipe here,
# is held by every process of the run, and the reader ends only when all are gone.
SLEEPING_INTERPRETERS = {
    # Ended by the host: the sleep ends with it.
    "end request": """#!/bin/sh
echo $PPID > "$MARK/program"
echo $$ > "$MARK/interpreter"
sleep 600
cp TABWENDE.TMP TABWENDE.OUT
""",
    # Ending well, it leaves the sleep behind, which the run does not wait for.
    "left behind": """#!/bin/sh
echo $PPID > "$MARK/program"
sleep 600 &
echo $! >> "$MARK/left"
exec "$INTERPRETER" "$@"
""",
}


def sleeping_interpreter(directory, how):
    """The environment of a run with that interpreter, and the folder where it notes
    the processes of the run."""
    mark = directory / "mark"
    mark.mkdir()
    interpreter = directory / "sleeping.sh"
    interpreter.write_text(SLEEPING_INTERPRETERS[how])
    interpreter.chmod(0o755)
    return {"COMSPEC": str(interpreter), "MARK": str(mark), "INTERPRETER": str(INTERPRETER)}, mark


def gone(pid):
    """Whether a process has ended: no longer there, or a zombie nobody has reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True
