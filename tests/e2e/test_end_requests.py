"""An end request (SIGTERM, SIGHUP, SIGINT, the interrupt key) while the program waits
on the host: in the open of a FIFO that took the result's place after a copy, in a
write to a standard output that nobody drains. The run ends as a break, at once, and
leaves its directory to the next run; a signal that asks for nothing leaves the wait
as it was. A FIFO where the result or the work file is to be written is refused
before any wait."""

import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import INTERRUPTED, KEY_RETURNS, PATIENCE, PROGRAM, PROMPT, crlf, key_returns

TABLE = crlf("a;b", "c;d")

# An end takes a moment of the program's; a run that does not end is seen to hang
# long before this, and far above what the slowest build needs.
PROMPTLY = 60

# The copy leaves a FIFO where the result was, which the program then opens to
# compare the result's length with the work file's.
FIFO_INTERPRETER = """#!/bin/sh
rm -f TABWENDE.OUT && mkfifo TABWENDE.OUT
"""

# System call numbers, for what a process is blocked in.
_CALLS = {"x86_64": {"openat": 257, "write": 1}, "aarch64": {"openat": 56, "write": 64}}


def blocked_in(pid, call, fd=None):
    """Whether the process sleeps in that system call (on that descriptor)."""
    numbers = _CALLS.get(os.uname().machine)
    if numbers is None:
        pytest.skip("no system call numbers for this machine")
    try:
        fields = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        pytest.skip("the host does not show a process's system call")
    if not fields or fields[0] in ("running", "-1") or int(fields[0]) != numbers[call]:
        return False
    return fd is None or int(fields[1], 16) == fd


def wait_until(condition, what, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def pending_signals(pid):
    """The signals waiting for the process, its own and its thread group's."""
    pending = 0
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(("SigPnd:", "ShdPnd:")):
            pending |= int(line.split()[1], 16)
    return pending


def start(workdir, env, **streams):
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment.update(env)
    return subprocess.Popen([str(PROGRAM), "t.csv"], cwd=workdir, env=environment, stdin=subprocess.DEVNULL,
                            start_new_session=True, **streams)


def ended(process, timeout=PROMPTLY):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError("the program did not end")


@pytest.fixture
def fifo_run(workdir, tmp_path):
    """The environment of a run that waits in the open of a FIFO after its first copy."""
    (workdir / "t.csv").write_bytes(TABLE)
    script = tmp_path / "fifo.sh"
    script.write_text(FIFO_INTERPRETER)
    script.chmod(0o755)
    return {"COMSPEC": str(script)}


def assert_directory_free(workdir):
    """A second run in the directory turns its table: the first held nothing back."""
    (workdir / "TABWENDE.OUT").unlink(missing_ok=True)
    (workdir / "u.csv").write_bytes(crlf("x;y"))
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    second = subprocess.run([str(PROGRAM), "u.csv"], cwd=workdir, env=environment, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=PATIENCE, start_new_session=True)
    assert second.returncode == 0, second.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == crlf("x", "y")


@pytest.mark.parametrize("end_request", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=lambda s: s.name)
def test_end_request_ends_the_wait_for_a_fifo(workdir, fifo_run, end_request):
    run = start(workdir, fifo_run, stdout=subprocess.PIPE)
    wait_until(lambda: blocked_in(run.pid, "openat"), "the run never waited for the FIFO")
    run.send_signal(end_request)
    assert ended(run) == 130
    assert run.stdout.read().endswith(b"Insgesamt 2 Zeilen.\r\n" + INTERRUPTED.encode())
    assert_directory_free(workdir)


# Read by the program as a byte, or sent by the terminal as its signal.
@pytest.mark.parametrize("key_return", key_returns())
def test_interrupt_key_ends_the_wait_for_a_fifo(terminal, workdir, fifo_run, key_return):
    term = terminal("t.csv", env=dict(fifo_run, **KEY_RETURNS[key_return]))
    wait_until(lambda: (term.pump(0.01), blocked_in(term.child.pid, "openat"))[1], "the run never waited for the FIFO")
    term.child.sendintr()
    term.wait_for(INTERRUPTED, timeout=PROMPTLY)
    term.wait_for(PROMPT, timeout=PROMPTLY)
    term.pump(0.4)
    term.child.send(b"x")
    assert term.status() == 130
    assert_directory_free(workdir)


class FullOutput:
    """A run and the pipe that is its standard output."""

    def __init__(self, run, reader):
        self.run = run
        self.reader = reader

    def drained(self):
        """What the pipe holds now, taken out of it."""
        output = b""
        try:
            while chunk := os.read(self.reader, 65536):
                output += chunk
        except BlockingIOError:
            pass
        return output


def fill(reader):
    """Fills the pipe through a description of its own, so that the program's stays
    one that waits, until not one byte more fits."""
    filler = os.open(f"/proc/self/fd/{reader}", os.O_WRONLY | os.O_NONBLOCK)
    try:
        for piece in (b"z" * 4096, b"z"):
            try:
                while True:
                    os.write(filler, piece)
            except BlockingIOError:
                pass
    finally:
        os.close(filler)


@pytest.fixture
def full_output(workdir, gate):
    """A run whose standard output is a pipe that nobody reads, full when the run
    comes to print its first dot: its directory held, its first copy done."""
    (workdir / "t.csv").write_bytes(TABLE)
    gate.hold(1)
    reader, writer = os.pipe()
    try:
        run = start(workdir, gate.env, stdout=writer)
    finally:
        os.close(writer)
    try:
        gate.wait_until_held(1)
        fill(reader)
        gate.open(1)
        wait_until(lambda: blocked_in(run.pid, "write", fd=1), "the run never waited to write its dot")
        os.set_blocking(reader, False)
        yield FullOutput(run, reader)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        os.close(reader)


def test_end_request_ends_a_write_nobody_takes(workdir, gate, full_output):
    full_output.run.send_signal(signal.SIGTERM)
    assert ended(full_output.run) == 130
    # The report had no room: given up, the status kept.
    assert INTERRUPTED.encode() not in full_output.drained()
    assert gate.starts() == 1
    assert_directory_free(workdir)


def test_signals_that_ask_nothing_leave_the_wait(workdir, full_output):
    run = full_output.run
    # The keys' signal, a child's end, job control's continue, a new window size,
    # the file size limit's, and the one the program's own timer sends.
    for asks_nothing in (signal.SIGIO, signal.SIGCHLD, signal.SIGCONT, signal.SIGWINCH, signal.SIGXFSZ,
                         signal.SIGURG):
        run.send_signal(asks_nothing)
        bit = 1 << (asks_nothing - 1)
        wait_until(lambda: not pending_signals(run.pid) & bit and blocked_in(run.pid, "write", fd=1),
                   f"the wait did not go on after {asks_nothing.name}")
    # Read at last, the output takes the dot, and the run goes on to its end.
    output = [full_output.drained()]
    wait_until(lambda: output.append(full_output.drained()) or run.poll() is not None, "the run did not end")
    output = b"".join(output) + full_output.drained()
    assert run.returncode == 0
    assert output.endswith(b"..Insgesamt 2 Zeilen verarbeitet.\r\n")
    assert (workdir / "TABWENDE.OUT").read_bytes() == crlf("a;c", "b;d")


@pytest.mark.parametrize("name", ["TABWENDE.OUT", "TABWENDE.TMP"])
def test_fifo_for_a_result_is_refused_before_any_wait(run_tabwende, workdir, name):
    (workdir / "t.csv").write_bytes(TABLE)
    os.mkfifo(workdir / name)
    run = run_tabwende("t.csv", timeout=PATIENCE)
    assert run.status == 75
    assert b"Pfad-/Datei-Zugriffsfehler in Zeile" in run.stdout
    assert (workdir / name).is_fifo()
    (workdir / name).unlink()
    assert_directory_free(workdir)
