"""The transpose pass in a real terminal multiplexer: the program runs in a tmux pane of
its own server, keys come through send-keys, and the screen is read back with
capture-pane, so the terminal that answers the cursor questions and draws the rows is
tmux's own emulation, not the suite's."""

import itertools
import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from conftest import INTERRUPTED, PROGRAM, PROMPT, SCREENS, crlf
from reference import transpose, transpose_states

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")

STATUS = re.compile(r"^status=(\d+)", re.MULTILINE)
servers = itertools.count()


class Pane:
    """A tmux server on a private socket with one window of the given size, whose pane
    runs the program under a shell that shows its exit status and then stays."""

    def __init__(self, directory, args, columns, rows, env=None):
        self.socket = f"tabwende-test-{os.getpid()}-{next(servers)}"
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("COMSPEC", "TMUX", "TMUX_PANE")}
        environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, **(env or {}))
        self.environment = environment
        self.tmux("new-session", "-d", "-s", "run", "-x", str(columns), "-y", str(rows), "-c", str(directory),
                  "/bin/sh", "-c", '"$@"; echo status=$?; exec sleep 3600', "sh", str(PROGRAM), *map(str, args))
        try:
            assert self.tmux("display-message", "-p", "#{pane_width}x#{pane_height}").strip() == f"{columns}x{rows}"
        except BaseException:
            self.close()
            raise

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args], env=self.environment,
                              check=True, capture_output=True, text=True, timeout=60).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "run").split("\n")[:-1]

    @property
    def text(self):
        return "\n".join(self.screen())

    def wait_for(self, text, timeout=300):
        deadline = time.monotonic() + timeout
        while text not in self.text:
            assert time.monotonic() < deadline, f"{text!r} not shown; screen:\n{self.text}"
            time.sleep(0.02)

    def status(self, timeout=300):
        """The program's exit status, once the shell has shown it."""
        deadline = time.monotonic() + timeout
        while not (found := STATUS.search(self.text)):
            assert time.monotonic() < deadline, f"the program did not end; screen:\n{self.text}"
            time.sleep(0.02)
        return int(found.group(1))

    def answer_prompt(self, timeout=300):
        """Presses a key until the run ends: the prompt discards the keys typed in its
        first moments, as typed ahead of it. Returns the exit status."""
        deadline = time.monotonic() + timeout
        while not (found := STATUS.search(self.text)):
            assert time.monotonic() < deadline, f"the prompt was not answered; screen:\n{self.text}"
            self.send("x", literal=True)
            time.sleep(0.5)
        return int(found.group(1))

    def never_shows(self, text, seconds=0.5):
        """What a terminal echoes appears as soon as tmux reads it: the screen is
        watched a while for it."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            assert text not in self.text, f"{text!r} shown; screen:\n{self.text}"
            time.sleep(0.02)

    def send(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "run", *(["-l"] if literal else []), *keys)

    def cursor_and_scroll_region(self):
        return self.tmux("display-message", "-p", "-t", "run",
                         "#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower}").split()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.environment,
                       capture_output=True, timeout=60)
        pathlib.Path(f"{os.environ.get('TMUX_TMPDIR', '/tmp')}/tmux-{os.getuid()}/{self.socket}").unlink(missing_ok=True)


@pytest.fixture
def pane(workdir):
    started = []

    def start(*args, columns, rows, env=None):
        started.append(Pane(workdir, args, columns, rows, env))
        return started[-1]

    yield start
    for each in started:
        each.close()


def table(directory, lines):
    data = crlf(*(f"{number};x" for number in range(lines)))
    (directory / "t.csv").write_bytes(data)
    return data


def with_status(screen: list[str]) -> list[str]:
    """The screen with the shell's status line in the first row the run left empty."""
    rows = list(screen)
    rows[max(number for number, row in enumerate(rows) if row) + 1] = "status=0"
    return rows


@pytest.mark.parametrize("lines, rows, columns, interpreter", [
    (85, 25, 80, "own"),
    (20, 8, 34, "own"),
    # A stand-in interpreter that holds a copy while letters are typed, and that the
    # program cannot know to be silent: tmux is asked where each copy left the cursor.
    (85, 25, 80, "held"),
    (20, 8, 34, "held"),
])
def test_pass_fills_the_rows_and_typed_keys_stay_unseen(pane, workdir, gate, lines, rows, columns, interpreter):
    data = table(workdir, lines)
    if interpreter == "own":
        run = pane("t.csv", columns=columns, rows=rows)
    else:
        held = lines - 3
        gate.hold(held)
        run = pane("t.csv", columns=columns, rows=rows, env=gate.env)
        gate.wait_until_held(held)
        run.send("echo typed", literal=True)
        run.never_shows("typed")
        gate.open(held)
    assert run.status() == 0
    assert run.screen() == with_status(SCREENS[lines, rows, columns])
    assert run.cursor_and_scroll_region() == ["1", "0", str(rows - 1)]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


# The break key pressed while the copy of a line is held: the copy finishes, the run
# breaks at the statement after it, and the report stands right behind the last dot,
# also when that dot filled its row.
BREAKS = {
    (85, 80, 25, 81): [
        "Insgesamt 85 Zeilen.",
        "." * 80,
        INTERRUPTED,
        PROMPT + "\u00fccken",
    ],
    (20, 34, 8, 20): [
        "Insgesamt 20 Zeilen.",
        "." * 19 + INTERRUPTED,
        PROMPT + "\u00fc",
        "cken",
    ],
    (20, 34, 8, 1): [
        "Insgesamt 20 Zeilen.",
        INTERRUPTED,
        PROMPT + "\u00fc",
        "cken",
    ],
}


@pytest.mark.parametrize("lines, columns, rows, line", list(BREAKS))
def test_break_key_during_a_copy(pane, workdir, gate, lines, columns, rows, line):
    data = table(workdir, lines)
    gate.hold(line)
    run = pane("t.csv", columns=columns, rows=rows, env=gate.env)
    gate.wait_until_held(line)
    run.send("C-c")
    run.never_shows("^C")
    gate.open(line)
    run.wait_for(PROMPT)
    screen = [row.rstrip() for row in run.screen()]
    survey = screen.index(BREAKS[lines, columns, rows, line][0])
    assert screen[survey:survey + len(BREAKS[lines, columns, rows, line])] == BREAKS[lines, columns, rows, line]
    assert "status=" not in run.text
    assert run.answer_prompt() == 130
    assert run.cursor_and_scroll_region() == ["1", "0", str(rows - 1)]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[line]
    assert gate.starts() == line
