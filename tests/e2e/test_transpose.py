"""The transpose pass, run as a user runs the program: the result and work files, the
dots and the closing line, the interpreter it calls, and the ends of the run."""

import os
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import BANNER, PATIENCE, PROGRAM, cp437, crlf, dos_directory, waits_for_a_key

WORKED_EXAMPLE = b"a;b;c\r\nd;e\r\nf\r\n"


def rows_of(table: bytes) -> list[list[bytes]]:
    lines = table.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    return [line.split(b";") for line in lines]


def state_after(table: bytes, count: int) -> bytes:
    """The result file after `count` input lines: every line of it is as wide as the
    widest input line makes it, the first `count` fields joined."""
    rows = rows_of(table)
    width = max(len(row) for row in rows)
    return b"".join(b";".join(row[k] if k < len(row) else b"" for row in rows[:count]) + b"\r\n"
                    for k in range(width))


def turned(table: bytes) -> bytes:
    return state_after(table, len(rows_of(table)))


def environment(extra=None):
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env.update(extra or {})
    return env


def turn(workdir, name="tabelle.csv", env=None, program=PROGRAM):
    """A run with standard output redirected and no controlling terminal, so that the
    output's line is 80 columns wide."""
    return subprocess.run([str(program), name], cwd=workdir, env=environment(env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, start_new_session=True)


def report(number_text: str) -> re.Pattern:
    return re.compile(re.escape(cp437(number_text)) + rb" in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse "
                      rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n$")


def script(workdir, name, body):
    path = workdir.parent / (workdir.name + "-" + name)
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)
    return path


def test_the_worked_example(workdir):
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir)
    assert run.returncode == 0, run.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"
    assert (workdir / "TABWENDE.TMP").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"
    assert run.stdout.endswith(b"\r\n...Insgesamt 3 Zeilen verarbeitet.\r\n")
    assert (workdir / "tabelle.csv").read_bytes() == WORKED_EXAMPLE
    assert sorted(os.listdir(workdir)) == ["TABWENDE.OUT", "TABWENDE.TMP", "tabelle.csv"]


@pytest.mark.parametrize("table, result", [
    (b"x;y\r\n", b"x\r\ny\r\n"),
    (b"ohne Trenner\r\n", b"ohne Trenner\r\n"),
    (b"a;b\r\n\r\nc;d\r\n", b"a;;c\r\nb;;d\r\n"),
    (b"a;b\r\n\r\nc\r\nd;e;f\r\n", b"a;;c;d\r\nb;;;e\r\n;;;f\r\n"),
    (b";\r\n;;\r\n", b";\r\n;\r\n;\r\n"),
    (cp437("Größe;Maß\r\n1;2\r\n"), cp437("Größe;1\r\nMaß;2\r\n")),
    (b"last line without its end;x", b"last line without its end\r\nx\r\n"),
])
def test_empty_and_ragged_lines_give_their_empty_fields(workdir, table, result):
    (workdir / "tabelle.csv").write_bytes(table)
    run = turn(workdir)
    assert run.returncode == 0, run.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == result
    assert (workdir / "TABWENDE.TMP").read_bytes() == result


def test_sixty_dots_put_the_end_of_the_closing_line_on_the_next_line(workdir):
    table = b"".join(b"%d;x\r\n" % i for i in range(60))
    (workdir / "tabelle.csv").write_bytes(table)
    run = turn(workdir)
    assert run.returncode == 0
    assert run.stdout.endswith(b"\r\n" + b"." * 60 + b"Insgesamt 60 \r\nZeilen verarbeitet.\r\n")
    assert (workdir / "TABWENDE.OUT").read_bytes() == turned(table)


@pytest.mark.parametrize("name", ["TABWENDE.TMP", "tabwende.tmp"])
def test_an_input_named_like_the_work_file_ends_with_error_55_and_is_kept(workdir, name):
    (workdir / "TABWENDE.TMP").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir, name)
    assert run.returncode == 55
    assert report("Datei bereits geöffnet").search(run.stdout)
    assert (workdir / "TABWENDE.TMP").read_bytes() == WORKED_EXAMPLE


@pytest.mark.parametrize("name, make", [
    ("TABWENDE.OUT", None),
    ("tabwende.out", None),
    ("verweis.csv", "symlink"),
    ("zweiter.csv", "hardlink"),
])
def test_an_input_that_is_the_result_file_ends_with_error_55_before_any_file_is_written(workdir, name, make):
    result = workdir / "TABWENDE.OUT"
    result.write_bytes(WORKED_EXAMPLE)
    if make == "symlink":
        (workdir / name).symlink_to("TABWENDE.OUT")
    elif make == "hardlink":
        os.link(result, workdir / name)
    run = turn(workdir, name)
    assert run.returncode == 55
    assert report("Datei bereits geöffnet").search(run.stdout)
    assert result.read_bytes() == WORKED_EXAMPLE
    assert not (workdir / "TABWENDE.TMP").exists()


def test_a_comspec_interpreter_gets_slash_c_and_the_copy_command(workdir):
    log = workdir.parent / (workdir.name + ".log")
    interpreter = script(workdir, "cmd", f'printf "%s|" "$@" >> "{log}"\necho >> "{log}"\n'
                                         "cp TABWENDE.TMP TABWENDE.OUT\n")
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir, env={"COMSPEC": str(interpreter)})
    assert run.returncode == 0, run.stdout
    assert log.read_text() == "/C|copy TABWENDE.TMP TABWENDE.OUT >nul|\n" * 3
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"


def signal_mask(line: str) -> int:
    return int(line.split()[1], 16)


def mask_of(*signals) -> int:
    return sum(1 << (number - 1) for number in signals)


# What the program was started with ignored, beside what its caller ignores already
# (make passes on signals it ignores): nothing, the keys of a background job and a
# closed pipe's signal, the end requests under nohup, signals the program has no use
# for. The interpreter gets no blocked signal, the keys, SIGPIPE and SIGXFSZ with
# their default action whatever the program did with them, every other disposition
# as the program inherited it (an end request ignored only where the program's was),
# the stop signals of a background group ignored, and the CPUs the program may use,
# not fewer.
@pytest.mark.parametrize("ignored", [(), (signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE),
                                     (signal.SIGTERM, signal.SIGHUP), (signal.SIGUSR1, signal.SIGRTMIN + 1)])
def test_a_comspec_interpreter_starts_with_the_signals_and_cpus_a_program_should(workdir, ignored):
    log = workdir.parent / (workdir.name + ".status")
    # Read by the shell itself, which blocks signals of its own while it waits for
    # a command.
    interpreter = script(workdir, "cmd", "while IFS= read -r line; do case $line in SigBlk*|SigIgn*|Cpus_allowed_l*)\n"
                                         f'  printf "%s\\n" "$line" >> "{log}";; esac; done < /proc/$$/status\n'
                                         "cp TABWENDE.TMP TABWENDE.OUT\n")
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    cpus = sorted(os.sched_getaffinity(0))[:2]
    started_with = workdir.parent / (workdir.name + ".started")

    def start_up():
        for number in ignored:
            signal.signal(number, signal.SIG_IGN)
        os.sched_setaffinity(0, cpus)
        # The set the program starts with, read just before its exec: the caller's
        # own ignored signals, less those that subprocess gives back their default.
        with open("/proc/self/status") as status, open(started_with, "w") as record:
            record.writelines(line for line in status if line.startswith("SigIgn"))

    run = subprocess.run([str(PROGRAM), "tabelle.csv"], cwd=workdir, env=environment({"COMSPEC": str(interpreter)}),
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                         start_new_session=True, preexec_fn=start_up)
    assert run.returncode == 0, run.stdout
    lines = log.read_text().splitlines()
    assert len(lines) == 9
    program_ignored = signal_mask(started_with.read_text())
    assert program_ignored & mask_of(*ignored) == mask_of(*ignored)
    # In a process group of its own, the background's stop signals ignored.
    expected_ignored = (program_ignored & ~mask_of(signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGXFSZ)
                        | mask_of(signal.SIGTTIN, signal.SIGTTOU))
    for line in lines:
        if line.startswith("SigBlk"):
            assert signal_mask(line) == 0, line
        elif line.startswith("SigIgn"):
            assert signal_mask(line) == expected_ignored, line
        else:
            assert line.split()[1] == (",".join(map(str, cpus)) if len(cpus) == 1 or cpus[1] != cpus[0] + 1
                                       else f"{cpus[0]}-{cpus[1]}"), line


@pytest.mark.parametrize("comspec", ["/nirgends/interpreter", "/dev/null", "."])
def test_an_interpreter_that_cannot_start_ends_the_run_with_error_5(workdir, comspec):
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir, env={"COMSPEC": comspec})
    assert run.returncode == 5
    assert report("Unzulässiger Funktionsaufruf").search(run.stdout)
    assert (workdir / "TABWENDE.OUT").read_bytes() == state_after(WORKED_EXAMPLE, 0)
    assert (workdir / "TABWENDE.TMP").read_bytes() == state_after(WORKED_EXAMPLE, 1)


def test_without_comspec_and_without_an_interpreter_beside_it_the_run_ends_with_error_5(workdir):
    alone = workdir.parent / (workdir.name + "-bin")
    alone.mkdir()
    shutil.copy(PROGRAM, alone / "tabwende")
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir, program=alone / "tabwende")
    assert run.returncode == 5
    assert report("Unzulässiger Funktionsaufruf").search(run.stdout)


@pytest.mark.parametrize("body", ["exit 1\n", "exit 0\n", "cp TABWENDE.TMP TABWENDE.OUT\nexit 1\n"])
def test_a_failing_interpreter_ends_the_run_with_error_75(workdir, body):
    interpreter = script(workdir, "cmd", body)
    (workdir / "tabelle.csv").write_bytes(WORKED_EXAMPLE)
    run = turn(workdir, env={"COMSPEC": str(interpreter)})
    assert run.returncode == 75
    assert report("Pfad-/Datei-Zugriffsfehler").search(run.stdout)
    assert (workdir / "TABWENDE.TMP").read_bytes() == state_after(WORKED_EXAMPLE, 1)
    assert b"." not in run.stdout.rsplit(b"\r\n", 3)[-3]


def long_table(lines=1500):
    return b"".join(b"zeile%d;%d;x\r\n" % (i, i * 7) for i in range(lines))


# The string pool's room and its costs, as the program counts them.
POOL = 60362
CHANNEL_RECORD, CHANNEL_BUFFER, PIECE = 64, 512, 255


def cost(length: int) -> int:
    """A text's room: its length rounded up to even, and 2 bytes for its owner."""
    return 0 if length == 0 else (length + 1) // 2 * 2 + 2


def read_peak(length: int) -> int:
    """The room reading a line takes: each piece, the part gathered and the two joined."""
    return max((cost(done) + cost(min(PIECE, length - done)) + cost(done + min(PIECE, length - done))
                for done in range(0, length, PIECE)), default=0)


def longest_single_line(workdir, name: str) -> int:
    """The longest one-line table the pass turns in this directory: its first read
    holds the survey's line beside the line read, with the run settings' texts
    held and the three files open, whose room grows with the directory's DOS path."""
    directory = dos_directory(workdir)
    settings = sum(cost(len(text)) for text in ("1.1", ";", "TABWENDE.OUT", "TABWENDE.TMP", name))
    paths = [directory.rstrip("\\") + "\\" + file.upper() for file in (name, "TABWENDE.OUT", "TABWENDE.TMP")]
    channels = sum(CHANNEL_RECORD + CHANNEL_BUFFER + (len(path) + 1) // 2 * 2 for path in paths)
    room = POOL - settings - channels
    length = room // 3
    while cost(length) + read_peak(length) > room:
        length -= 1
    return length


def test_a_single_line_is_turned_up_to_the_room_for_it_twice_beside_its_read(workdir):
    length = longest_single_line(workdir, "t.csv")
    (workdir / "t.csv").write_bytes(b"q" * length)
    run = turn(workdir, "t.csv")
    assert run.returncode == 0, run.stdout
    assert run.stdout.endswith(b"\r\n.Insgesamt 1 Zeilen verarbeitet.\r\n")
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"q" * length + b"\r\n"
    assert (workdir / "TABWENDE.TMP").read_bytes() == b"q" * length + b"\r\n"

    (workdir / "t.csv").write_bytes(b"q" * (length + 1))
    run = turn(workdir, "t.csv")
    survey = crlf("Die Datei t.csv wird geprueft.", "Es gibt ein Maximum von 1 Spalten.",
                  "Es gibt ein Minimum von 1 Spalten.", "Insgesamt 1 Zeilen.")
    assert run.stdout.startswith(BANNER + survey + b"\r\n"), run.stdout
    assert report("Platz für Zeichenkette nicht ausreichend").fullmatch(run.stdout[len(BANNER + survey + b"\r\n"):])
    assert run.returncode == 14
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"\r\n"
    assert (workdir / "TABWENDE.TMP").read_bytes() == b""


def assert_whole_states(workdir, table):
    """The result file holds the whole state after some number of lines; the work
    file that state, or the start of the next one, as far as the merge had come."""
    result = (workdir / "TABWENDE.OUT").read_bytes()
    states = [state_after(table, count) for count in range(len(rows_of(table)) + 1)]
    assert result in states
    count = states.index(result)
    work = (workdir / "TABWENDE.TMP").read_bytes()
    assert work == result or states[count + 1].startswith(work)
    return count


def dots_of(output: bytes) -> int:
    return output.rsplit(b"\r\n", 1)[-1].count(b".")


def test_a_break_by_signal_during_the_pass_leaves_a_whole_result(workdir):
    table = long_table()
    (workdir / "tabelle.csv").write_bytes(table)
    output = open(workdir.parent / (workdir.name + ".out"), "wb+")
    child = subprocess.Popen([str(PROGRAM), "tabelle.csv"], cwd=workdir, env=environment(),
                             stdin=subprocess.DEVNULL, stdout=output, start_new_session=True)
    deadline = time.monotonic() + PATIENCE
    while dots_of(open(output.name, "rb").read()) < 20:
        assert time.monotonic() < deadline and child.poll() is None
        time.sleep(0.01)
    # While the interpreter runs the break key is not the program's, so the signal
    # comes again until a statement boundary sees it.
    deadline = time.monotonic() + PATIENCE
    while child.poll() is None:
        assert time.monotonic() < deadline, "the break did not end the run"
        child.send_signal(signal.SIGINT)
        time.sleep(0.005)
    assert child.returncode == 130
    count = assert_whole_states(workdir, table)
    assert 20 <= count < len(rows_of(table))


def test_the_interrupt_key_during_the_pass_leaves_a_whole_result(workdir):
    pexpect = pytest.importorskip("pexpect")
    table = long_table()
    (workdir / "tabelle.csv").write_bytes(table)
    session = pexpect.spawn(str(PROGRAM), ["tabelle.csv"], cwd=str(workdir),
                            env=environment({"TERM": "xterm", "LC_ALL": "C.UTF-8"}), dimensions=(25, 80),
                            timeout=60)
    pyte = pytest.importorskip("pyte")
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)

    def screen_text():
        return "\n".join(screen.display)

    def read_on(until, give_up):
        deadline = time.monotonic() + give_up
        while not until() and time.monotonic() < deadline:
            try:
                stream.feed(session.read_nonblocking(4096, timeout=0.02))
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                return
        return until()

    assert read_on(lambda: "." * 20 in screen_text(), PATIENCE)
    # The key reaches the program or, while it runs, the interpreter: either ends
    # the run, with the break report or with the copy that did not take place.
    deadline = time.monotonic() + PATIENCE
    while session.isalive() and "Taste" not in screen_text():
        assert time.monotonic() < deadline
        session.sendintr()
        read_on(lambda: "Taste" in screen_text(), 0.05)
    # The key prompt first lets a moment pass and drops what was typed ahead.
    if waits_for_a_key(session.pid) is None:
        read_on(lambda: not session.isalive(), 1.0)
    else:
        assert read_on(lambda: not session.isalive() or waits_for_a_key(session.pid), PATIENCE)
    if session.isalive():
        session.send("x")
    session.expect(pexpect.EOF, timeout=PATIENCE)
    session.wait()
    session.close()
    assert session.exitstatus in (130, 75), screen_text()
    count = assert_whole_states(workdir, table)
    assert count < len(rows_of(table))
