"""The keyboard on a terminal: the key prompt, the host's end requests during a wait,
the keys during the transpose pass (while the interpreter copies too), the screen the
pass leaves, and the terminal's modes given back. Standard input and output are a
pseudo-terminal; its screen is read back with pyte."""

import os
import signal
import termios
import time

import pytest

from conftest import (INTERRUPTED, KEY_RETURNS, PATIENCE, PROGRAM, PROMPT, SCREENS, SLEEPING_INTERPRETERS, crlf,
                      gone, key_returns, sleeping_interpreter, stty_lines)
from reference import transpose, transpose_states


# Any key answers the prompt, the interrupt key too; one typed before the prompt
# shows does not.
@pytest.mark.parametrize("typed_before, answer", [
    (b"", b"x"),
    (b"a", b"b"),
    (b"", "interrupt key"),
], ids=["a key", "a key after one typed before", "the interrupt key"])
def test_a_key_at_the_prompt_answers_it(terminal, typed_before, answer):
    term = terminal()
    if typed_before:
        term.child.send(typed_before)
    term.wait_for(PROMPT)
    assert term.still_waiting()
    if answer == "interrupt key":
        term.child.sendintr()
    else:
        term.child.send(answer)
    assert term.status() == 1


def test_prompt_reads_without_echo_or_line_editing(terminal):
    term = terminal()
    term.wait_for(PROMPT)
    iflag, _, _, lflag, *_ = term.modes()
    assert not lflag & (termios.ECHO | termios.ICANON)
    assert lflag & termios.ISIG
    assert not iflag & termios.IXON
    term.pump(0.4)
    term.child.send(b"\r")
    assert term.status() == 1


@pytest.mark.parametrize("host_signal", [signal.SIGTERM, signal.SIGHUP])
def test_host_end_request_ends_the_prompt_wait(terminal, host_signal):
    term = terminal()
    term.wait_for(PROMPT)
    term.child.kill(host_signal)
    assert term.status() == 130


def test_terminal_modes_are_given_back(terminal, tmp_path):
    # A shell on the terminal shows its modes before and after the run.
    script = tmp_path / "modes.sh"
    script.write_text('stty -g; "$@"; echo "status=$?"; stty -g\n')
    term = terminal(str(script), str(PROGRAM), program="/bin/sh")
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.send(b"q")
    assert term.status() == 0
    lines = stty_lines(term.output)
    assert "status=1" in term.output.decode("latin-1")
    assert len(lines) == 2 and lines[0] == lines[1]


# A shell's job control in a few lines: the program runs as the terminal's
# foreground job, and what the terminal's modes are is shown at each step.
JOB_CONTROL = r"""
import os, signal, sys, termios, time
tty = sys.stdin.fileno()
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
def echo():
    return "echo" if termios.tcgetattr(tty)[3] & termios.ECHO else "noecho"
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(tty, os.getpgrp())
    for number in (signal.SIGTTOU, signal.SIGPIPE):
        signal.signal(number, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except PermissionError:
    pass  # the child made its group itself and has started the program already
os.tcsetpgrp(tty, pid)
_, status = os.waitpid(pid, os.WUNTRACED)
os.tcsetpgrp(tty, os.getpgrp())
print("stopped" if os.WIFSTOPPED(status) else "ended", echo(), flush=True)
if os.environ.get("JOB_STEP"):
    sys.stdin.readline()  # the test looks at the stopped job's terminal first
os.tcsetpgrp(tty, pid)
os.kill(pid, signal.SIGCONT)
time.sleep(0.3)
print("continued", echo(), flush=True)
_, status = os.waitpid(pid, 0)
os.tcsetpgrp(tty, os.getpgrp())
print("status", os.waitstatus_to_exitcode(status), echo(), flush=True)
"""


def test_stop_key_gives_the_terminal_back_until_the_run_goes_on(terminal, tmp_path):
    script = tmp_path / "job.py"
    script.write_text(JOB_CONTROL)
    term = terminal(str(script), str(PROGRAM), program="/usr/bin/python3")
    term.wait_for(PROMPT)
    term.child.send(b"\x1a")
    term.wait_for("stopped echo")
    term.wait_for("continued noecho")
    term.pump(0.3)
    term.child.send(b"x")
    term.wait_for("status 1 echo")
    assert term.status() == 0


def test_stop_key_during_a_copy_stops_the_run_after_it(terminal, workdir, tmp_path, gate):
    data = crlf("a;b", "c;d", "e;f")
    (workdir / "t.csv").write_bytes(data)
    script = tmp_path / "job.py"
    script.write_text(JOB_CONTROL)
    gate.hold(2, 3)
    term = terminal(str(script), str(PROGRAM), "t.csv", program="/usr/bin/python3", env=gate.env)
    gate.wait_until_held(2, pump=term.pump)
    term.child.send(b"\x1a")
    term.pump(0.2)
    gate.open(2)
    # The copy finishes; then the run stops, the terminal the shell's again, and
    # goes on with its own modes until the next copy.
    term.wait_for("stopped echo", timeout=300)
    term.wait_for("continued noecho", timeout=300)
    gate.open(3)
    term.wait_for("status 0 echo", timeout=300)
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    assert term.status() == 0



# The long runs last by what they wait on: the gate holds the interpreter's copy of
# a chosen line until the test lets it go, after it has sent its keys.

def small_table(directory, lines=5):
    data = crlf(*(f"a{number};b{number};c" for number in range(1, lines + 1)))
    (directory / "t.csv").write_bytes(data)
    return data


def program_pid(shell_pid):
    with open(f"/proc/{shell_pid}/task/{shell_pid}/children") as children:
        return int(children.read().split()[0])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def dot_row(term):
    """The row of progress dots, below the survey's last line."""
    rows = term.screen.display
    survey = next(number for number, row in enumerate(rows) if "Zeilen." in row and "verarbeitet" not in row)
    return rows[survey + 1].rstrip()


@pytest.mark.parametrize("key_return", KEY_RETURNS)
@pytest.mark.parametrize("line", [1, 3, 5])
def test_interrupt_key_during_a_copy_breaks_after_it(terminal, workdir, gate, line, key_return):
    data = small_table(workdir)
    gate.hold(line)
    term = terminal("t.csv", env=dict(gate.env, **KEY_RETURNS[key_return]))
    gate.wait_until_held(line, pump=term.pump)
    # The program keeps the keyboard: no echo, no line editing. Reading every key,
    # it has no flow control and the interrupt key a byte it reads itself; leaving
    # them unread, the terminal's flow control is the pause, and the interrupt key a
    # signal that reaches the program alone.
    iflag, _, _, lflag, *_ = term.modes()
    assert not lflag & (termios.ECHO | termios.ICANON)
    assert bool(lflag & termios.ISIG) == bool(iflag & termios.IXON) == (key_return == "left unread")
    term.child.sendintr()
    term.pump(0.2)
    gate.open(line)
    term.wait_for(INTERRUPTED, timeout=300)
    assert dot_row(term) == "." * (line - 1) + INTERRUPTED
    assert "^C" not in term.text
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.send(b" ")
    assert term.status() == 130
    # The copy that the key came during took place; the next did not start.
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[line]
    assert gate.starts() == line


# A run started with the interrupt key ignored (a background job of a shell without
# job control) takes no break from it, during a copy as between statements.
def test_interrupt_key_ignored_at_start_up_is_no_break(terminal, workdir, gate):
    data = small_table(workdir)
    gate.hold(2)
    term = terminal("-c", 'trap "" INT; exec "$0" "$@"', str(PROGRAM), "t.csv", program="/bin/sh", env=gate.env)
    gate.wait_until_held(2, pump=term.pump)
    term.child.sendintr()
    term.pump(0.2)
    gate.open(2)
    assert term.status(timeout=PATIENCE) == 0
    assert INTERRUPTED not in term.text
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


def test_pause_key_during_a_copy_pauses_every_time(terminal, workdir, gate):
    data = small_table(workdir)
    gate.hold(1, 2, 3, 4)
    term = terminal("t.csv", env=gate.env)
    for line in (1, 2, 3):
        gate.wait_until_held(line, pump=term.pump)
        term.child.send(b"\x13")
        term.pump(0.2)
        gate.open(line)
        # Paused at the statement after the copy, the program sleeps: no CPU time
        # passes, and the next copy does not start.
        term.pump(0.6)
        ticks = cpu_ticks(term.child.pid)
        assert term.still_waiting(1.0)
        assert cpu_ticks(term.child.pid) - ticks <= 1
        assert gate.starts() == line, f"no pause after the copy of line {line}"
        assert dot_row(term) == "." * (line - 1)
        # Any key ends the pause, and the run goes on.
        if line < 3:
            term.child.send(b"z")
    # The interrupt key ends a pause, not the run; a second one ends the run.
    term.child.sendintr()
    gate.wait_until_held(4, pump=term.pump)
    assert INTERRUPTED not in term.text
    term.child.sendintr()
    gate.open(4)
    term.wait_for(INTERRUPTED, timeout=300)
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.send(b" ")
    assert term.status() == 130
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[4]


@pytest.mark.parametrize("key_return", KEY_RETURNS)
@pytest.mark.parametrize("host_signal", [signal.SIGTERM, signal.SIGHUP])
def test_host_end_request_ends_a_pause(terminal, workdir, gate, host_signal, key_return):
    data = small_table(workdir)
    gate.hold(1)
    term = terminal("t.csv", env=dict(gate.env, **KEY_RETURNS[key_return]))
    gate.wait_until_held(1, pump=term.pump)
    term.child.send(b"\x13")
    term.pump(0.2)
    gate.open(1)
    # The copy is done, and the pause comes at the statement after it.
    after_first_copy = transpose_states(data)[1]
    deadline = time.monotonic() + 300
    while (workdir / "TABWENDE.OUT").read_bytes() != after_first_copy:
        assert time.monotonic() < deadline, "the copy did not finish"
        term.pump(0.05)
    term.pump(0.3)
    term.child.kill(host_signal)
    term.wait_for(INTERRUPTED, timeout=300)
    # The prompt is shown, and the same end request has ended its wait already.
    assert term.status(timeout=300) == 130


def test_pause_key_left_unread_holds_the_run_at_its_next_write(terminal, workdir, gate):
    # The terminal's own flow control: the output stops, and the program with it
    # before the next copy; any key lets it go on.
    data = small_table(workdir)
    gate.hold(1)
    term = terminal("t.csv", env=dict(gate.env, **KEY_RETURNS["left unread"]))
    gate.wait_until_held(1, pump=term.pump)
    term.child.send(b"\x13")
    term.pump(0.2)
    gate.open(1)
    deadline = time.monotonic() + 300
    while (workdir / "TABWENDE.OUT").read_bytes() != transpose_states(data)[1]:
        assert time.monotonic() < deadline, "the copy did not finish"
        term.pump(0.05)
    assert term.still_waiting(1.0)
    assert gate.starts() == 1
    term.child.send(b"z")
    assert term.status(timeout=300) == 0
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


def test_keys_typed_during_a_copy_wait_unseen(terminal, workdir, gate):
    data = small_table(workdir)
    gate.hold(2)
    term = terminal("t.csv", env=gate.env)
    gate.wait_until_held(2, pump=term.pump)
    term.child.send(b"echo typed")
    term.pump(0.2)
    gate.open(2)
    term.wait_for("verarbeitet", timeout=300)
    assert term.status(timeout=300) == 0
    assert "typed" not in term.text and b"typed" not in term.output
    assert dot_row(term) == ".....Insgesamt 5 Zeilen verarbeitet."
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


# Left unread, the echo key is the terminal's quit signal, which waits while the copy
# runs: presses during one copy are one, as signals do not queue.
@pytest.mark.parametrize("presses, key_return", [(1, "pushed back"), (2, "pushed back"), (1, "left unread")])
def test_echo_key_during_a_copy_switches_the_printer_copy(terminal, workdir, tmp_path, gate, presses, key_return):
    spooler = tmp_path / "bin"
    spooler.mkdir()
    (spooler / "lp").write_text('#!/bin/sh\ncat >> "$PRINTED"\n')
    (spooler / "lp").chmod(0o755)
    printed = tmp_path / "printed"
    small_table(workdir)
    gate.hold(3)
    env = dict(gate.env, PATH=f"{spooler}:{os.environ['PATH']}", PRINTED=str(printed), **KEY_RETURNS[key_return])
    term = terminal("t.csv", env=env)
    gate.wait_until_held(3, pump=term.pump)
    for _ in range(presses):
        term.child.send(b"\x10")
        term.pump(0.1)
    gate.open(3)
    assert term.status(timeout=300) == 0
    assert "^P" not in term.text
    copy = printed.read_bytes() if printed.exists() else b""
    # Switched on at the statement after the third copy: what was printed after it.
    assert copy == (b"...Insgesamt 5 Zeilen verarbeitet.\n" if presses == 1 else b"")


# The script around the run is in its process group: the quit key reaches the
# program alone, during a copy or between two statements (a pause), and the script
# goes on.
@pytest.mark.parametrize("how", ["quit key", "quit key while paused", "SIGQUIT", "SIGSEGV"])
def test_fatal_signal_gives_the_terminal_back(terminal, workdir, tmp_path, gate, how):
    data = small_table(workdir)
    script = tmp_path / "modes.sh"
    script.write_text('stty -g; "$@"; echo "status=$?"; stty -g\n')
    gate.hold(2)
    term = terminal(str(script), str(PROGRAM), "t.csv", program="/bin/sh", env=gate.env)
    gate.wait_until_held(2, pump=term.pump)
    if how == "quit key":
        term.child.send(b"\x1c")
    elif how == "quit key while paused":
        term.child.send(b"\x13")
        term.pump(0.2)
        gate.open(2)
        deadline = time.monotonic() + PATIENCE
        while (workdir / "TABWENDE.OUT").read_bytes() != transpose_states(data)[2]:
            assert time.monotonic() < deadline, "the copy did not finish"
            term.pump(0.05)
        term.pump(0.3)
        term.child.send(b"\x1c")
    else:
        os.kill(program_pid(term.child.pid), signal.SIGQUIT if how == "SIGQUIT" else signal.SIGSEGV)
    term.pump(0.2)
    gate.open(2)
    assert term.status(timeout=300) == 0
    fatal = signal.SIGSEGV if how == "SIGSEGV" else signal.SIGQUIT
    # The signal takes the action it had before: death by the signal, or the report
    # of a sanitizer build's own handler.
    assert f"status={128 + fatal}".encode() in term.output or b"Sanitizer" in term.output
    lines = stty_lines(term.output)
    assert len(lines) == 2 and lines[0] == lines[1]
    if how != "SIGSEGV":
        # The quit key acts between statements: the copy it came during is done.
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[2]


# The screen through the pass: the output position, a full row too, survives the
# silent copies, and the terminal is asked where its cursor is only at start-up.
CURSOR_QUESTION = b"\x1b[6n"


@pytest.mark.parametrize("lines, rows, columns, interpreter", [
    (85, 25, 80, "own"),
    (20, 8, 34, "own"),
    # An interpreter of the host's may write: the terminal, one far away that
    # answers 30 ms late, is asked after each copy, and a cursor that did not move
    # keeps the full row.
    (40, 8, 34, "foreign"),
])
def test_progress_rows_fill_the_screen_width(terminal, workdir, gate, lines, rows, columns, interpreter):
    (workdir / "t.csv").write_bytes(crlf(*(f"{number};x" for number in range(lines))))
    if interpreter == "own":
        term = terminal("t.csv", rows=rows, columns=columns)
    else:
        term = terminal("t.csv", rows=rows, columns=columns, env=gate.env, answer_delay=0.03)
    assert term.status(timeout=300) == 0
    assert [row.rstrip() for row in term.screen.display] == SCREENS[lines, rows, columns]
    questions = 1 if interpreter == "own" else 1 + lines
    assert term.output.count(CURSOR_QUESTION) == questions
    assert not term.screen.cursor.hidden


# The keys typed while a run goes on are the next program's, as DOS left them in its
# keyboard buffer: a shell after the run reads them, whether the program put them
# back or left them unread.
# The shell has no job control: the interrupt key reaches it too, and is trapped.
READ_AFTER_RUN = 'trap : INT; "$@"; echo "status=$?"; read line; echo "got=$line"\n'


@pytest.mark.parametrize("key_return", key_returns())
@pytest.mark.parametrize("end, status", [("normal", 0), ("error", 75), ("break", 130)])
def test_keys_typed_during_a_run_reach_the_shell_after_it(terminal, workdir, tmp_path, gate, key_return, end,
                                                          status):
    data = small_table(workdir)
    script = tmp_path / "after.sh"
    script.write_text(READ_AFTER_RUN)
    gate.hold(2)
    if end == "error":
        gate.fail(2)
    term = terminal(str(script), str(PROGRAM), "t.csv", program="/bin/sh", env=dict(gate.env, **KEY_RETURNS[key_return]))
    gate.wait_until_held(2, pump=term.pump)
    term.child.send(b"echo typed\r")
    if end == "break":
        term.child.sendintr()
    term.pump(0.2)
    gate.open(2)
    if end != "normal":
        term.wait_for(PROMPT)
        # The prompt waits for a key of its own: the keys typed ahead do not answer it.
        assert term.still_waiting()
        # Pressed until it counts, past the prompt's first moments.
        deadline = time.monotonic() + 300
        while "status=" not in term.text:
            assert time.monotonic() < deadline and term.child.isalive(), f"no answer; screen:\n{term.text}"
            term.child.send(b"x")
            term.pump(0.5)
    term.wait_for(f"status={status}")
    term.wait_for("got=echo typed")
    # Never echoed during the run: the shell's line is the only trace.
    assert term.text.count("typed") == 1
    assert term.status() == 0
    if end == "normal":
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


@pytest.mark.parametrize("key_return", key_returns())
def test_keys_typed_before_the_prompt_reach_the_shell_and_the_prompt_still_waits(terminal, tmp_path, key_return):
    # The usage stop: its key prompt comes at once, and what was typed before it
    # answers nothing. (Typed once the terminal has answered where its cursor is:
    # a key that comes before the answer is read with it.)
    script = tmp_path / "after.sh"
    script.write_text(READ_AFTER_RUN)
    term = terminal(str(script), str(PROGRAM), program="/bin/sh", env=KEY_RETURNS[key_return])
    term.wait_for("Syntax")
    term.child.send(b"ls\r")
    term.wait_for(PROMPT)
    assert term.still_waiting()
    term.pump(0.4)
    term.child.send(b"q")
    term.wait_for("status=1")
    term.wait_for("got=ls")
    assert term.status() == 0


@pytest.mark.parametrize("key_return", key_returns())
def test_the_prompt_shows_the_cursor_while_it_waits(terminal, workdir, gate, key_return):
    small_table(workdir)
    gate.hold(2)
    term = terminal("t.csv", env=dict(gate.env, **KEY_RETURNS[key_return]))
    gate.wait_until_held(2, pump=term.pump)
    term.child.sendintr()
    term.pump(0.2)
    gate.open(2)
    term.wait_for(PROMPT)
    term.pump(0.3)
    assert not term.screen.cursor.hidden
    # Right behind the prompt's text.
    assert term.screen.display[term.screen.cursor.y].rstrip().endswith("cken")
    assert term.screen.cursor.x == len(term.screen.display[term.screen.cursor.y].rstrip())
    term.child.send(b" ")
    assert term.status() == 130


def test_stop_gives_the_cursor_back_and_the_run_takes_it_again(terminal, workdir, tmp_path, gate):
    data = small_table(workdir)
    script = tmp_path / "job.py"
    script.write_text(JOB_CONTROL)
    gate.hold(2)
    term = terminal(str(script), str(PROGRAM), "t.csv", program="/usr/bin/python3", env=dict(gate.env, JOB_STEP="1"))
    gate.wait_until_held(2, pump=term.pump)
    # Paused at the statement after the copy, the program has hidden its cursor.
    term.child.send(b"\x13")
    term.pump(0.2)
    gate.open(2)
    deadline = time.monotonic() + 300
    while not (term.screen.cursor.hidden and (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[2]):
        assert time.monotonic() < deadline, "the run did not pause after the copy"
        term.pump(0.05)
    term.pump(0.3)
    term.child.send(b"\x1a")
    term.wait_for("stopped echo")
    assert not term.screen.cursor.hidden
    term.child.send(b"\r")
    term.wait_for("continued noecho")
    assert term.screen.cursor.hidden
    # Any key ends the pause; the run goes on where it was, though the shell wrote
    # on the screen meanwhile.
    term.child.send(b"z")
    term.wait_for("status 0 echo")
    assert dot_row(term) == ".....Insgesamt 5 Zeilen verarbeitet."
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    assert term.status() == 0


PIPELINE = '{ "$@"; echo "status=$?" >&2; } | cat; echo "pipeline ended"\n'


def wait_for_file(path, pump):
    deadline = time.monotonic() + 300
    while not (path.exists() and path.read_text().strip()):
        assert time.monotonic() < deadline, f"{path.name} never written"
        pump(0.02)
    return int(path.read_text())


@pytest.mark.parametrize("how", list(SLEEPING_INTERPRETERS))
def test_no_process_of_the_run_holds_its_output_past_its_end(terminal, workdir, tmp_path, how):
    data = small_table(workdir, lines=3)
    env, mark = sleeping_interpreter(tmp_path, how)
    script = tmp_path / "pipeline.sh"
    script.write_text(PIPELINE)
    term = terminal(str(script), str(PROGRAM), "t.csv", program="/bin/sh", env=env)
    program = wait_for_file(mark / "program", term.pump)
    if how == "end request":
        sleeper_parent = wait_for_file(mark / "interpreter", term.pump)
        deadline = time.monotonic() + 300
        while not (children := open(f"/proc/{sleeper_parent}/task/{sleeper_parent}/children").read().split()):
            assert time.monotonic() < deadline, "the interpreter's sleep never started"
            term.pump(0.02)
        run = [sleeper_parent, int(children[0])]
        started = time.monotonic()
        os.kill(program, signal.SIGTERM)
        status = 130
    else:
        started = time.monotonic()
        status = 0
    # The 600 s the sleep would take are far off; the run's end is the pipe's.
    term.wait_for("pipeline ended", timeout=PATIENCE)
    print(f"{how}: the pipeline ended {time.monotonic() - started:.3f} s after the measure began")
    assert f"status={status}" in term.text
    if how == "left behind":
        run = [int(pid) for pid in (mark / "left").read_text().split()]
        assert len(run) == 3
    assert all(gone(pid) for pid in [program, *run])
    assert term.status() == 0
    if how == "left behind":
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
