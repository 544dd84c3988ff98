"""Hints for the person at the terminal: one line each on standard error when that
is a terminal, after the run. Standard output, the files and the exit status are
the same as when standard error is a pipe, which gets nothing."""

import os
import re
import subprocess
import threading

import pytest

from conftest import PATIENCE, PROGRAM

GROWING = b"".join(b"%0100d;x\r\n" % row for row in range(400))

# name typed, the files there before, and what the one hint line says.
CASES = {
    "LF line ends": ("lf.csv", {"lf.csv": b"a;b\nc;d\n"}, "lf.csv: die Zeilen enden mit LF allein", "unix2dos lf.csv"),
    "commas": ("komma.csv", {"komma.csv": b"a,b\r\nc,d\r\n"}, "komma.csv: jede Zeile blieb eine einzige Spalte",
               "sed 's/,/;/g' komma.csv > neu.csv"),
    # Read ahead many lines at a time, as a long table is.
    "commas in a long table": ("lang.csv", {"lang.csv": b"a,b\r\n" * 500 + b"\r\n" + b"c,d\r\n" * 500},
                               "lang.csv: jede Zeile blieb eine einzige Spalte", "sed 's/,/;/g' lang.csv"),
    "tabs": ("tab.csv", {"tab.csv": b"a\tb\r\nc\td\r\n"}, "durch Tabulatoren getrennt", "tr '\\t' ';' < tab.csv"),
    "too long before the dot": ("umsatzzahlen.csv", {"umsatzzahlen.csv": b"a;b\r\n"},
                                "umsatzzahlen.csv hat mehr als 8 Zeichen vor dem Punkt",
                                "ln -s umsatzzahlen.csv tabelle.csv"),
    "second dot": ("daten.2026.csv", {}, "daten.2026.csv hat einen zweiten Punkt", "8 + 3"),
    "forbidden character": ("a+b.csv", {}, 'a+b.csv enthält "+", das DOS in Namen verbietet', "ln -s a+b.csv"),
    "outside the code page": ("€uro.csv", {}, "enthält ein Zeichen, das Code Page 437 nicht kennt", "umbenennen"),
    "directory without a DOS form": ("projekt.v1.2/x.csv", {"projekt.v1.2/x.csv": b"a;b\r\n"},
                                     "das Verzeichnis projekt.v1.2 hat keinen DOS-Namen",
                                     "im Verzeichnis selbst aufrufen"),
    "a table line beyond the string space": ("lang.csv", {"lang.csv": (b"x" * 20000 + b"\r\n") * 2},
                                             "lang.csv: Zeile 2 der Tabelle ist zu lang für den Zeichenkettenspeicher",
                                             "(Fehler 14)"),
    "a result line outgrowing the string space": ("wachs.csv", {"wachs.csv": GROWING},
                                                  "wurde eine Zeile des Ergebnisses zu lang", "die Tabelle teilen"),
    "a missing table left empty": ("kunden.cvs", {}, "tabwende: KUNDEN.CVS wurde leer angelegt: eine Datei kunden.cvs",
                                   "die leere Datei löschen"),
}

# Tables whose shape is not sure, and runs that need no hint.
QUIET = {
    "a turned table": ("t.csv", {"t.csv": b"a;b\r\nc;d\r\n"}),
    "LF in a field of CR LF lines": ("t.csv", {"t.csv": b"a\nb;c\r\nd;e\r\n"}),
    "LF in a field of one CR LF line": ("t.csv", {"t.csv": b"a\nb;c\r\n"}),
    "commas in some lines only": ("t.csv", {"t.csv": b"a,b\r\nc\r\n"}),
    "commas until a line of neither": ("t.csv", {"t.csv": b"a,b\r\n" * 500 + b"c\r\n" + b"d,e\r\n" * 500}),
    "commas until a separator": ("t.csv", {"t.csv": b"a,b\r\n" * 500 + b"c;d\r\n"}),
    "commas beside the separator": ("t.csv", {"t.csv": b"1,5;2\r\n3,5;4\r\n"}),
    "one column without commas": ("t.csv", {"t.csv": b"a\r\nb\r\n"}),
    "an empty table that was there": ("leer.csv", {"leer.csv": b""}),
    "no name": ("", {}),
}


def run(directory, name, stderr_on_terminal):
    """Runs the program with standard output to a pipe and standard error on a
    pseudo-terminal or a pipe; the output, what the terminal showed, the status."""
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    environment.pop("COMSPEC", None)
    args = [str(PROGRAM)] + ([name] if name else [])
    if not stderr_on_terminal:
        completed = subprocess.run(args, cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PATIENCE,
                                   start_new_session=True)
        return completed.stdout, completed.stderr, completed.returncode
    master, slave = os.openpty()
    shown = []

    def read_terminal():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the program's side closed
                return
            if not chunk:
                return
            shown.append(chunk)

    reader = threading.Thread(target=read_terminal)
    reader.start()
    try:
        process = subprocess.Popen(args, cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave, start_new_session=True)
        os.close(slave)
        stdout, _ = process.communicate(timeout=PATIENCE)
        reader.join(PATIENCE)
    finally:
        os.close(master)
    return stdout, b"".join(shown), process.returncode


def files_of(directory):
    return {str(path.relative_to(directory)): path.read_bytes() for path in sorted(directory.rglob("*"))
            if path.is_file()}


def both_ways(workdir, name, files):
    """The run with standard error on a terminal and on a pipe, each in a directory
    of its own with the same files; what the terminal showed."""
    outcomes = []
    for way in ("terminal", "pipe"):
        directory = workdir / way
        directory.mkdir()
        for path, data in files.items():
            (directory / path).parent.mkdir(parents=True, exist_ok=True)
            (directory / path).write_bytes(data)
        stdout, errors, status = run(directory, name, way == "terminal")
        outcomes.append((stdout, status, files_of(directory), errors))
    (stdout, status, files, shown), (piped_stdout, piped_status, piped_files, piped_errors) = outcomes
    assert stdout == piped_stdout
    assert status == piped_status
    assert files == piped_files
    assert piped_errors == b""
    return shown.decode("utf-8").replace("\r\n", "\n")


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_hint_on_a_terminal_and_none_on_a_pipe(workdir, case):
    name, files, problem, remedy = CASES[case]
    shown = both_ways(workdir, name, files)
    lines = shown.splitlines()
    assert len(lines) == 1, shown
    assert lines[0].startswith("tabwende: ")
    assert problem in lines[0] and remedy in lines[0], lines[0]


def test_the_result_hint_names_the_line_and_parts_that_fitted(workdir):
    shown = both_ways(workdir, "wachs.csv", {"wachs.csv": GROWING})
    found = re.search(r"bei Zeile (\d+) der Tabelle .* split -l (\d+) wachs.csv teil", shown)
    assert found, shown
    line, part = int(found.group(1)), int(found.group(2))
    assert 1 < line < 400 and part == line - 1


@pytest.mark.parametrize("case", QUIET, ids=list(QUIET))
def test_no_hint_where_nothing_is_sure(workdir, case):
    name, files = QUIET[case]
    assert both_ways(workdir, name, files) == ""


def test_the_hint_comes_after_the_terminal_is_given_back(terminal, workdir):
    (workdir / "lf.csv").write_bytes(b"a;b\nc;d\n")
    session = terminal("lf.csv")
    assert session.status() == 0
    output = session.output
    hint = output.find(b"tabwende: lf.csv: ")
    assert hint > 0, output
    # Every control sequence of the run, the ones that give the terminal back
    # included, stands before it; the hint itself ends the output.
    assert b"\x1b" not in output[hint:]
    assert output.endswith(b"unix2dos lf.csv\r\n")
    assert session.text.rstrip().endswith("unix2dos lf.csv")
