"""File names on the host: devices, the result file reached under another name."""

import os
import subprocess

from conftest import BANNER_FIRST, PROGRAM, cp437, crlf

BANNER = crlf(BANNER_FIRST, "Version 1.1 vom 23. Dezember 2026", "Siehe auch https://tabwende.example.org/")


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
