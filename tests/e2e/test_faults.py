"""Real tables under real faults: every file left behind is whole, and the report is
right."""

import errno
import os
import pathlib
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time

import pyte
import pytest

from conftest import INTERPRETER, INTERRUPTED, PATIENCE, PROGRAM, PROMPT, Gate, cp437, stty_lines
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


def fill(directory):
    """Takes every free block of the directory's file system."""
    with open(directory / "voll", "wb", buffering=0) as filler:
        try:
            while filler.write(b"v" * 4096):
                pass
        except OSError as error:
            assert error.errno == errno.ENOSPC


# The set-up writes the result in place: an earlier result no shorter than the
# empty lines gives them their room, a shorter one only its own blocks' worth.
@pytest.mark.parametrize("earlier", [b"", b"a;b\r\n" * 10, b"o" * 7000],
                         ids=["no earlier result", "a shorter one", "a longer one"])
def test_a_full_disk_in_the_set_up_leaves_the_empty_lines_it_took(small_disk, earlier):
    columns = 3000
    data = b";".join([b"x"] * columns) + b"\r\n"
    (small_disk / "t.csv").write_bytes(data)
    if earlier:
        (small_disk / "TABWENDE.OUT").write_bytes(earlier)
    fill(small_disk)
    process = start(small_disk, "t.csv")
    output, _ = process.communicate(timeout=PATIENCE)
    assert process.returncode == 61
    assert REPORT.search(output).group(1) == b"Diskette/Festplatte voll"
    result = (small_disk / "TABWENDE.OUT").read_bytes()
    if len(earlier) >= 2 * columns:
        # Whole, and the work file met the full disk.
        assert result == b"\r\n" * columns
        assert (small_disk / "TABWENDE.TMP").read_bytes() == b""
        return
    # Before the first dot.
    assert output.endswith(b" Zeilen.\r\n" + REPORT.search(output).group(0))
    assert result == b"\r\n" * (len(result) // 2) and len(result) < 2 * columns
    assert not (small_disk / "TABWENDE.TMP").exists()
    assert (small_disk / "t.csv").read_bytes() == data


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
@pytest.mark.parametrize("to", ["program", "group"])
def test_ending_signals_end_the_run_as_a_break(workdir, signal_number, to):
    """Sent to the program alone or to its whole process group (a supervisor,
    `timeout`), at a random moment of the pass: while the interpreter copies too.
    The gate holds the last line's copy until the signal is sent, so the run cannot
    end first."""
    data = table(60, 4, seed=3)
    (workdir / "t.csv").write_bytes(data)
    states = transpose_states(data)
    generator = random.Random(f"{signal_number}-{to}")
    for trial in range(4):
        for name in ("TABWENDE.OUT", "TABWENDE.TMP"):
            (workdir / name).unlink(missing_ok=True)
        gate = Gate(workdir / f"gate{trial}")
        gate.hold(60)
        process = start(workdir, "t.csv", env=gate.env, start_new_session=True)
        seen = wait_for_dots(process, 2)
        time.sleep(generator.uniform(0.0, 0.3))
        if to == "group":
            os.killpg(process.pid, signal_number)
        else:
            process.send_signal(signal_number)
        gate.open(60)
        rest, _ = process.communicate(timeout=300)
        output = seen + rest
        assert process.returncode == 130, output[-300:]
        assert output.endswith(b".*Unterbrochen*")
        dots = output.split(SURVEY_END, 1)[1].count(b".")
        # A line's dot comes after its copy: the break can fall between the two.
        assert (workdir / "TABWENDE.OUT").read_bytes() in states[dots: dots + 2]
        assert (workdir / "t.csv").read_bytes() == data


def test_a_hang_up_ignored_from_the_start_is_ignored_by_the_interpreter_too(workdir, gate):
    """nohup: the whole job goes on after the terminal hangs up."""
    data = table(4, 3, seed=6)
    (workdir / "t.csv").write_bytes(data)
    gate.hold(2)
    process = start(workdir, "t.csv", env=gate.env, start_new_session=True,
                    preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    gate.wait_until_held(2)
    os.killpg(process.pid, signal.SIGHUP)
    gate.open(2)
    output, _ = process.communicate(timeout=300)
    assert process.returncode == 0, output[-300:]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)


HANGING_INTERPRETERS = {
    "obeys": '#!/bin/sh\necho $$ > "$GATE/running.1"\nexec sleep 300\n',
    "ignores": '#!/bin/sh\necho $$ > "$GATE/running.1"\ntrap "" INT TERM HUP\nwhile :; do sleep 0.05; done\n',
}


# The end requests are passed on at once; a break only when the interpreter is still
# busy a few seconds later.
@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
@pytest.mark.parametrize("interpreter", HANGING_INTERPRETERS)
def test_an_ending_signal_is_passed_on_to_a_hanging_interpreter(workdir, signal_number, interpreter):
    data = table(3, 2, seed=4)
    (workdir / "t.csv").write_bytes(data)
    gate = Gate(workdir / "gate", HANGING_INTERPRETERS[interpreter])
    process = start(workdir, "t.csv", env=gate.env, start_new_session=True)
    child = gate.wait_until_held(1)
    sent = time.monotonic()
    process.send_signal(signal_number)
    output, _ = process.communicate(timeout=120)
    ended_after = time.monotonic() - sent
    assert process.returncode == 130
    assert output.endswith(SURVEY_END + b"*Unterbrochen*")
    # Passed on, and killed after a short grace when ignored: long before the
    # child would have ended by itself.
    assert ended_after < 60
    with pytest.raises(ProcessLookupError):
        os.kill(child, 0)
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[0]


# What an interpreter of the user's leaves running is ended as it ends, whatever
# the line: it would hold the program's output, and go on behind the run's end.
def test_what_an_interpreter_leaves_running_ends_with_it(workdir):
    data = table(3, 2, seed=5)
    (workdir / "t.csv").write_bytes(data)
    interpreter = workdir / "leaves.sh"
    interpreter.write_text('#!/bin/sh\ncp TABWENDE.TMP TABWENDE.OUT\nsleep 300 > /dev/null 2>&1 &\n'
                           'echo $! >> left.pids\n')
    interpreter.chmod(0o755)
    process = start(workdir, "t.csv", env={"COMSPEC": str(interpreter)}, start_new_session=True)
    output, _ = process.communicate(timeout=120)
    assert process.returncode == 0, output[-300:]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    left = [int(line) for line in (workdir / "left.pids").read_text().split()]
    assert len(left) == 3
    deadline = time.monotonic() + PATIENCE
    for pid in left:
        # Reaped by the host's init once killed; a moment may pass before.
        while pathlib.Path(f"/proc/{pid}").exists() and "Z" not in process_state(pid):
            assert time.monotonic() < deadline, f"{pid} still runs"
            time.sleep(0.05)


def process_state(pid: int) -> str:
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return "Z"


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
    data = table(30, 3, seed=11)
    (workdir / "t.csv").write_bytes(data)
    gate = Gate(workdir / "gate")
    gate.hold(3)
    # The shell survives the interrupt key, and its child still gets the key's default.
    script = 'trap : INT; stty -g; "$1" t.csv; echo "status=$?"; stty -g'
    term = terminal("-c", script, "sh", str(PROGRAM), program="/bin/sh", env=gate.env)
    gate.wait_until_held(3, pump=term.pump)
    if how == "interrupt key":
        term.child.sendintr()
    else:
        program = subprocess.run(["pgrep", "-P", str(term.child.pid), "-x", "tabwende"],
                                 capture_output=True, text=True).stdout.split()
        os.kill(int(program[0]), signal.SIGTERM if how == "SIGTERM" else signal.SIGHUP)
    term.pump(0.2)
    gate.open(3)
    # Taken at the statement after the copy, whichever way it came.
    term.wait_for(".." + INTERRUPTED, timeout=300)
    if how == "interrupt key":
        term.wait_for(PROMPT)
        term.pump(0.5)
        term.child.send(b" ")
    assert term.status(timeout=300) == 0
    assert "status=130" in term.text
    modes = stty_lines(term.output)
    assert len(modes) == 2 and modes[0] == modes[1]
    assert not term.screen.cursor.hidden
    assert term.screen.margins in (None, pyte.screens.Margins(0, term.screen.lines - 1))
    # The interrupt key leaves the copy its work; an end request is passed on to the
    # interpreter, which may give the copy up.
    states = transpose_states(data)
    assert (workdir / "TABWENDE.OUT").read_bytes() in (states[3:4] if how == "interrupt key" else states[2:4])
    assert (workdir / "t.csv").read_bytes() == data


def test_a_break_while_the_interpreter_runs_is_taken_after_it(workdir, gate):
    data = table(5, 3, seed=5)
    (workdir / "t.csv").write_bytes(data)
    gate.hold(1)
    process = start(workdir, "t.csv", env=gate.env)
    gate.wait_until_held(1)
    process.send_signal(signal.SIGINT)
    gate.open(1)
    output, _ = process.communicate(timeout=300)
    assert process.returncode == 130
    assert output.endswith(SURVEY_END + b"*Unterbrochen*")
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose_states(data)[1]


def listing(directory) -> list[str]:
    return sorted(os.listdir(directory))


def limit_file_size(limit: int):
    def set_limit():
        # The default action, as a shell's ulimit leaves it.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return set_limit


# ulimit -f 0 and ulimit -f 1 (a block of 1024 bytes) on a run whose standard output
# is appended to a log: with nothing in it, nearly full (the console meets the limit
# in the banner, the work file 500 lines later) and full.
@pytest.mark.parametrize("limit, rows, log_before, status", [
    (0, 20, b"", 61),
    (1024, 600, b"x" * 900, 61),
    (1024, 20, b"x" * 1024, 0),
])
def test_a_file_size_limit_loses_console_output_not_the_run(workdir, tmp_path_factory, limit, rows, log_before,
                                                           status):
    data = b"x\r\n" * rows if rows > 100 else table(rows, 4, seed=rows)
    (workdir / "t.csv").write_bytes(data)
    log = workdir / "log"
    log.write_bytes(log_before)
    # The first interpreter records what it was started with for SIGXFSZ.
    seen = tmp_path_factory.mktemp("interpreter") / "signals"
    recording = seen.parent / "recording.sh"
    recording.write_text(f'#!/bin/sh\n[ -e "{seen}" ] || grep SigIgn /proc/$$/status > "{seen}"\n'
                         f'exec "{INTERPRETER}" "$@"\n')
    recording.chmod(0o755)
    environment = dict(os.environ, COMSPEC=str(recording))
    with open(log, "ab") as output:
        process = subprocess.run([str(PROGRAM), "t.csv"], cwd=workdir, env=environment, stdin=subprocess.DEVNULL,
                                 stdout=output, stderr=subprocess.PIPE, preexec_fn=limit_file_size(limit),
                                 timeout=900)
    assert process.returncode == status
    assert process.stderr == b""
    assert (workdir / "t.csv").read_bytes() == data
    written = log.read_bytes()
    states = transpose_states(data)
    if limit == 0:
        assert written == b""
        assert (workdir / "TABWENDE.OUT").read_bytes() == b""
        assert listing(workdir) == ["TABWENDE.OUT", "log", "t.csv"]
        return
    assert listing(workdir) == ["TABWENDE.OUT", "TABWENDE.TMP", "log", "t.csv"]
    if status == 0:
        assert written == log_before
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
        assert (workdir / "TABWENDE.TMP").read_bytes() == transpose(data)
    else:
        # The console's write that met the limit was cut there; the run went on for
        # hundreds of lines, until the work file met the limit itself.
        assert len(written) == limit and written.startswith(log_before + b"TabWende")
        assert (workdir / "TABWENDE.OUT").read_bytes() in states[400:]
    signals_ignored = [int(line.split()[1], 16) for line in seen.read_text().splitlines()]
    assert signals_ignored and not any(mask & (1 << (signal.SIGXFSZ - 1)) for mask in signals_ignored)


def gated_interpreter(directory):
    """A COMSPEC that says when it has started and copies only once the gate is open."""
    script = directory / "gated.sh"
    script.write_text(f'#!/bin/sh\ntouch "{directory}/started"\n'
                      f'while [ ! -e "{directory}/open" ]; do sleep 0.01; done\n'
                      f'exec "{INTERPRETER}" "$@"\n')
    script.chmod(0o755)
    return script


def wait_for_file(path, process=None, timeout=120):
    deadline = time.monotonic() + timeout
    while not path.exists():
        assert time.monotonic() < deadline, f"{path} did not appear"
        assert process is None or process.poll() is None, "the run ended early"
        time.sleep(0.01)


def test_two_runs_in_one_directory_one_holds_it_the_other_gets_error_70(workdir, tmp_path_factory):
    tables = {"a.csv": table(6, 4, seed=21), "b.csv": table(8, 3, seed=22)}
    for name, data in tables.items():
        (workdir / name).write_bytes(data)
    gate = tmp_path_factory.mktemp("gate")
    gated = {"COMSPEC": str(gated_interpreter(gate))}
    generator = random.Random(70)
    # Started together at random moments: whichever writes first keeps the
    # directory, and the other ends without touching the files.
    for _ in range(6):
        for leftover in ("TABWENDE.OUT", "TABWENDE.TMP", "started", "open"):
            (workdir / leftover).unlink(missing_ok=True)
            (gate / leftover).unlink(missing_ok=True)
        runs = {"a.csv": start(workdir, "a.csv", env=gated)}
        time.sleep(generator.uniform(0, 0.1))
        runs["b.csv"] = start(workdir, "b.csv", env=gated)
        deadline = time.monotonic() + 120
        while all(run.poll() is None for run in runs.values()):
            assert time.monotonic() < deadline, "neither run ended"
            time.sleep(0.01)
        (gate / "open").touch()
        ends = {name: run.communicate(timeout=300) for name, run in runs.items()}
        statuses = {name: run.returncode for name, run in runs.items()}
        assert sorted(statuses.values()) == [0, 70], statuses
        winner = next(name for name, status in statuses.items() if status == 0)
        loser = next(name for name, status in statuses.items() if status == 70)
        assert REPORT.search(ends[loser][0]).group(1) == b"Zugriff nicht gestattet"
        assert ends[winner][1] == ends[loser][1] == b""
        assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(tables[winner])
        assert (workdir / "TABWENDE.TMP").read_bytes() == transpose(tables[winner])
        assert listing(workdir) == ["TABWENDE.OUT", "TABWENDE.TMP", "a.csv", "b.csv"]
    for name, data in tables.items():
        assert (workdir / name).read_bytes() == data

    # A run that holds the directory at its first copy: a second run leaves both
    # files as they are; the first, killed outright, leaves no hold behind.
    for leftover in ("started", "open"):
        (gate / leftover).unlink(missing_ok=True)
    holder = start(workdir, "a.csv", env=gated, start_new_session=True)
    wait_for_file(gate / "started", holder)
    before = {name: ((workdir / name).read_bytes(), (workdir / name).stat().st_mtime_ns)
              for name in ("TABWENDE.OUT", "TABWENDE.TMP")}
    second = start(workdir, "b.csv")
    output, _ = second.communicate(timeout=120)
    assert second.returncode == 70
    assert REPORT.search(output).group(1) == b"Zugriff nicht gestattet"
    assert before == {name: ((workdir / name).read_bytes(), (workdir / name).stat().st_mtime_ns)
                      for name in ("TABWENDE.OUT", "TABWENDE.TMP")}
    os.killpg(holder.pid, signal.SIGKILL)
    holder.communicate(timeout=60)
    again = start(workdir, "b.csv")
    output, errors = again.communicate(timeout=300)
    assert again.returncode == 0, output[-300:]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(tables["b.csv"])
    assert listing(workdir) == ["TABWENDE.OUT", "TABWENDE.TMP", "a.csv", "b.csv"]


NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


# A link to another file where the program writes its result or work file. In a
# world-writable sticky directory only the runner's own links and root's are written
# through; the second case is one the host's own rule would let pass, since the
# directory's owner made the link.
@pytest.mark.skipif(os.geteuid() != 0, reason="links of other users need root to make")
@pytest.mark.parametrize("name, directory_mode, directory_owner, link_owner, runner, written_through", [
    ("TABWENDE.OUT", 0o1777, 0, NOBODY, "root", False),
    ("TABWENDE.TMP", 0o1777, NOBODY, NOBODY, "root", False),
    ("TABWENDE.TMP", 0o1777, 0, NOBODY, "nobody", True),
    ("TABWENDE.TMP", 0o1777, 0, 0, "root", True),
    ("TABWENDE.TMP", 0o755, NOBODY, NOBODY, "nobody", True),
])
def test_links_another_user_planted_are_not_written_through(name, directory_mode, directory_owner, link_owner,
                                                            runner, written_through):
    shared = pathlib.Path(tempfile.mkdtemp(prefix="tabwende-links-", dir="/tmp"))
    try:
        directory, elsewhere, programs = shared / "run", shared / "elsewhere", shared / "bin"
        for folder in (directory, elsewhere, programs):
            folder.mkdir()
        shared.chmod(0o755)
        elsewhere.chmod(0o755)
        # Copies that the other user can run wherever the build lies.
        for built in (PROGRAM, INTERPRETER):
            shutil.copy2(built, programs / built.name)
        data = table(5, 3, seed=6)
        (directory / "t.csv").write_bytes(data)
        victim = elsewhere / "victim"
        victim.write_bytes(b"secret\n")
        link = directory / name
        link.symlink_to(victim)
        os.lchown(link, link_owner, link_owner)
        owner = NOBODY if runner == "nobody" else 0
        for path in (directory / "t.csv", victim):
            os.chown(path, owner, owner)
        os.chown(directory, directory_owner, directory_owner)
        directory.chmod(directory_mode)
        environment = {key: value for key, value in os.environ.items() if key != "COMSPEC"}
        command = ([*AS_NOBODY] if runner == "nobody" else []) + [str(programs / PROGRAM.name), "t.csv"]
        process = subprocess.run(command, cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120)
        assert process.stderr == b""
        if written_through:
            assert process.returncode == 0, process.stdout[-300:]
            assert victim.read_bytes() == transpose(data)
            assert (directory / "TABWENDE.OUT").read_bytes() == transpose(data)
        else:
            assert process.returncode == 75
            assert REPORT.search(process.stdout).group(1) == b"Pfad-/Datei-Zugriffsfehler"
            assert victim.read_bytes() == b"secret\n"
            assert link.is_symlink()
        assert (directory / "t.csv").read_bytes() == data
        # A refused result file ends the run before the work file is made.
        made = ["TABWENDE.OUT", "t.csv"] if name == "TABWENDE.OUT" and not written_through else \
            ["TABWENDE.OUT", "TABWENDE.TMP", "t.csv"]
        assert listing(directory) == made
    finally:
        shutil.rmtree(shared)


def sanitizer_build() -> bool:
    return b"__asan_init" in PROGRAM.read_bytes()


# From a limit at which the host's loader cannot even start the program up to one
# at which the run has room enough: every end is a whole one.
@pytest.mark.skipif(sanitizer_build(), reason="the address sanitizer reserves more address space than any limit")
def test_too_little_memory_ends_with_error_7(workdir):
    data = table(3, 3, seed=8)
    (workdir / "t.csv").write_bytes(data)
    ends = set()
    successes = 0
    for kilobytes in range(2000, 40000, 25):
        for leftover in ("TABWENDE.OUT", "TABWENDE.TMP"):
            (workdir / leftover).unlink(missing_ok=True)
        process = start(workdir, "t.csv", preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_AS, (kilobytes * 1024, kilobytes * 1024)))
        output, errors = process.communicate(timeout=120)
        # The host's loader could not start the program: none of its ends.
        if process.returncode == 127:
            continue
        assert errors == b"", (kilobytes, errors)
        assert process.returncode in (0, 1, 7), (kilobytes, process.returncode, output[-200:])
        ends.add(process.returncode)
        if process.returncode == 7:
            assert REPORT.search(output).group(1) == cp437("Speicherkapazität reicht nicht aus")
        elif process.returncode == 1:
            assert output.endswith(b"\r\n" + cp437("Speicherkapazität reicht nicht aus") + b"\r\n")
        else:
            assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
            successes += 1
            if successes == 10:
                break
        assert (workdir / "t.csv").read_bytes() == data
    assert 0 in ends and ends & {1, 7}, ends


# A supervisor, a language runtime or a daemon may start the program with SIGCHLD
# ignored or blocked, which a child inherits; the run still learns how each copy
# ended, and when.
@pytest.mark.parametrize("set_up", [
    lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN),
    lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD}),
], ids=["ignored", "blocked"])
def test_a_parent_that_ignores_child_signals_gets_the_whole_result(workdir, set_up):
    data = table(8, 3, seed=11)
    (workdir / "t.csv").write_bytes(data)
    run = start(workdir, "t.csv", preexec_fn=set_up)
    output, errors = run.communicate(timeout=300)
    assert run.returncode == 0, output[-300:]
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    assert listing(workdir) == ["TABWENDE.OUT", "TABWENDE.TMP", "t.csv"]


# A folder its user may enter and write but not list: names spelt as DOS spells
# them (the table, and the result files of an earlier run) are found all the same;
# one that only a listing could find is an error of its own, and no file is made or
# emptied for it.
@pytest.mark.skipif(os.geteuid() != 0, reason="acting as another user needs root")
@pytest.mark.parametrize("name, status", [("T.CSV", 0), ("t.csv", 75)])
def test_a_folder_that_cannot_be_listed(name, status):
    shared = pathlib.Path(tempfile.mkdtemp(prefix="tabwende-unlisted-", dir="/tmp"))
    try:
        directory, programs = shared / "run", shared / "bin"
        for folder in (directory, programs):
            folder.mkdir()
        shared.chmod(0o755)
        for built in (PROGRAM, INTERPRETER):
            shutil.copy2(built, programs / built.name)
        data = table(4, 3, seed=12)
        (directory / name).write_bytes(data)
        for made in (name, "TABWENDE.OUT", "TABWENDE.TMP"):
            (directory / made).touch()
            os.chown(directory / made, NOBODY, NOBODY)
        os.chown(directory, NOBODY, NOBODY)
        directory.chmod(0o333)
        environment = {key: value for key, value in os.environ.items() if key != "COMSPEC"}
        process = subprocess.run([*AS_NOBODY, str(programs / PROGRAM.name), "t.csv"], cwd=directory,
                                 env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        directory.chmod(0o755)
        assert process.returncode == status, process.stdout[-300:]
        assert (directory / name).read_bytes() == data
        if status == 0:
            assert (directory / "TABWENDE.OUT").read_bytes() == transpose(data)
        else:
            assert REPORT.search(process.stdout).group(1) == b"Pfad-/Datei-Zugriffsfehler"
            assert b"STOP" not in process.stdout
            assert listing(directory) == ["TABWENDE.OUT", "TABWENDE.TMP", name]
    finally:
        shutil.rmtree(shared)
