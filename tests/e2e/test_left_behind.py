"""What a foreign interpreter leaves behind when it has left the interpreter's process
group: nothing of it outlives the run or holds the run's output, a pipe here, whose
reader would wait for it."""

import os
import signal
import subprocess
import time

import pytest

from conftest import INTERPRETER, PATIENCE, PROGRAM, crlf, gone
from reference import transpose

# Each start of the interpreter leaves a process in a session of its own and notes
# its number (and its child's) in left.<the interpreter's number> once it is out of
# the group; the interpreter goes on only then.
LEAVERS = {
    # Still the interpreter's child when it ends.
    "a session of its own": """setsid sh -c 'echo $$ > "$0"; exec sleep 600' "$MARK/left.$$" &""",
    # A session leader with a child of its own, which is left when it is ended.
    "with a child of its own": """setsid sh -c 'sleep 600 & echo "$$ $!" > "$0"; wait' "$MARK/left.$$" &""",
    # Its parent ends at once: an orphan while the interpreter still runs.
    "orphaned at once": """(setsid sh -c 'echo $$ > "$0"; exec sleep 600' "$MARK/left.$$" &)""",
}

SCRIPT = """#!/bin/sh
{leaver}
while [ ! -s "$MARK/left.$$" ]; do sleep 0.01; done
{then}
"""

COPY = 'exec "$INTERPRETER" "$@"'
# The copy waits until the run is ended by the host.
HOLD = 'echo $$ > "$MARK/held"; sleep 600'


def noted(mark):
    return [int(pid) for path in mark.glob("left.*") for pid in path.read_text().split()]


@pytest.fixture
def mark(tmp_path):
    folder = tmp_path / "mark"
    folder.mkdir()
    yield folder
    # A run that failed the test leaves nothing running either.
    for pid in noted(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def start(workdir, tmp_path, mark, leaver, then):
    interpreter = tmp_path / "command.sh"
    interpreter.write_text(SCRIPT.format(leaver=LEAVERS[leaver], then=then))
    interpreter.chmod(0o755)
    env = dict(os.environ, COMSPEC=str(interpreter), MARK=str(mark), INTERPRETER=str(INTERPRETER))
    return subprocess.Popen([str(PROGRAM), "t.csv"], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)


@pytest.mark.parametrize("leaver", list(LEAVERS))
def test_what_left_the_group_ends_with_each_copy(workdir, tmp_path, mark, leaver):
    data = crlf("a;b", "c;d", "e;f")
    (workdir / "t.csv").write_bytes(data)
    run = start(workdir, tmp_path, mark, leaver, COPY)
    # The output's end comes with the run's, long before the 600 s of a sleep.
    stdout, _ = run.communicate(timeout=PATIENCE)
    assert run.returncode == 0, stdout
    assert stdout.endswith(b"...Insgesamt 3 Zeilen verarbeitet.\r\n")
    assert (workdir / "TABWENDE.OUT").read_bytes() == transpose(data)
    left = noted(mark)
    assert len(left) == (6 if leaver == "with a child of its own" else 3)
    assert all(gone(pid) for pid in left)


def test_what_left_the_group_ends_with_a_run_ended_by_the_host(workdir, tmp_path, mark):
    (workdir / "t.csv").write_bytes(crlf("a;b", "c;d"))
    run = start(workdir, tmp_path, mark, "with a child of its own", HOLD)
    deadline = time.monotonic() + PATIENCE
    while not (mark / "held").exists():
        assert time.monotonic() < deadline, "the copy never started"
        time.sleep(0.01)
    run.send_signal(signal.SIGTERM)
    stdout, _ = run.communicate(timeout=PATIENCE)
    assert run.returncode == 130
    assert b"*Unterbrochen*" in stdout
    left = noted(mark)
    assert len(left) == 2 and all(gone(pid) for pid in left)
