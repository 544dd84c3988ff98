"""Real tables under real faults: every file left behind is whole, and the report is
right."""

import os
import random
import re
import resource
import signal
import subprocess
import time

import pyte
import pytest

from conftest import INTERPRETER, INTERRUPTED, PROGRAM, PROMPT, stty_lines
from reference import InputPastEnd, transpose, transpose_states

REPORT = re.compile(rb"\r\n(.+) in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse [0-9A-F]{4}:[0-9A-F]{4}\r\n$")


def table(rows: int, fields: int, width: int = 6, seed: int = 1) -> bytes:
    generator = random.Random(seed)
    def field() -> bytes:
        return bytes(generator.choice(b"abcdefxyz0123456789") for _ in range(generator.randint(0, width)))
    return b"".join(b";".join(field() for _ in range(fields)) + b"\r\n" for _ in range(rows))


def start(workdir, *args, env: dict | None = None, **options) -> subprocess.Popen:
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment.update(env or {})
    return subprocess.Popen([str(PROGRAM), *args], cwd=workdir, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)


SURVEY_END = b" Zeilen.\r\n"


def wait_for_dots(process: subprocess.Popen, dots: int) -> bytes:
    """Reads standard output until the transpose pass has printed some dots."""
    seen = b""
    while SURVEY_END not in seen or seen.split(SURVEY_END, 1)[1].count(b".") < dots:
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    return seen


def assert_whole_state(result: bytes, data: bytes):
    states = transpose_states(data)
    assert result in states or (states[0].startswith(result)), "the result file is not a whole state"


# A shell's file size limit leaves SIGXFSZ at its default, which ends a program
# that writes at the limit; the program must never get there.
@pytest.mark.parametrize("size_signal", [signal.SIG_IGN, signal.SIG_DFL])
def test_full_disk_keeps_the_last_whole_result(workdir, size_signal):
    data = table(200, 5, seed=7)
    (workdir / "t.csv").write_bytes(data)
    limit = 3000

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, size_signal)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    process = start(workdir, "t.csv", preexec_fn=limit_file_size)
    output, _ = process.communicate(timeout=120)
    assert process.returncode == 61
    assert REPORT.search(output).group(1) == b"Diskette/Festplatte voll"
    result = (workdir / "TABWENDE.OUT").read_bytes()
    assert result in transpose_states(data)[1:]
    assert (workdir / "t.csv").read_bytes() == data


@pytest.mark.parametrize("seed", range(6))
def test_killed_outright_then_run_again(workdir, seed):
    data = table(300, 4, seed=seed)
    (workdir / "t.csv").write_bytes(data)
    process = start(workdir, "t.csv")
    time.sleep(random.Random(seed).uniform(0.0, 0.4))
    process.kill()
    process.communicate(timeout=60)
    if (workdir / "TABWENDE.OUT").exists():
        assert_whole_state((workdir / "TABWENDE.OUT").read_bytes(), data)
    again = start(workdir, "t.csv")
    output, _ = again.communicate(timeout=300)
    assert again.returncode == 0, output[-300:]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    assert (workdir / "TABWENDE.TMP").read_bytes() == transpose(data)
    assert (workdir / "t.csv").read_bytes() == data


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
def test_ending_signals_take_a_break_between_statements(workdir, signal_number):
    data = table(400, 4, seed=3)
    (workdir / "t.csv").write_bytes(data)
    process = start(workdir, "t.csv")
    seen = wait_for_dots(process, 5)
    # A break that comes while the interpreter copies is gone when it returns, so
    # SIGINT goes again until one lands between two statements of the program.
    while True:
        process.send_signal(signal_number)
        try:
            rest, _ = process.communicate(timeout=0.05 if signal_number == signal.SIGINT else 60)
            break
        except subprocess.TimeoutExpired:
            continue
    output = seen + rest
    assert process.returncode == 130
    assert output.endswith(b".*Unterbrochen*")
    dots = output.split(SURVEY_END, 1)[1].count(b".")
    states = transpose_states(data)
    result = (workdir / "TABWENDE.OUT").read_bytes()
    # A line's dot comes after its copy: the break can fall between the two.
    assert result in states[dots: dots + 2]
    assert (workdir / "t.csv").read_bytes() == data


def random_table(generator: random.Random) -> bytes:
    pieces = [b";", b";", b";", b"\r\n", b"\r\n", b"\r", b"\n", b"\x00", b"\x1a", b"ab", b"x", b"\x81\x94",
              b"\r\n\r\n", b"\n\r", b'"', b" "]
    kind = generator.random()
    if kind < 0.1:
        return bytes(generator.randrange(256) for _ in range(generator.randint(1, 400)))
    if kind < 0.15:
        return b"x" * generator.randint(19000, 22000) + b"\r\n" + b"y;" * 10
    return b"".join(generator.choice(pieces) for _ in range(generator.randint(1, 120)))


def test_random_tables_turn_exactly_or_end_with_a_numbered_error(workdir):
    generator = random.Random(2026)
    for _ in range(60):
        data = random_table(generator)
        path = workdir / "t.csv"
        path.write_bytes(data)
        for leftover in ("TABWENDE.OUT", "TABWENDE.TMP"):
            (workdir / leftover).unlink(missing_ok=True)
        process = start(workdir, "t.csv")
        output, errors = process.communicate(timeout=120)
        assert process.returncode >= 0, f"crashed on {data!r}"
        assert errors == b"", errors
        assert path.read_bytes() == data
        try:
            expected = transpose(data)
        except InputPastEnd:
            expected = None
        if process.returncode == 0:
            assert expected is not None, f"{data!r}"
            assert (workdir / "TABWENDE.OUT").read_bytes() == expected, f"{data!r}"
        else:
            report = REPORT.search(output)
            assert report, f"no report for {data!r}: {output[-200:]!r}"
            # A field that ends in LF runs into the next result line; long lines
            # outgrow the string pool.
            assert process.returncode == (62 if expected is None else 14), f"{data!r}: {output[-200:]!r}"


@pytest.mark.parametrize("how", ["interrupt key", "SIGTERM", "SIGHUP"])
def test_a_run_ended_on_the_terminal_gives_the_terminal_back(workdir, terminal, how):
    data = table(3000, 3, seed=11)
    (workdir / "t.csv").write_bytes(data)
    # The shell survives the interrupt key, and its child still gets the key's default.
    script = 'trap : INT; stty -g; "$1" t.csv; echo "status=$?"; stty -g'
    term = terminal("-c", script, "sh", str(PROGRAM), program="/bin/sh")
    term.wait_for(" Zeilen.")
    term.wait_for("....")
    if how == "interrupt key":
        term.child.sendintr()
    else:
        program = subprocess.run(["pgrep", "-P", str(term.child.pid), "-x", "tabwende"],
                                 capture_output=True, text=True).stdout.split()
        os.kill(int(program[0]), signal.SIGTERM if how == "SIGTERM" else signal.SIGHUP)
    # The interrupt key reaches the interpreter too when it comes during a copy; the
    # copy then does not take place and the run ends with error 75 instead.
    ended = (INTERRUPTED, "Pfad-/Datei-Zugriffsfehler")
    deadline = time.monotonic() + 30
    while not any(text in term.text for text in ended) and time.monotonic() < deadline:
        term.pump(0.05)
    status = "status=130" if INTERRUPTED in term.text else "status=75"
    if how == "interrupt key":
        term.wait_for(PROMPT)
        term.pump(0.5)
        term.child.send(b" ")
    else:
        assert status == "status=130", term.text
    assert term.status() == 0
    assert status in term.text
    modes = stty_lines(term.output)
    assert len(modes) == 2 and modes[0] == modes[1]
    assert not term.screen.cursor.hidden
    assert term.screen.margins in (None, pyte.screens.Margins(0, term.screen.lines - 1))
    assert (workdir / "TABWENDE.OUT").read_bytes() in transpose_states(data)
    assert (workdir / "t.csv").read_bytes() == data


def test_a_break_while_the_interpreter_runs_is_taken_after_it(workdir):
    """The program holds the break key while its interpreter runs; one that comes
    then is not lost, but taken at the next statement."""
    data = table(5, 3, seed=5)
    (workdir / "t.csv").write_bytes(data)
    slow = workdir / "slow.sh"
    slow.write_text(f'#!/bin/sh\ntouch started\nsleep 0.5\nexec "{INTERPRETER}" "$@"\n')
    slow.chmod(0o755)
    process = start(workdir, "t.csv", env={"COMSPEC": str(slow)})
    deadline = time.monotonic() + 30
    while not (workdir / "started").exists() and time.monotonic() < deadline:
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)
    output, _ = process.communicate(timeout=60)
    assert process.returncode == 130
    assert output.endswith(SURVEY_END + b"*Unterbrochen*")
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[1]
