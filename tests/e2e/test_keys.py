"""The keyboard on a terminal: the key prompt, the host's end requests during a wait,
the interrupt and pause keys during a long run, and the terminal's modes given back.
Standard input and output are a pseudo-terminal; its screen is read back with pyte."""

import os
import signal
import termios

import pytest

from conftest import INTERRUPTED, PROGRAM, PROMPT, stty_lines



def test_usage_stop_waits_for_a_key(terminal):
    term = terminal()
    term.wait_for(PROMPT)
    assert term.still_waiting()
    term.child.send(b"x")
    assert term.status() == 1


def test_key_typed_before_the_prompt_does_not_answer_it(terminal):
    term = terminal()
    term.child.send(b"a")
    term.wait_for(PROMPT)
    assert term.still_waiting()
    term.child.send(b"b")
    assert term.status() == 1


def test_interrupt_key_answers_the_prompt(terminal):
    term = terminal()
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.sendintr()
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
os.setpgid(pid, pid)
os.tcsetpgrp(tty, pid)
_, status = os.waitpid(pid, os.WUNTRACED)
os.tcsetpgrp(tty, os.getpgrp())
print("stopped" if os.WIFSTOPPED(status) else "ended", echo(), flush=True)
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


# The long runs need a table that takes the survey some seconds. Its lines are
# mostly NUL bytes, which the line reader drops one by one, and the NULs are holes
# of a sparse file, so the table costs no disk.

def write_large_table(directory, lines=2048, line_bytes=1 << 20):
    path = directory / "gross.csv"
    with open(path, "wb") as table:
        for number in range(lines):
            table.seek(number * line_bytes)
            table.write(b"a;b")
            table.seek((number + 1) * line_bytes - 2)
            table.write(b"\r\n")
    return path.name


@pytest.fixture
def large_table(workdir):
    return write_large_table(workdir)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def test_interrupt_key_ends_a_long_run(terminal, large_table):
    term = terminal(large_table)
    term.pump(0.5)
    assert term.child.isalive(), "the table is too small to interrupt the run"
    term.child.sendintr()
    term.wait_for(INTERRUPTED)
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.send(b" ")
    assert term.status() == 130


def test_pause_holds_the_run_until_a_key(terminal, large_table):
    term = terminal(large_table)
    term.pump(0.5)
    term.child.send(b"\x13")
    term.pump(0.3)
    # Paused, the program sleeps: no CPU time passes, and the run does not end.
    ticks = cpu_ticks(term.child.pid)
    assert term.still_waiting(1.0)
    assert cpu_ticks(term.child.pid) - ticks <= 1
    # Any key ends the pause, and the run goes on.
    term.child.send(b"z")
    term.pump(0.1)
    ticks = cpu_ticks(term.child.pid)
    assert term.still_waiting(0.5)
    assert cpu_ticks(term.child.pid) - ticks > 10
    # The interrupt key ends a pause, not the run; a second one ends the run.
    term.child.send(b"\x13")
    term.pump(0.3)
    term.child.sendintr()
    term.pump(0.3)
    assert term.child.isalive()
    assert INTERRUPTED not in term.text
    term.child.sendintr()
    term.wait_for(INTERRUPTED)
    term.wait_for(PROMPT)
    term.pump(0.4)
    term.child.send(b" ")
    assert term.status() == 130


@pytest.mark.parametrize("host_signal", [signal.SIGTERM, signal.SIGHUP])
def test_host_end_request_ends_a_pause(terminal, large_table, host_signal):
    term = terminal(large_table)
    term.pump(0.5)
    term.child.send(b"\x13")
    term.pump(0.3)
    term.child.kill(host_signal)
    term.wait_for(INTERRUPTED)
    # The prompt is shown, and the same end request has ended its wait already.
    assert term.status() == 130


@pytest.mark.parametrize("fatal_signal", [signal.SIGSEGV, signal.SIGQUIT])
def test_fatal_signal_gives_the_terminal_back(terminal, large_table, tmp_path, fatal_signal):
    script = tmp_path / "modes.sh"
    script.write_text('stty -g; "$@"; echo "status=$?"; stty -g\n')
    term = terminal(str(script), str(PROGRAM), large_table, program="/bin/sh")
    term.pump(0.5)
    shell = term.child.pid
    with open(f"/proc/{shell}/task/{shell}/children") as children:
        pid = int(children.read().split()[0])
    os.kill(pid, fatal_signal)
    assert term.status() == 0
    # The signal takes the action it had before: death by the signal, or the report
    # of a sanitizer build's own handler.
    assert f"status={128 + fatal_signal}".encode() in term.output or b"Sanitizer" in term.output
    lines = stty_lines(term.output)
    assert len(lines) == 2 and lines[0] == lines[1]


@pytest.mark.parametrize("presses", [1, 2])
def test_echo_key_switches_the_printer_copy(terminal, workdir, tmp_path, presses):
    spooler = tmp_path / "bin"
    spooler.mkdir()
    (spooler / "lp").write_text('#!/bin/sh\ncat >> "$PRINTED"\n')
    (spooler / "lp").chmod(0o755)
    printed = tmp_path / "printed"
    table = write_large_table(workdir, lines=256)
    term = terminal(table, env={"PATH": f"{spooler}:{os.environ['PATH']}", "PRINTED": str(printed)})
    term.pump(0.3)
    assert "Insgesamt" not in term.text, "the table is too small to press a key during the survey"
    for _ in range(presses):
        term.child.send(b"\x10")
        term.pump(0.1)
    term.wait_for("Insgesamt")
    term.child.sendintr()
    term.pump(0.6)
    term.child.send(b" ")
    term.status()
    copy = printed.read_bytes() if printed.exists() else b""
    if presses == 1:
        # Only what was printed after the key, the survey's report among it.
        assert b"Insgesamt" in copy
        assert b"TabWende" not in copy
    else:
        assert copy == b""
