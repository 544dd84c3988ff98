"""A table that another program changes while a run reads it: between the survey and
the end of the transpose pass, whatever changes it ends the run with error 70, never
with 0, and a terminal is told why; and the numbers of a path gone and of a table
turned into a directory are the ones DOS gives for them.

The change is timed by what the run waits on: the command interpreter's first copy,
or a stop that strace puts at a chosen system call of the program."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import INTERPRETER, PATIENCE, PROGRAM, crlf, run_with_stderr

TABLE = crlf("a;b;c", "d;e", "f")
CHANGED = "Zugriff nicht gestattet"
HINT = "tabwende: t.csv: die Tabelle wurde während des Laufs geändert (Fehler 70)"

# Longer than what the host reads ahead of the transpose pass at once, so that a cut
# behind that is what the pass reads: 5 lines of 1,500 fields.
LONG_TABLE = b"".join(b";".join(b"%09d" % (row * 10000 + column) for column in range(1500)) + b"\r\n"
                      for row in range(5))

# Stands in for the interpreter: its first start changes the table, as another
# program would while the run merges its first line; then the copy is made.
CHANGING_INTERPRETER = """#!/bin/sh
if [ ! -e "$MARK/changed" ]; then
    : > "$MARK/changed"
    eval "$CHANGE"
fi
exec "$INTERPRETER" "$@"
"""

# What another program does to the table, and the table it does it to.
DURING_THE_PASS = {
    "emptied": (TABLE, ": > t.csv"),
    "a line appended": (TABLE, "printf 'g;h;i;j\\r\\n' >> t.csv"),
    "cut in a field": (LONG_TABLE, "truncate -s 70000 t.csv"),
    "saved anew by an editor": (TABLE, "printf 'a;b;c\\r\\nd;e\\r\\nf\\r\\n' > t.neu && mv t.neu t.csv"),
}


def environment(extra=None):
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    env.pop("COMSPEC", None)
    # A sanitizer build's leak checker cannot work under a tracer.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    env.update(extra or {})
    return env


def changing_interpreter(directory: pathlib.Path, change: str) -> dict:
    mark = directory.parent / (directory.name + ".mark")
    mark.mkdir()
    script = mark / "command.sh"
    script.write_text(CHANGING_INTERPRETER)
    script.chmod(0o755)
    return {"COMSPEC": str(script), "MARK": str(mark), "INTERPRETER": str(INTERPRETER), "CHANGE": change}


def report_of(stdout: bytes) -> bytes:
    """The message of the report that ends the output, without its place."""
    found = re.search(rb"\r\n([^\r\n]*) in Zeile [^\r\n]*\r\n$", stdout)
    assert found, stdout
    return found.group(1)


def hint_lines(shown: bytes) -> list[str]:
    return shown.decode("utf-8").replace("\r\n", "\n").splitlines()


@pytest.mark.parametrize("case", DURING_THE_PASS, ids=list(DURING_THE_PASS))
def test_a_table_changed_during_the_pass_is_error_70_with_a_hint_on_a_terminal(workdir, case):
    table, change = DURING_THE_PASS[case]
    outcomes = {}
    for way in ("terminal", "pipe"):
        directory = workdir / way
        directory.mkdir()
        (directory / "t.csv").write_bytes(table)
        env = environment(changing_interpreter(directory, change))
        outcomes[way] = run_with_stderr(directory, [str(PROGRAM), "t.csv"], env, way == "terminal")
    (stdout, shown, status), (piped_stdout, piped_errors, piped_status) = outcomes["terminal"], outcomes["pipe"]
    assert status == piped_status == 70, stdout
    assert stdout == piped_stdout
    assert report_of(stdout) == CHANGED.encode("cp437")
    assert hint_lines(shown) == [HINT + ", das Ergebnis ist nicht ihre Drehung; erneut aufrufen, wenn kein Programm "
                                 "mehr in die Tabelle schreibt"]
    assert piped_errors == b""


def test_an_unchanged_table_turns_with_no_hint(workdir):
    """A table read-only, reached by a link, in a directory of its own: the two
    passes find it as it was, and the run ends 0."""
    (workdir / "daten").mkdir()
    (workdir / "daten" / "t.csv").write_bytes(TABLE)
    (workdir / "daten" / "t.csv").chmod(0o444)
    (workdir / "l.csv").symlink_to("daten/t.csv")
    stdout, shown, status = run_with_stderr(workdir, [str(PROGRAM), "l.csv"], environment(), True)
    assert status == 0, stdout
    assert stdout.endswith(b"...Insgesamt 3 Zeilen verarbeitet.\r\n")
    assert shown == b""
    assert (workdir / "TABWENDE.OUT").read_bytes() == crlf("a;d;f", "b;e;", "c;;")


# ---- Stopped at a system call by strace ---------------------------------------

needs_strace = pytest.mark.skipif(shutil.which("strace") is None, reason="strace is not installed")


def calls_on(directory: pathlib.Path, table: pathlib.Path) -> list[str]:
    """The names of the system calls a whole run makes on the table, in order: its
    lookups by name, its opens and the closes of its handles."""
    trace = directory.parent / (directory.name + ".calibration")
    subprocess.run(["strace", "-qq", "-o", str(trace), "-P", str(table), "-e", "trace=%file,close", str(PROGRAM),
                    table.name], cwd=directory, env=environment(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PATIENCE, check=True)
    names = [found.group(1) for line in trace.read_text().splitlines()
             if (found := re.match(r"([a-z_0-9]+)\(", line))]
    # The run leaves its result files; the stopped run finds what a first run finds.
    for name in ("TABWENDE.OUT", "TABWENDE.TMP"):
        (directory / name).unlink(missing_ok=True)
    return names


def parent_of(process: pathlib.Path):
    try:
        return int((process / "stat").read_text().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


class Stopped:
    """The program stopped by strace right after its `when`-th call of `call` on the
    table, until the test lets it go on."""

    def __init__(self, directory, table, call, when):
        self.trace = directory.parent / (directory.name + ".trace")
        self.strace = subprocess.Popen(
            ["strace", "-qq", "-o", str(self.trace), "-P", str(table), "-e", f"trace={call}", "-e",
             f"inject={call}:signal=SIGSTOP:when={when}", str(PROGRAM), table.name],
            cwd=directory, env=environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + PATIENCE
        while "--- stopped by SIGSTOP ---" not in (self.trace.read_text() if self.trace.exists() else ""):
            if self.strace.poll() is not None or time.monotonic() > deadline:
                self.strace.kill()
                raise AssertionError(f"the program never stopped at {call} {when}")
            time.sleep(0.01)
        children = [int(entry.name) for entry in pathlib.Path("/proc").iterdir()
                    if entry.name.isdigit() and parent_of(entry) == self.strace.pid]
        assert len(children) == 1, children
        self.program = children[0]

    def go_on(self):
        os.kill(self.program, signal.SIGCONT)
        stdout, _ = self.strace.communicate(timeout=PATIENCE)
        return stdout, self.strace.returncode


def stopped_before_the_pass_opens(workdir, last_call):
    """The program stopped at the last `last_call` on the table ("close": the
    survey's close; "lookup": the transpose pass's lookup of its name) before the
    pass opens it."""
    table = workdir / "t.csv"
    table.write_bytes(TABLE)
    names = calls_on(workdir, table)
    pass_open = max(index for index, name in enumerate(names) if name in ("open", "openat", "openat2"))
    before = [index for index in range(pass_open) if (names[index] == "close") == (last_call == "close")]
    call = names[before[-1]]
    return Stopped(workdir, table, call, names[:before[-1] + 1].count(call))


@needs_strace
def test_a_table_emptied_between_the_passes_is_error_70(workdir):
    stopped = stopped_before_the_pass_opens(workdir, "close")
    (workdir / "t.csv").write_bytes(b"")
    stdout, status = stopped.go_on()
    assert status == 70, stdout
    assert b"Insgesamt 3 Zeilen.\r\n" in stdout
    assert report_of(stdout) == CHANGED.encode("cp437")


# A directory under the table's name is refused as DOS refuses opening one, with
# the access error of the open, wherever the run meets it: named so at the start,
# found by the transpose pass, or put there between its lookup and its open.
@needs_strace
@pytest.mark.parametrize("moment", ["close", "lookup"], ids=["before the pass", "between lookup and open"])
def test_a_table_turned_into_a_directory_is_the_access_error_of_an_open(workdir, moment, run_tabwende):
    (workdir / "ordner.csv").mkdir()
    at_the_start = run_tabwende("ordner.csv")
    assert at_the_start.status == 75
    stopped = stopped_before_the_pass_opens(workdir, moment)
    (workdir / "t.csv").unlink()
    (workdir / "t.csv").mkdir()
    stdout, status = stopped.go_on()
    assert status == at_the_start.status, stdout
    assert b"Insgesamt 3 Zeilen.\r\n" in stdout
    assert report_of(stdout) == report_of(at_the_start.stdout)


def test_a_working_directory_removed_before_the_start_is_path_not_found(workdir):
    (workdir / "weg").mkdir()
    completed = subprocess.run(["sh", "-c", 'cd weg && rmdir ../weg && exec "$0" t.csv', str(PROGRAM)], cwd=workdir,
                               env=environment(), stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE,
                               start_new_session=True)
    assert completed.returncode == 76, completed.stdout
    assert report_of(completed.stdout) == b"Pfad nicht gefunden"
    assert os.listdir(workdir) == []
