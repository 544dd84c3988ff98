"""A terminal taller than the screen's 255 rows: the program draws on its top 255
rows, and every end of the run gives the terminal back its own full scroll region.
The run's terminal is a pseudo-terminal whose screen is read back with pyte."""

import os
import signal
import time

import pytest

from conftest import PATIENCE, PROGRAM, PROMPT, crlf, waits_for_a_key

ROWS, COLUMNS = 300, 40

# The run starts where a shell at work leaves its prompt, on the terminal's bottom
# row, so that the program scrolls its window from the start. After the run the
# script writes as a shell would: a mark on the top row and one below the screen's
# 255 rows, then two line ends on the bottom row, which scroll the whole terminal by
# two rows when its scroll region is the full one.
AFTER_THE_RUN = """printf '\\033[300;1H'
"$@"
echo "status=$?" > "$MARK"
printf '\\033[1;1Hoben\\033[256;1Hmitte\\033[300;1H\\n\\nunten'
"""


def program_pid(shell_pid):
    deadline = time.monotonic() + PATIENCE
    while not (children := open(f"/proc/{shell_pid}/task/{shell_pid}/children").read().split()):
        assert time.monotonic() < deadline, "the program never started"
        time.sleep(0.01)
    return int(children[0])


def start(terminal, workdir, tmp_path, name, env=None):
    script = tmp_path / "after.sh"
    script.write_text(AFTER_THE_RUN)
    mark = tmp_path / "status"
    term = terminal(str(script), str(PROGRAM), name, program="/bin/sh", env=dict(env or {}, MARK=str(mark)),
                    rows=ROWS, columns=COLUMNS)
    return term, mark


def assert_whole_screen_scrolled(term):
    rows = [row.rstrip() for row in term.screen.display]
    assert rows[299] == "unten"
    assert rows[253] == "mitte"
    assert "oben" not in rows


# The key prompt follows the stop for a table that holds nothing.
@pytest.mark.parametrize("end", ["normal end", "key prompt"])
def test_every_end_gives_back_the_full_scroll_region(terminal, workdir, tmp_path, end):
    name = "t.csv" if end == "normal end" else "fehlt.csv"
    (workdir / "t.csv").write_bytes(crlf("a;b"))
    term, mark = start(terminal, workdir, tmp_path, name)
    if end == "key prompt":
        term.wait_for(PROMPT)
        program = program_pid(term.child.pid)
        deadline = time.monotonic() + PATIENCE
        while not waits_for_a_key(program):
            # A host that cannot tell gets the prompt's time to discard what came before.
            if waits_for_a_key(program) is None:
                term.pump(0.6)
                break
            assert time.monotonic() < deadline, "the prompt never waited for its key"
            term.pump(0.02)
        term.child.send(b"x")
    assert term.status() == 0
    assert mark.read_text().strip() == ("status=0" if end == "normal end" else "status=1")
    assert_whole_screen_scrolled(term)


def test_a_fatal_signal_gives_back_the_full_scroll_region(terminal, workdir, tmp_path, gate):
    (workdir / "t.csv").write_bytes(crlf("a;b", "c;d"))
    gate.hold(2)
    term, mark = start(terminal, workdir, tmp_path, "t.csv", env=gate.env)
    gate.wait_until_held(2, pump=term.pump)
    os.kill(program_pid(term.child.pid), signal.SIGSEGV)
    term.pump(0.2)
    gate.open(2)
    assert term.status() == 0
    # Death by the signal, or the report of a sanitizer build's own handler.
    assert mark.read_text().strip() in (f"status={128 + signal.SIGSEGV}", "status=1")
    assert_whole_screen_scrolled(term)
