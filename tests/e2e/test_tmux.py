"""The transpose pass in a real terminal multiplexer: the program runs in a tmux pane of
its own server, keys come through send-keys, and the screen is read back with
capture-pane, so the terminal that answers the cursor questions and draws the rows is
tmux's own emulation, not the suite's."""

import itertools
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import (INTERRUPTED, KEY_RETURNS, PROGRAM, PROMPT, PUSHED_BACK, SCREENS, SLEEPING_INTERPRETERS, crlf,
                      gone, key_returns, sleeping_interpreter)
from reference import transpose, transpose_states

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")

# A status line typed ahead of the shell's prompt is shown behind it.
# The shell writes its line over what the program left on the screen, without
# clearing the rest: the status ends at its full stop.
STATUS = re.compile(r"^(?:\$ )?status=(\d+)\.", re.MULTILINE)
servers = itertools.count()


class Pane:
    """A tmux server on a private socket with one window of the given size, whose pane
    runs the program under a shell that shows its exit status and then stays."""

    def __init__(self, directory, args, columns, rows, env=None, command=None):
        self.socket = f"tabwende-test-{os.getpid()}-{next(servers)}"
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("COMSPEC", "TMUX", "TMUX_PANE", "ENV")}
        environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, **PUSHED_BACK)
        environment.update(env or {})
        self.environment = environment
        if command is None:
            command = ["/bin/sh", "-c", '"$@"; echo status=$?.; exec sleep 3600', "sh", str(PROGRAM), *map(str, args)]
        self.tmux("new-session", "-d", "-s", "run", "-x", str(columns), "-y", str(rows), "-c", str(directory),
                  *command)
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

    def start(*args, columns, rows, env=None, command=None):
        started.append(Pane(workdir, args, columns, rows, env, command))
        return started[-1]

    yield start
    for each in started:
        each.close()


@pytest.fixture
def shell(pane):
    """An interactive shell with job control in a pane: a user's command line."""

    def start(columns=80, rows=25, env=None):
        run = pane(columns=columns, rows=rows, env=dict(env or {}, PS1="$ "), command=["/bin/sh", "-i"])
        run.wait_for("$")
        return run

    return start


def table(directory, lines):
    data = crlf(*(f"{number};x" for number in range(lines)))
    (directory / "t.csv").write_bytes(data)
    return data


def with_status(screen: list[str]) -> list[str]:
    """The screen with the shell's status line in the first row the run left empty."""
    rows = list(screen)
    rows[max(number for number, row in enumerate(rows) if row) + 1] = "status=0."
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
    assert run.status() == 0, f"screen:\n{run.text}"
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
    # The prompt waits with the cursor shown.
    assert run.cursor_and_scroll_region()[0] == "1"
    screen = [row.rstrip() for row in run.screen()]
    survey = screen.index(BREAKS[lines, columns, rows, line][0])
    assert screen[survey:survey + len(BREAKS[lines, columns, rows, line])] == BREAKS[lines, columns, rows, line]
    assert "status=" not in run.text
    assert run.answer_prompt() == 130
    assert run.cursor_and_scroll_region() == ["1", "0", str(rows - 1)]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[line]
    assert gate.starts() == line


# The keys typed while a run goes on are the next program's: the shell runs the line
# typed ahead once the run has ended, whatever the end, whether the program put them
# back or left them unread.


def shows_line(run, line):
    """A line of the shell's output, perhaps behind its prompt."""
    return any(row.rstrip() in (line, "$ " + line) for row in run.screen())


@pytest.mark.parametrize("key_return", key_returns())
@pytest.mark.parametrize("end, status", [("normal", 0), ("error", 75), ("break", 130)])
def test_keys_typed_during_a_run_reach_the_shell(shell, workdir, gate, key_return, end, status):
    data = table(workdir, 20)
    gate.hold(5)
    if end == "error":
        gate.fail(5)
    run = shell(env=dict(gate.env, **KEY_RETURNS[key_return]))
    run.send(f"{PROGRAM} t.csv; echo status=$?.", "Enter")
    gate.wait_until_held(5)
    # The quotes tell the typed line from what it prints.
    run.send('echo ty""ped', literal=True)
    run.send("Enter")
    if end == "break":
        run.send("C-c")
    run.never_shows('ty""ped')
    gate.open(5)
    if end == "normal":
        assert run.status() == 0, f"screen:\n{run.text}"
    else:
        run.wait_for(PROMPT)
        assert run.answer_prompt() == status
    deadline = time.monotonic() + 300
    while not shows_line(run, "typed"):
        assert time.monotonic() < deadline, f"the typed line did not run; screen:\n{run.text}"
        time.sleep(0.02)
    assert 'ty""ped' not in run.text
    assert run.cursor_and_scroll_region() == ["1", "0", "24"]
    if end == "normal":
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


# In a pipeline too: the stop key stops the whole job, as the terminal's signal does.
@pytest.mark.parametrize("after", ["", " | cat"])
def test_a_stopped_run_shows_the_shell_its_cursor_and_hides_it_again_on_fg(shell, workdir, gate, after):
    data = table(workdir, 20)
    gate.hold(5)
    run = shell(env=gate.env)
    # The shell's status is the stop's until fg gives the run's.
    run.send(f"{PROGRAM} t.csv{after}", "Enter")
    gate.wait_until_held(5)
    # Paused at the statement after the copy, with the cursor hidden.
    run.send("C-s")
    time.sleep(0.2)
    gate.open(5)
    deadline = time.monotonic() + 300
    while (workdir / "TABWENDE.OUT").read_bytes() != transpose_states(data)[5] or \
            run.cursor_and_scroll_region()[0] != "0":
        assert time.monotonic() < deadline, f"the run did not pause; screen:\n{run.text}"
        time.sleep(0.02)
    time.sleep(0.3)
    run.send("C-z")
    run.wait_for("Stopped")
    assert run.cursor_and_scroll_region() == ["1", "0", "24"]
    run.send("fg", "Enter")
    deadline = time.monotonic() + 300
    while run.cursor_and_scroll_region()[0] != "0":
        assert time.monotonic() < deadline, f"the cursor stayed shown after fg; screen:\n{run.text}"
        time.sleep(0.02)
    # The pause ends at a key; the run goes on where it was and ends as ever.
    run.send("z", literal=True)
    run.wait_for("Zeilen verarbeitet.")
    run.send("echo status=$?.", "Enter")
    assert run.status() == 0, f"screen:\n{run.text}"
    # The shell's lines may stand behind the run's on its row; through cat, the
    # run's lines come behind the screen's own writes.
    if after:
        assert "Insgesamt 20 Zeilen verarbeitet." in run.text
    else:
        assert any(row.startswith("." * 20 + "Insgesamt 20 Zeilen verarbeitet.") for row in run.screen()), run.text
    assert run.cursor_and_scroll_region() == ["1", "0", "24"]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


def noted(path, count=1):
    deadline = time.monotonic() + 300
    while len(path.read_text().split() if path.exists() else []) < count:
        assert time.monotonic() < deadline, f"{path.name} never written"
        time.sleep(0.02)
    return [int(pid) for pid in path.read_text().split()]


@pytest.mark.parametrize("how", list(SLEEPING_INTERPRETERS))
def test_a_pipeline_ends_with_the_run(shell, workdir, tmp_path, how):
    data = table(workdir, 3)
    env, mark = sleeping_interpreter(tmp_path, how)
    run = shell(env=env)
    run.send(f"{PROGRAM} t.csv | cat; echo pipeline ended", "Enter")
    [program] = noted(mark / "program")
    if how == "end request":
        [interpreter] = noted(mark / "interpreter")
        deadline = time.monotonic() + 300
        while not (children := open(f"/proc/{interpreter}/task/{interpreter}/children").read().split()):
            assert time.monotonic() < deadline, "the interpreter's sleep never started"
            time.sleep(0.02)
        others = [interpreter, int(children[0])]
        os.kill(program, signal.SIGTERM)
    # Long before the sleep's 600 s.
    run.wait_for("pipeline ended")
    if how == "left behind":
        others = noted(mark / "left", 3)
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    else:
        assert INTERRUPTED in run.text
    assert all(gone(pid) for pid in [program, *others])
    assert run.cursor_and_scroll_region() == ["1", "0", "24"]
