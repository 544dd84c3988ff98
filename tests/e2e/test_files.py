"""File names on the host: devices, the result file reached under another name."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from conftest import BANNER, PROGRAM, cp437, crlf, dos_directory


def result_file_refused(run) -> bool:
    return (cp437("\r\nDatei bereits geöffnet in Zeile ") in run.stdout) and run.status == 55


def test_input_that_is_the_result_file_is_not_emptied(run_tabwende, workdir):
    (workdir / "TABWENDE.OUT").write_bytes(b"a;b\r\n")
    run = run_tabwende("tabwende.out")
    assert result_file_refused(run), run.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;b\r\n"


def test_result_file_under_another_name_is_not_emptied(run_tabwende, workdir):
    (workdir / "TABWENDE.OUT").write_bytes(b"a;b\r\n")
    os.link(workdir / "TABWENDE.OUT", workdir / "link.csv")
    run = run_tabwende("link.csv")
    assert result_file_refused(run), run.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;b\r\n"


def test_result_file_in_lower_case_is_the_one_written(run_tabwende, workdir):
    (workdir / "t.csv").write_bytes(b"\x1a")
    (workdir / "tabwende.out").write_bytes(b"old")
    run = run_tabwende("t.csv")
    assert run.status == 0
    assert (workdir / "tabwende.out").read_bytes() == b"\r\n"
    assert not (workdir / "TABWENDE.OUT").exists()


def test_device_names_in_any_directory_and_extension(run_tabwende, workdir):
    (workdir / "sub").mkdir()
    for name in ["sub/nul.csv", "con.txt", "aux", "clock$", "com3", "lpt1.x"]:
        run = run_tabwende(name)
        assert run.stdout.startswith(BANNER + crlf(f"Datei {name} ist nicht angelegt.")), name
        assert run.status == 1
    assert [p.name for p in workdir.iterdir()] == ["sub"]
    assert list((workdir / "sub").iterdir()) == []


def test_table_in_a_subdirectory_found_without_case(run_tabwende, workdir):
    (workdir / "Daten").mkdir()
    (workdir / "Daten" / "Liste.csv").write_bytes(b"\x1a")
    run = run_tabwende("daten\\liste.csv")
    assert run.stdout.startswith(BANNER + crlf("Die Datei daten\\liste.csv wird geprueft."))
    assert run.status == 0
    assert (workdir / "TABWENDE.OUT").exists()


def test_parent_directory_reached_with_dot_dot(workdir):
    (workdir / "Oben.csv").write_bytes(b"\x1a")
    (workdir / "sub").mkdir()
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    completed = subprocess.run(
        [str(PROGRAM), "..\\oben.csv"], cwd=workdir / "sub", env=environment,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60,
    )
    assert completed.stdout.startswith(BANNER + crlf("Die Datei ..\\oben.csv wird geprueft."))
    assert completed.returncode == 0
    assert (workdir / "sub" / "TABWENDE.OUT").read_bytes() == b"\r\n"
    assert not (workdir / "TABWENDE.OUT").exists()


TABLE = b"a;b;c\r\nd;e\r\n"
TURNED = b"a;d\r\nb;e\r\nc;\r\n"


def run_in(directory, *args, env=None):
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    environment.update(env or {})
    return subprocess.run(
        [str(PROGRAM), *args], cwd=directory, env=environment,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
    )


def long_directories(workdir):
    (workdir / "Verzeichnislang").mkdir()
    (workdir / "Verzeichnislang" / "daten.csv").write_bytes(TABLE)
    (workdir / "Dokumente" / "Auswertungen").mkdir(parents=True)
    (workdir / "Dokumente" / "Auswertungen" / "Jahr2026.csv").write_bytes(TABLE)
    (workdir / "sub").mkdir()


@pytest.mark.parametrize(
    "directory, name",
    [
        (".", "Verzeichnislang/daten.csv"),
        (".", "Dokumente/Auswertungen/Jahr2026.csv"),
        (".", "DOKUMENTE\\AUSWERTU.NGE\\JAHR2026.CSV"),
        (".", "{workdir}/Dokumente/Auswertungen/Jahr2026.csv"),
        (".", "{dos_workdir}\\Dokumente\\Auswertungen\\Jahr2026.csv"),
        ("sub", "../Verzeichnislang/daten.csv"),
        ("sub", "..\\Dokumente\\Auswertungen\\jahr2026.csv"),
        ("Verzeichnislang", "..\\Verzeichnislang\\daten.csv"),
    ],
)
def test_long_directory_names_are_reached_by_their_dos_form(workdir, directory, name):
    long_directories(workdir)
    name = name.format(workdir=workdir, dos_workdir=str(workdir).replace("/", "\\"))
    completed = run_in(workdir / directory, name)
    assert completed.returncode == 0, completed.stdout
    assert (workdir / directory / "TABWENDE.OUT").read_bytes() == TURNED
    assert completed.stderr == b""


def test_directories_sharing_a_dos_form_are_not_found(workdir):
    for name in ["Auswertungen2025", "Auswertungen2026"]:
        (workdir / name).mkdir()
        (workdir / name / "daten.csv").write_bytes(TABLE)
    completed = run_in(workdir, "auswertungen/daten.csv")
    assert cp437("Pfad nicht gefunden in Zeile ") in completed.stdout
    assert completed.returncode == 76
    assert sorted(p.name for p in workdir.iterdir()) == ["Auswertungen2025", "Auswertungen2026"]


def test_a_long_named_neighbour_is_not_replaced_by_the_result(workdir):
    # These have the DOS forms TABWENDE.OUT and TABWENDE.TMP: they may be read by
    # those names, but the result and work files are made beside them.
    (workdir / "daten.csv").write_bytes(TABLE)
    for name in ["tabwende.out.bak", "TabWende.tmpfile"]:
        (workdir / name).write_bytes(b"keep me\r\n")
    completed = run_in(workdir, "daten.csv")
    assert completed.returncode == 0, completed.stdout
    for name in ["tabwende.out.bak", "TabWende.tmpfile"]:
        assert (workdir / name).read_bytes() == b"keep me\r\n"
    assert (workdir / "TABWENDE.OUT").read_bytes() == TURNED


# A read-only table is opened for reading after write access was refused, however
# its name reaches it: the host names of the table and of a directory on the way,
# each with the name as typed that reaches it exactly, without case or by its DOS form.
READ_ONLY_FILES = {
    "exact": ("NURLESE.CSV", "nurlese.csv"),
    "without case": ("Nurlese.csv", "nurlese.csv"),
    "by its DOS form": ("Nurlesetabelle", "nurlesetabelle"),
    "by the DOS form of its extension": ("Nurlese.csvdatei", "nurlese.csv"),
}
WAYS_THROUGH = {
    "no directory": None,
    "exact": ("DATEN", "daten"),
    "without case": ("Daten", "daten"),
    "by its DOS form": ("Auswertungen", "auswertungen"),
}


@pytest.mark.parametrize("directory", list(WAYS_THROUGH))
@pytest.mark.parametrize("file", list(READ_ONLY_FILES))
def test_a_read_only_table_turns_however_its_name_reaches_it(workdir, file, directory):
    host_name, typed = READ_ONLY_FILES[file]
    folder = workdir
    if WAYS_THROUGH[directory]:
        host_directory, typed_directory = WAYS_THROUGH[directory]
        folder = workdir / host_directory
        folder.mkdir()
        typed = f"{typed_directory}/{typed}"
    table = folder / host_name
    table.write_bytes(TABLE)
    table.chmod(0o444)
    completed = run_in(workdir, typed)
    assert completed.returncode == 0, completed.stdout
    assert (workdir / "TABWENDE.OUT").read_bytes() == TURNED
    assert table.read_bytes() == TABLE
    assert sorted(p.name for p in folder.iterdir()) == sorted(
        [host_name] + (["TABWENDE.OUT", "TABWENDE.TMP"] if folder == workdir else []))


def test_a_long_file_name_stays_refused(workdir):
    (workdir / "umsatzzahlen.csv").write_bytes(TABLE)
    completed = run_in(workdir, "umsatzzahlen.csv")
    assert cp437("Unzulässiger Dateiname in Zeile ") in completed.stdout
    assert completed.returncode == 64
    assert [p.name for p in workdir.iterdir()] == ["umsatzzahlen.csv"]


@pytest.mark.parametrize(
    "path",
    [
        "/".join(f"ebene{level}" for level in range(1, 21)),
        "ein sehr langer Verzeichnisname/noch.ein.name/Projekte",
    ],
    ids=["twenty levels", "long names"],
)
def test_a_deep_working_directory_turns_a_table(workdir, path):
    directory = workdir / path
    directory.mkdir(parents=True)
    (directory / "daten.csv").write_bytes(TABLE)
    completed = run_in(directory, "daten.csv")
    assert completed.returncode == 0, completed.stdout
    assert (directory / "TABWENDE.OUT").read_bytes() == TURNED
    assert sorted(p.name for p in directory.iterdir()) == ["TABWENDE.OUT", "TABWENDE.TMP", "daten.csv"]


def test_in_a_deep_working_directory_c_is_the_hosts_root(workdir):
    # A table outside the test's directory, whose parents pytest gives neighbours
    # of one DOS form.
    top = pathlib.Path(tempfile.mkdtemp(prefix="tw"))
    if not dos_directory(top).startswith("C:"):
        shutil.rmtree(top)
        pytest.skip("the temporary directory has no DOS form")
    try:
        (top / "oben.csv").write_bytes(TABLE)
        directory = workdir / "/".join(f"ebene{level}" for level in range(1, 21))
        (directory / "unten").mkdir(parents=True)
        (directory / "unten" / "t.csv").write_bytes(TABLE)
        completed = run_in(directory, dos_directory(top) + "\\oben.csv")
        assert completed.returncode == 0, completed.stdout
        assert (directory / "TABWENDE.OUT").read_bytes() == TURNED
    finally:
        shutil.rmtree(top)
    # The working directory is the root of D:, the current drive.
    completed = run_in(directory, "\\unten\\t.csv")
    assert completed.returncode == 0, completed.stdout
    completed = run_in(directory / "unten", "..\\..\\t.csv")
    assert cp437("Unzulässiger Dateiname in Zeile ") in completed.stdout
    assert completed.returncode == 64


@pytest.mark.parametrize(
    "name, locale",
    [
        ("€uro.csv", "C.UTF-8"),
        ("ü€.csv", "C.UTF-8"),
        (b"\xff.csv", "C.UTF-8"),
        ("Müller.csv", "C"),
    ],
)
def test_names_the_code_page_cannot_hold_are_refused(workdir, name, locale):
    completed = run_in(workdir, name, env={"LANG": locale, "LC_ALL": locale})
    assert cp437("Unzulässiger Dateiname in Zeile ") in completed.stdout
    assert completed.returncode == 64
    assert list(workdir.iterdir()) == []


def test_a_name_the_code_page_holds_keeps_working(workdir):
    (workdir / "Müller.csv").write_bytes(TABLE)
    completed = run_in(workdir, "müller.csv")
    assert completed.stdout.startswith(BANNER + crlf("Die Datei müller.csv wird geprueft."))
    assert completed.returncode == 0
    assert (workdir / "TABWENDE.OUT").read_bytes() == TURNED


@pytest.mark.parametrize("spelling", ["$PWD", "~"])
def test_a_host_path_reaches_its_file_from_a_deep_and_a_shallow_directory(workdir, spelling):
    if not dos_directory(workdir).startswith("C:"):
        pytest.skip("the temporary directory has no DOS form")
    home = workdir / "heim"
    home.mkdir()
    (home / "daten.csv").write_bytes(TABLE)
    deep = workdir / "/".join(f"ebene{level}" for level in range(1, 21))
    deep.mkdir(parents=True)
    assert dos_directory(deep) == "D:\\"
    # As a user types it: the shell hands the program the host path.
    word = f"{home}/daten.csv" if spelling == "$PWD" else "~/daten.csv"
    runs = []
    for directory in (workdir, deep):
        environment = dict(os.environ, HOME=str(home), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        environment.pop("COMSPEC", None)
        completed = subprocess.run(
            f"exec {PROGRAM} {word}", shell=True, cwd=directory, env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
        )
        assert completed.returncode == 0, completed.stdout
        assert (directory / "TABWENDE.OUT").read_bytes() == TURNED
        runs.append(completed.stdout)
    assert runs[0] == runs[1]
    assert crlf(f"Die Datei {str(home).lower()}/daten.csv wird geprueft.") in runs[0]


def test_a_backslash_first_keeps_the_root_of_the_current_drive(workdir):
    deep = workdir / "/".join(f"ebene{level}" for level in range(1, 21))
    (deep / "unten").mkdir(parents=True)
    (deep / "unten" / "t.csv").write_bytes(TABLE)
    # D: is current: "\" is the working directory, "/" the host's root.
    assert run_in(deep, "\\unten\\t.csv").returncode == 0
    assert run_in(deep, "/unten/t.csv").returncode == 76
