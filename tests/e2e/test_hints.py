"""Hints for the person at the terminal: one line each on standard error when that
is a terminal, after the run. Standard output, the files and the exit status are
the same as when standard error is a pipe, which gets nothing. Every command a hint
suggests, pasted into sh, does what it says, and the run in it turns the table."""

import csv
import io
import os
import re
import subprocess

import pytest

from conftest import BUILD, PATIENCE, PROGRAM, run_with_stderr
from reference import transpose

GROWING = b"".join(b"%0100d;x\r\n" % row for row in range(400))
TURNED = {"t.csv": b"a;b\r\nc;d\r\n"}


def exported(rows, encoding, line_end="\r\n", quoting=csv.QUOTE_MINIMAL):
    """A table as Python's csv module writes it with ";" between the fields."""
    text = io.StringIO(newline="")
    csv.writer(text, delimiter=";", lineterminator=line_end, quoting=quoting).writerows(rows)
    return text.getvalue().encode(encoding)


CUSTOMERS = [["Name", "Ort", "Notiz"], ["Müller", "Köln", "ruft an; später"], ["Weiß", "Essen", "Zeile 1\nZeile 2"],
             ["Groß", "Öhringen", ""]]
PLAIN_CUSTOMERS = [["Name", "Ort"], ["Müller", "Köln"], ["Weiß", "Straße 5"]]

# name typed, the files there before, and what the one hint line says.
CASES = {
    "LF line ends": ("lf.csv", {"lf.csv": b"a;b\nc;d\n"}, "tabwende: lf.csv: die Zeilen enden mit LF allein",
                     "umwandeln und drehen mit: sed 's/$/\\r/' lf.csv > neu.csv && tabwende neu.csv"),
    "commas": ("komma.csv", {"komma.csv": b"a,b\r\nc,d\r\n"}, "komma.csv: jede Zeile blieb eine einzige Spalte",
               "sed 's/,/;/g' komma.csv > neu.csv && tabwende neu.csv"),
    # Read ahead many lines at a time, as a long table is.
    "commas in a long table": ("lang.csv", {"lang.csv": b"a,b\r\n" * 500 + b"\r\n" + b"c,d\r\n" * 500},
                               "lang.csv: jede Zeile blieb eine einzige Spalte", "sed 's/,/;/g' lang.csv"),
    # An export of a comma-separated spreadsheet: the conversion splits what the quotes held.
    "commas, one in quotes": ("us.csv", {"us.csv": b'Name,City\r\n"Smith, John",Boston\r\n'},
                              "us.csv: jede Zeile blieb eine einzige Spalte",
                              'in Zeile 2 hält ein Feld in Anführungszeichen ein ",": die Umwandlung teilt auch'),
    "tabs": ("tab.csv", {"tab.csv": b"a\tb\r\nc\td\r\n"}, "durch Tabulatoren getrennt", "sed 's/\\t/;/g' tab.csv"),
    "the new file's own name": ("neu.csv", {"neu.csv": b"a,b\r\n"}, "neu.csv: jede Zeile",
                                "sed 's/,/;/g' neu.csv > neu1.csv && tabwende neu1.csv"),
    "too long before the dot": ("Umsatzzahlen.csv", {"Umsatzzahlen.csv": b"a;b\r\n"},
                                "Umsatzzahlen.csv hat mehr als 8 Zeichen vor dem Punkt",
                                "ln -s Umsatzzahlen.csv tabelle.csv && tabwende tabelle.csv"),
    "too long and not there": ("Umsatzzahlen.csv", {}, "Umsatzzahlen.csv hat mehr als 8 Zeichen",
                               "; eine Datei dieses Namens gibt es nicht"),
    "second dot": ("daten.2026.csv", {}, "daten.2026.csv hat einen zweiten Punkt", "8 + 3"),
    "forbidden character": ("a+b.csv", {"a+b.csv": b"a;b\r\n"}, 'a+b.csv enthält "+", das DOS in Namen verbietet',
                            "ln -s a+b.csv tabelle.csv"),
    "a wildcard": ("*.csv", {}, 'enthält "*"', "TabWende dreht eine Tabelle auf einmal und kennt keine Platzhalter"),
    "outside the code page": ("€uro.csv", {}, "enthält ein Zeichen, das Code Page 437 nicht kennt", "umbenennen"),
    "directory without a DOS form": ("projekt.v1.2/x.csv", {"projekt.v1.2/x.csv": b"a;b\r\n"},
                                     "das Verzeichnis projekt.v1.2 hat keinen DOS-Namen",
                                     "ln -s projekt.v1.2/x.csv tabelle.csv"),
    "a table line beyond the string space": ("lang.csv", {"lang.csv": (b"x" * 20000 + b"\r\n") * 2},
                                             "lang.csv: Zeile 2 der Tabelle ist zu lang für den Zeichenkettenspeicher",
                                             "(Fehler 14)"),
    "a table of LF line ends beyond the string space": ("lf.csv", {"lf.csv": b"a;b\n" * 20000},
                                                        "lf.csv: die Zeilen enden mit LF allein", "sed 's/$/\\r/'"),
    "a result line outgrowing the string space": ("wachs.csv", {"wachs.csv": GROWING},
                                                  "wurde eine Zeile des Ergebnisses zu lang", "die Tabelle teilen"),
    "a missing table": ("Kunden.cvs", {}, "tabwende: Kunden.cvs: eine Datei dieses Namens gibt es nicht",
                        "den Namen prüfen"),
    "a quoted field split by the separator": ("py.csv", {"py.csv": exported(CUSTOMERS, "cp437")},
                                              "py.csv: Zeile 2: ein Feld in Anführungszeichen hält ein \";\"",
                                              "geteilt"),
    "a quoted field split by its line's end": ("x.csv", {"x.csv": b'a;"b\r\nc";d\r\n'},
                                               "x.csv: Zeile 1: ein Feld in Anführungszeichen hält einen Zeilenumbruch",
                                               "die Zeile dort geteilt"),
    "UTF-8": ("u.csv", {"u.csv": exported(PLAIN_CUSTOMERS, "utf-8")},
              "die Tabelle ist UTF-8, nicht Code Page 437 (zuerst in Zeile 2)",
              "die iconv -f cp437 falsch zeigt; ansehen mit: iconv -f utf-8 TABWENDE.OUT"),
    "UTF-8 with a byte-order mark": ("bom.csv", {"bom.csv": exported(PLAIN_CUSTOMERS, "utf-8-sig")},
                                     "die Tabelle beginnt mit der UTF-8-Kennung (BOM)", "iconv -f utf-8 TABWENDE.OUT"),
    "Windows-1252": ("w.csv", {"w.csv": exported(PLAIN_CUSTOMERS, "cp1252")},
                     "die Tabelle sieht nach Windows-1252 aus, nicht nach Code Page 437 (zuerst in Zeile 2)",
                     "ansehen mit: iconv -f cp1252 TABWENDE.OUT"),
    "Windows-1252 after a thousand lines": ("w.csv", {"w.csv": b"a;b\r\n" * 1000 + "Bär;x\r\n".encode("cp1252")},
                                            "Windows-1252 aus, nicht nach Code Page 437 (zuerst in Zeile 1001)",
                                            "iconv -f cp1252"),
    "an empty last line": ("e.csv", {"e.csv": b"a;b\r\nc;d\r\n\r\n"},
                           "e.csv: die letzte Zeile (Zeile 3) ist leer und gibt jeder Zeile des Ergebnisses ein leeres",
                           "ohne sie drehen mit: sed '$d' e.csv > neu.csv && tabwende neu.csv"),
    "several names": (["a.csv", "b.csv"], {}, "tabwende: 2 Namen auf der Befehlszeile (a.csv b.csv): TabWende dreht",
                      "einen Namen mit Leerzeichen in Anführungszeichen"),
    "a name with a blank typed without quotes": (["Kunden", "2024.csv"], {"Kunden 2024.csv": b"a;b\r\n"},
                                                 "tabwende: 2 Namen auf der Befehlszeile (Kunden 2024.csv)",
                                                 "je Tabelle einmal aufrufen"),
    "an option that is none": ("-V", {}, "tabwende: -V ist keine Option: TabWende kennt --help, -h, /? und --version",
                               "jedes andere Wort ist ein Dateiname"),
    "a long option that is none": ("--hilfe", {}, "tabwende: --hilfe ist keine Option", "--version, jede allein"),
}

# Tables whose shape is not sure, and runs that need no hint.
QUIET = {
    "a turned table": ("t.csv", TURNED),
    "LF in a field of CR LF lines": ("t.csv", {"t.csv": b"a\nb;c\r\nd;e\r\n"}),
    "LF in a field of one CR LF line": ("t.csv", {"t.csv": b"a\nb;c\r\n"}),
    "commas in some lines only": ("t.csv", {"t.csv": b"a,b\r\nc\r\n"}),
    "commas until a line of neither": ("t.csv", {"t.csv": b"a,b\r\n" * 500 + b"c\r\n" + b"d,e\r\n" * 500}),
    "commas until a separator": ("t.csv", {"t.csv": b"a,b\r\n" * 500 + b"c;d\r\n"}),
    "commas beside the separator": ("t.csv", {"t.csv": b"1,5;2\r\n3,5;4\r\n"}),
    "one column without commas": ("t.csv", {"t.csv": b"a\r\nb\r\n"}),
    "an empty table that was there": ("leer.csv", {"leer.csv": b""}),
    "a table of code page 437": ("t.csv", {"t.csv": exported(PLAIN_CUSTOMERS, "cp437")}),
    "every text quoted, none split": ("t.csv", {"t.csv": exported(PLAIN_CUSTOMERS * 400, "cp437",
                                                                  quoting=csv.QUOTE_NONNUMERIC)}),
    "a quoted field with an LF in CR LF lines": ("t.csv", {"t.csv": b'a;"b\nc";d\r\ne;f\r\n'}),
    "a quote inside a field": ("t.csv", {"t.csv": b'a;5" Diskette;x\r\n'}),
    "an empty line that is not the last": ("t.csv", {"t.csv": b"a;b\r\n\r\nc;d\r\n"}),
    "one empty line": ("t.csv", {"t.csv": b"\r\n"}),
    "no name": ("", {}),
}


def arguments(name):
    return name if isinstance(name, list) else [name] if name else []


def environment():
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    environment.pop("COMSPEC", None)
    return environment


def run(directory, name, stderr_on_terminal):
    """Runs the program over the named table with standard error on a terminal or a
    pipe; the output, what standard error got, the status."""
    return run_with_stderr(directory, [str(PROGRAM)] + arguments(name), environment(), stderr_on_terminal)


def files_of(directory):
    return {str(path.relative_to(directory)): path.read_bytes() for path in sorted(directory.rglob("*"))
            if path.is_file()}


def both_ways(workdir, name, files):
    """The run with standard error on a terminal and on a pipe, each in a directory
    of its own with the same files; what the terminal showed, and its directory."""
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
    return shown.decode("utf-8").replace("\r\n", "\n"), workdir / "terminal"


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_hint_on_a_terminal_and_none_on_a_pipe(workdir, case):
    name, files, problem, remedy = CASES[case]
    shown, _ = both_ways(workdir, name, files)
    lines = shown.splitlines()
    assert len(lines) == 1, shown
    assert lines[0].startswith("tabwende: ")
    assert problem in lines[0] and remedy in lines[0], lines[0]


@pytest.mark.parametrize("case", QUIET, ids=list(QUIET))
def test_no_hint_where_nothing_is_sure(workdir, case):
    name, files = QUIET[case]
    assert both_ways(workdir, name, files)[0] == ""


def test_real_exports_get_a_hint_for_each_thing_turned_wrong(workdir):
    """A spreadsheet's export on Linux: UTF-8, LF line ends, text fields quoted, one
    holding the separator and one a line break."""
    table = exported(CUSTOMERS, "utf-8", "\n", csv.QUOTE_NONNUMERIC)
    shown, _ = both_ways(workdir, "kunden.csv", {"kunden.csv": table})
    lines = shown.splitlines()
    assert len(lines) == 3, shown
    assert lines[0].startswith("tabwende: kunden.csv: die Zeilen enden mit LF allein"), lines[0]
    # The field of line 3 of the file holds a line break, which the conversion makes a line end.
    assert "in Zeile 3 hält ein Feld in Anführungszeichen einen Zeilenumbruch: die Umwandlung teilt" in lines[0]
    assert lines[1].startswith("tabwende: kunden.csv: Zeile 2: ein Feld in Anführungszeichen hält ein \";\"")
    assert lines[2].startswith("tabwende: kunden.csv: die Tabelle ist UTF-8"), lines[2]


def command_of(line):
    """The command at the end of a hint line."""
    found = re.search(r"(?:drehen|mit): (\S.*)$", line)
    assert found, line
    return found.group(1)


def paste(directory, command):
    """The command as pasted into sh, with the program found on the PATH."""
    env = dict(environment(), PATH=f"{BUILD}:{os.environ['PATH']}")
    return subprocess.run(["sh", "-c", command], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=PATIENCE, start_new_session=True)


def crlf_lines(data):
    return data.replace(b"\n", b"\r\n")


# The table, the name typed, and the table the pasted command turns.
PASTED = {
    "a long name, case kept": ({"Kundenliste.csv": b"a;b\r\nc;d\r\n"}, "Kundenliste.csv", None),
    "a long name with blanks, a quote and a dollar": ({"Kunden's Liste $HOME.csv": b"a;b\r\nc;d\r\n"},
                                                      "Kunden's Liste $HOME.csv", None),
    "a directory without a DOS form": ({"Projekt.v1.2/Daten.csv": b"a;b\r\nc;d\r\n"}, "Projekt.v1.2/Daten.csv",
                                       None),
    "directories that share a DOS form": ({"Auswertungen2024/Daten.csv": b"a;b\r\nc;d\r\n",
                                           "Auswertungen2025/Daten.csv": b"x\r\n"}, "Auswertungen2024/Daten.csv", None),
    "a host path": ({"Verzeichnis mit Blank/Umsatzzahlen.csv": b"a;b\r\nc;d\r\n"}, "{here}/Verzeichnis mit "
                    "Blank/Umsatzzahlen.csv", None),
    "LF line ends": ({"l f.csv": b"a;b\nc;d\n"}, "l f.csv", crlf_lines(b"a;b\nc;d\n")),
    "LF line ends and commas": ({"lf.csv": b"a,b\nc,d"}, "lf.csv", b"a;b\r\nc;d\r"),
    "commas": ({"komma.csv": b"a,b\r\nc,d\r\n"}, "komma.csv", b"a;b\r\nc;d\r\n"),
    "tabs": ({"tab.csv": b"a\tb\r\nc\td\r\n"}, "tab.csv", b"a;b\r\nc;d\r\n"),
    "an empty last line": ({"e.csv": b"a;b\r\nc;d\r\n\r\n"}, "e.csv", b"a;b\r\nc;d\r\n"),
    "a spreadsheet's export": ({"kunden.csv": exported(CUSTOMERS, "cp437", "\n")}, "kunden.csv",
                               crlf_lines(exported(CUSTOMERS, "cp437", "\n"))),
}


@pytest.mark.parametrize("case", PASTED, ids=list(PASTED))
def test_a_suggested_command_pasted_into_sh_turns_the_table(workdir, case):
    files, name, converted = PASTED[case]
    name = name.format(here=workdir / "terminal")
    shown, directory = both_ways(workdir, name, files)
    commands = {command_of(line) for line in shown.splitlines() if re.search(r"(?:drehen|mit): ", line)}
    assert len(commands) == 1, shown
    pasted = paste(directory, commands.pop())
    assert pasted.returncode == 0, pasted
    table = converted if converted is not None else next(iter(files.values()))
    if converted is not None:
        assert (directory / "neu.csv").read_bytes() == converted
    assert (directory / "TABWENDE.OUT").read_bytes() == transpose(table)


@pytest.mark.parametrize("encoding", ["utf-8", "utf-8-sig", "cp1252"])
def test_the_view_a_hint_names_shows_the_result(workdir, encoding):
    shown, directory = both_ways(workdir, "t.csv", {"t.csv": exported(PLAIN_CUSTOMERS, encoding)})
    viewed = paste(directory, command_of(shown.strip()))
    assert viewed.returncode == 0, viewed
    assert viewed.stdout.decode("utf-8").replace("\ufeff", "") == "Name;Müller;Weiß\r\nOrt;Köln;Straße 5\r\n"


def test_the_parts_a_hint_names_turn_one_by_one(workdir):
    shown, directory = both_ways(workdir, "wachs.csv", {"wachs.csv": GROWING})
    found = re.search(r"bei Zeile (\d+) der Tabelle .*teilen mit: (split -l (\d+) wachs.csv teil)$", shown.strip())
    assert found, shown
    line, part = int(found.group(1)), int(found.group(3))
    assert 1 < line < 400 and part == line - 1
    assert paste(directory, found.group(2)).returncode == 0
    first = (directory / "teilaa").read_bytes()
    assert first == GROWING[:len(first)] and first.count(b"\r\n") == part
    turned = paste(directory, "tabwende teilaa > /dev/null")
    assert turned.returncode == 0, turned
    assert (directory / "TABWENDE.OUT").read_bytes() == transpose(first)


@pytest.mark.parametrize("name", ["kundne.csv", "-V", "--hilfe", "Daten/fehlt.csv"])
def test_a_typo_leaves_no_file_behind(workdir, name):
    (workdir / "Daten").mkdir()
    stdout, _, status = run(workdir, name, False)
    assert status == 1
    assert f"Datei {name.lower()} ist nicht angelegt.\r\nSTOP".encode() in stdout
    assert [path.name for path in workdir.rglob("*")] == ["Daten"]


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
    assert output.endswith(b"&& tabwende neu.csv\r\n")
    assert session.text.rstrip().endswith("&& tabwende neu.csv")
