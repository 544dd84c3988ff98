"""The start screen and the usage stop, as a user sees them: on redirected standard
output byte for byte, and on a pseudo-terminal whose screen is read back."""

import os
import pathlib
import re
import socket
import subprocess
import time

import pexpect
import pyte
import pytest

from conftest import BANNER_FIRST, PATIENCE, PROGRAM, cp437, crlf, waits_for_a_key

STOP_LINE = rb"STOP in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse [0-9A-F]{4}:[0-9A-F]{4}\r\n"
STOP_TEXT = re.compile(r"STOP in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse [0-9A-F]{4}:[0-9A-F]{4}$")
PROMPT = "Beliebige Taste zum Fortsetzen drücken"
USAGE = ["Datei ist nicht übergeben.", "Syntax: tabwende dateiname"]
HIDE_CURSOR = b"\x1b[?25l"
SHOW_CURSOR = b"\x1b[?25h"


class Session:
    """The program on a pseudo-terminal that is its standard input and output, with
    the screen kept by pyte, which also answers the program's cursor questions."""

    def __init__(self, command, rows=25, columns=80, term="xterm", cwd=None):
        environment = {key: value for key, value in os.environ.items() if key not in ("TERM", "COMSPEC")}
        if term is not None:
            environment["TERM"] = term
        environment["LC_ALL"] = "C.UTF-8"
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.closed = False
        self.child = pexpect.spawn(command[0], command[1:], dimensions=(rows, columns), env=environment, cwd=cwd)
        self.screen.write_process_input = lambda answer: self.child.send(answer.encode())

    def pump(self, until=None, timeout=PATIENCE):
        """Reads output until `until` holds of the session or the program has ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if until is not None and until(self):
                return True
            try:
                data = self.child.read_nonblocking(4096, timeout=0.05)
            except pexpect.TIMEOUT:
                continue
            except pexpect.EOF:
                self.closed = True
                break
            self.raw += data
            self.stream.feed(data)
        return until is None or until(self)

    def shows(self, text):
        return any(text in row for row in self.screen.display)

    def rows(self):
        return [row.rstrip() for row in self.screen.display]

    def ended(self):
        return self.closed or not self.child.isalive()

    def wait_for_the_key_read(self):
        """Reads on until the prompt stands and the program reads its key (a key typed
        before then is discarded), or until the run has ended."""
        assert self.pump(lambda s: s.shows(PROMPT) or s.ended())
        if waits_for_a_key(self.child.pid) is None:
            # A host that cannot show where the program waits: past the short wait.
            self.pump(Session.ended, timeout=1.0)
            return
        assert self.pump(lambda s: s.ended() or waits_for_a_key(s.child.pid))

    def answer_prompt(self):
        """A key once the program reads it; a run that has ended gets none, as the
        terminal would echo it."""
        self.wait_for_the_key_read()
        if self.child.isalive():
            self.child.send("x")

    def finish(self):
        """The exit status, once the program has closed the terminal and ended."""
        self.pump()
        assert self.closed, f"the program did not end; screen:\n{self.screen.display}"
        self.child.wait()
        self.child.close()
        return self.child.exitstatus


def usage_run(rows=25, term="xterm"):
    """Started without an argument: the prompt appears, a key answers it."""
    session = Session([str(PROGRAM)], rows=rows, term=term)
    session.answer_prompt()
    return session, session.finish()


def test_usage_on_redirected_output_is_byte_for_byte(run_tabwende):
    run = run_tabwende()
    lines = run.stdout.split(b"\r\n")
    assert lines[0] == cp437(BANNER_FIRST)
    assert b"1.1" in lines[1]
    assert lines[2].startswith(b"Siehe auch ")
    expected_tail = crlf(*USAGE, "", "")
    rest = run.stdout[len(b"\r\n".join(lines[:3])) + 2 :]
    assert re.fullmatch(re.escape(expected_tail) + STOP_LINE, rest)
    assert b"\n" not in run.stdout.replace(b"\r\n", b"")
    assert run.status == 1


def test_usage_on_the_terminal():
    session, status = usage_run()
    rows = session.rows()
    assert rows[0] == BANNER_FIRST
    assert "1.1" in rows[1] and rows[2].startswith("Siehe auch ")
    assert rows[3:5] == USAGE
    assert rows[5:7] == ["", ""]
    assert STOP_TEXT.match(rows[7])
    assert rows[8:10] == ["", PROMPT]
    assert all(row == "" for row in rows[10:])
    # The line end after the key leaves the cursor at the start of the next row.
    assert (session.screen.cursor.y, session.screen.cursor.x) == (10, 0)
    # Hidden from the first drawing on, shown again at the end.
    assert session.raw.index(HIDE_CURSOR) < session.raw.index(cp437(BANNER_FIRST))
    assert session.raw.rfind(SHOW_CURSOR) > session.raw.rfind(PROMPT.encode("utf-8"))
    assert not session.screen.cursor.hidden
    assert status == 1


# xterm scrolls through a scroll region, ansi has none and deletes and inserts rows.
@pytest.mark.parametrize("term", ["xterm", "ansi"])
def test_the_last_row_stays_out_of_the_scrolling(term):
    session, status = usage_run(rows=8, term=term)
    rows = session.rows()
    # Rows 1 to 7 scroll; the prompt's line end leaves row 7 empty; row 8 is untouched.
    assert rows[0] == USAGE[1]
    assert STOP_TEXT.match(rows[3])
    assert rows[4:8] == ["", PROMPT, "", ""]
    assert (session.screen.cursor.y, session.screen.cursor.x) == (6, 0)
    assert status == 1


def test_the_screen_is_cleared_from_what_was_there():
    session = Session(["/bin/sh", "-c", 'printf "\\033[12;5Hvorher\\033[25;1Hunten"; exec "$0"', str(PROGRAM)])
    session.answer_prompt()
    session.finish()
    rows = session.rows()
    assert rows[0] == BANNER_FIRST
    assert not any("vorher" in row or "unten" in row for row in rows)


def test_the_prompt_waits_for_a_key_with_the_cursor_shown():
    session = Session([str(PROGRAM)])
    session.wait_for_the_key_read()
    session.pump(timeout=0.5)
    assert session.child.isalive()
    assert not session.screen.cursor.hidden
    session.child.send("x")
    assert session.finish() == 1
    assert not session.screen.cursor.hidden


def test_redirected_output_with_a_terminal_clears_it_and_does_not_wait(workdir):
    session = Session(["/bin/sh", "-c", 'printf "vorher"; exec "$0" > ausgabe.txt', str(PROGRAM)], cwd=str(workdir))
    assert session.finish() == 1
    assert all(row == "" for row in session.rows())
    written = (workdir / "ausgabe.txt").read_bytes()
    assert written.startswith(cp437(BANNER_FIRST) + b"\r\n")
    assert re.search(re.escape(crlf(*USAGE, "", "")) + STOP_LINE + b"$", written)


@pytest.mark.parametrize("term", ["dumb", None, "kein-solches-terminal"])
def test_a_terminal_without_addressing_gets_plain_lines(term):
    session, status = usage_run(term=term)
    assert b"\x1b" not in session.raw
    text = session.raw.decode("utf-8")
    lines = [line for line in text.replace("\r", "").split("\n")]
    assert lines[0] == BANNER_FIRST
    assert lines[3:5] == USAGE
    assert lines[5:7] == ["", ""]
    assert STOP_TEXT.match(lines[7])
    assert lines[8:10] == ["", PROMPT]
    assert status == 1


@pytest.mark.parametrize("target", ["closed pipe", "closed socket", "full device"])
def test_a_failing_standard_output_goes_unnoticed(workdir, target):
    if target == "closed pipe":
        reader, writer = os.pipe()
        os.close(reader)
    elif target == "closed socket":
        ends = socket.socketpair()
        writer = os.dup(ends[1].fileno())
        for end in ends:
            end.close()
    else:
        writer = os.open("/dev/full", os.O_WRONLY)
    try:
        completed = subprocess.run(
            [str(PROGRAM)], cwd=workdir, stdin=subprocess.DEVNULL, stdout=writer, timeout=30, start_new_session=True
        )
    finally:
        os.close(writer)
    # The run goes on to its own end: the usage stop, not a signal.
    assert completed.returncode == 1


def project_version():
    cmake = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    return re.search(r"project\(tabwende VERSION ([0-9.]+)", cmake).group(1)


@pytest.mark.parametrize("locale", ["C.UTF-8", "C"])
def test_help_and_version_answer_as_host_tools_do(run_tabwende, workdir, locale):
    environment = {"LANG": locale, "LC_ALL": locale}
    version = run_tabwende("--version", env=environment)
    assert version.stdout == f"tabwende {project_version()}\n".encode()
    usage = run_tabwende("--help", env=environment)
    text = usage.stdout.decode("utf-8" if locale == "C.UTF-8" else "ascii")
    assert text.startswith("Aufruf: tabwende DATEI\n") and text.endswith("\n")
    assert "\r" not in text
    assert ("höchstens 8 Zeichen" in text) == (locale == "C.UTF-8")
    assert "--help" in text and "--version" in text and "unix2dos" in text
    # What the table must be, and where the result goes.
    assert 'durch ";" getrennt, Zeilenenden CR LF, Code Page 437' in text
    assert "TABWENDE.OUT im aktuellen Verzeichnis" in text
    for run in (version, usage):
        assert run.status == 0 and run.stderr == b""
    assert list(workdir.iterdir()) == []


@pytest.mark.parametrize("word", ["-h", "/?"])
def test_the_short_and_the_dos_help_word_answer_as_help_does(run_tabwende, workdir, word):
    expected = run_tabwende("--help")
    run = run_tabwende(word)
    assert (run.status, run.stdout, run.stderr) == (0, expected.stdout, b"")
    assert list(workdir.iterdir()) == []
    # Only the whole command line is a request.
    assert run_tabwende(word, "x").stdout.startswith(crlf(BANNER_FIRST))


@pytest.mark.parametrize("argument", ["--help", "-h", "/?", "--version"])
def test_help_and_version_leave_the_terminal_alone(workdir, argument):
    session = Session([str(PROGRAM), argument], cwd=str(workdir))
    assert session.finish() == 0
    assert b"\x1b" not in session.raw
    assert session.raw.startswith(b"tabwende " if argument == "--version" else b"Aufruf: ")
    assert list(workdir.iterdir()) == []


def test_help_with_more_words_is_a_file_name(run_tabwende, workdir):
    run = run_tabwende("--help", "x")
    assert run.stdout.startswith(crlf(BANNER_FIRST))
    assert crlf("Datei --help x ist nicht angelegt.") in run.stdout
    assert list(workdir.iterdir()) == []
