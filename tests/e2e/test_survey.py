"""The presence check and the survey pass as a user sees them: standard output
redirected, the bytes compared exactly, the files left behind."""

import re

import pytest

from conftest import BANNER, cp437, crlf

ADDRESS = rb"[0-9A-F]{4}:[0-9A-F]{4}"


def report(text: str) -> bytes:
    """An error report line as it follows printed lines: an empty line, the line."""
    return b"\r\n" + cp437(text) + b" in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse "


def survey(name: str, maximum: int, minimum: int, lines: int) -> bytes:
    return crlf(
        f"Die Datei {name} wird geprueft.",
        f"Es gibt ein Maximum von {maximum} Spalten.",
        f"Es gibt ein Minimum von {minimum} Spalten.",
        f"Insgesamt {lines} Zeilen.",
    )


def assert_stop(stdout: bytes, before: bytes):
    """The line "STOP", then the stop report: two empty lines and the report line."""
    expected = before + b"STOP\r\n\r\n\r\nSTOP in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse "
    assert stdout.startswith(expected), stdout
    assert re.fullmatch(ADDRESS + rb"\r\n", stdout[len(expected) :]), stdout


def assert_error(run, text: str, status: int, before: bytes = BANNER):
    assert run.stdout.startswith(before + report(text)), run.stdout
    assert re.fullmatch(ADDRESS + rb"\r\n", run.stdout[len(before + report(text)) :]), run.stdout
    assert run.status == status


@pytest.mark.parametrize(
    "content, counts",
    [
        (b"a;b;c\r\nd;e\r\nf\r\n", (3, 1, 3)),
        (b"a;b;\r\n\r\nx", (3, 1, 3)),
        (b'"x;y";z\r\n', (3, 3, 1)),
        (b"a;b\nc;d\ne\n", (3, 3, 1)),
        (b"a;b\r\n\x00;\x00\r\nc;d\x1a;;;;\r\n", (2, 2, 3)),
    ],
    ids=["three-lines", "empty-line", "quotes", "lf-only", "nul-and-ctrl-z"],
)
def test_survey_report(run_tabwende, workdir, content, counts):
    (workdir / "t.csv").write_bytes(content)
    run = run_tabwende("t.csv")
    assert run.stdout.startswith(BANNER + survey("t.csv", *counts))
    assert (workdir / "t.csv").read_bytes() == content


def test_ctrl_z_first_reports_no_lines(run_tabwende, workdir):
    (workdir / "z.csv").write_bytes(b"\x1aa;b;c\r\n")
    run = run_tabwende("z.csv")
    assert run.stdout == BANNER + survey("z.csv", 1, 10000, 0) + crlf("Insgesamt 0 Zeilen verarbeitet.")
    assert run.status == 0
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"\r\n"


def test_every_line_has_many_separators(run_tabwende, workdir):
    (workdir / "wide.csv").write_bytes(b";" * 9999 + b"\r\n" + b";" * 10005 + b"\r\n")
    run = run_tabwende("wide.csv")
    assert run.stdout.startswith(BANNER + survey("wide.csv", 10006, 10000, 2))


def test_name_in_any_case_finds_the_file(run_tabwende, workdir):
    (workdir / "Daten.csv").write_bytes(b"a;b\r\n")
    run = run_tabwende("DATEN.CSV")
    assert run.stdout.startswith(BANNER + survey("daten.csv", 2, 2, 1))
    assert sorted(p.name for p in workdir.iterdir() if p.suffix.lower() == ".csv") == ["Daten.csv"]


# A table that is not there, or empty, stops the run; the empty file that the presence
# check made to find out goes again, and an empty table is left as it was.
@pytest.mark.parametrize("name, present", [
    pytest.param("fehlt.csv", [], id="missing"),
    pytest.param("leer.csv", ["leer.csv"], id="empty"),
    pytest.param("nul", [], id="the null device"),
])
def test_no_table_stops_the_run_and_leaves_the_directory_as_it_was(run_tabwende, workdir, name, present):
    for file in present:
        (workdir / file).write_bytes(b"")
    run = run_tabwende(name)
    assert_stop(run.stdout, BANNER + crlf(f"Datei {name} ist nicht angelegt."))
    assert run.status == 1
    assert sorted(p.name for p in workdir.iterdir()) == present


def test_read_only_file_passes_the_check(run_tabwende, workdir):
    table = workdir / "fest.csv"
    table.write_bytes(b"a;b\r\n")
    table.chmod(0o444)
    run = run_tabwende("fest.csv")
    assert run.stdout.startswith(BANNER + survey("fest.csv", 2, 2, 1))
    assert table.read_bytes() == b"a;b\r\n"


@pytest.mark.parametrize(
    "name, text, status",
    [
        ("tabelle2024.csv", "Unzulässiger Dateiname", 64),
        ("mydatafile.csv", "Unzulässiger Dateiname", 64),
        ("a+b.csv", "Unzulässiger Dateiname", 64),
        ("nix/a.csv", "Pfad nicht gefunden", 76),
        ("nix\\a.csv", "Pfad nicht gefunden", 76),
        ("d:x.csv", "Gerät nicht verfügbar", 68),
        ("kybd:", "Falscher Dateimodus", 54),
        ("pipe:", "Gerät nicht verfügbar", 68),
    ],
)
def test_names_refused_before_anything_is_printed(run_tabwende, workdir, name, text, status):
    run = run_tabwende(name)
    assert_error(run, text, status)
    assert list(workdir.iterdir()) == []


def test_directory_is_access_error(run_tabwende, workdir):
    (workdir / "daten").mkdir()
    run = run_tabwende("daten")
    assert_error(run, "Pfad-/Datei-Zugriffsfehler", 75)


def test_name_the_locale_cannot_spell(run_tabwende, workdir):
    run = run_tabwende("\u00e4rger.csv", env={"LC_ALL": "C"})
    assert_error(run, "Unzulässiger Dateiname", 64)
    assert list(workdir.iterdir()) == []


def test_lines_of_equal_length_up_to_the_string_space(run_tabwende, workdir):
    # The previous line, the part gathered and the longer part are held at once.
    (workdir / "lang.csv").write_bytes((b"x" * 19800 + b"\r\n") * 2)
    run = run_tabwende("lang.csv")
    assert run.stdout.startswith(BANNER + survey("lang.csv", 1, 1, 2))
    (workdir / "lang.csv").write_bytes((b"x" * 20000 + b"\r\n") * 2)
    run = run_tabwende("lang.csv")
    assert_error(run, "Platz für Zeichenkette nicht ausreichend", 14, BANNER + crlf("Die Datei lang.csv wird geprueft."))
