"""The program and its interpreter read the host's names and words in one character set,
the one the C library's locale gives, whichever variables name it and whatever locales the
host has."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from conftest import INTERPRETER, PROGRAM, cp437, crlf, dos_directory

SYSTEM_LOCALES = "/usr/lib/locale"


@pytest.fixture(scope="module")
def locales(tmp_path_factory):
    """A folder of locales for LOCPATH: German in Latin-1, under a name that says so and
    under one that does not (whose character set only the locale's data tells)."""
    if not shutil.which("localedef"):
        pytest.skip("no localedef")
    folder = tmp_path_factory.mktemp("locales")
    for name, charmap in [("de_DE.ISO-8859-1", "ISO-8859-1"), ("de_DE", "ISO-8859-1")]:
        made = subprocess.run(["localedef", "--no-archive", "-i", "de_DE", "-f", charmap, str(folder / name)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not (folder / name / "LC_CTYPE").exists():
            pytest.skip(f"localedef cannot make {name} ({made.returncode})")
    return folder


def environment_with(settings, locales):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "COMSPEC") and not key.startswith("LC_")}
    environment["LOCPATH"] = f"{locales}:{SYSTEM_LOCALES}"
    environment.update(settings)
    return environment


LATIN1 = "müll.csv".encode("latin-1")
UTF8 = "müll.csv".encode("utf-8")

# The locale settings, the name as the shell hands it over, and whether the C library's
# locale gives a character set in which it is a name of code page 437.
CASES = [
    ({"LANG": "de_DE.ISO-8859-1"}, LATIN1, True),
    ({"LANG": "de_DE"}, LATIN1, True),
    ({"LC_CTYPE": "de_DE.ISO-8859-1"}, LATIN1, True),
    ({"LC_ALL": "de_DE.ISO-8859-1", "LC_CTYPE": "C"}, LATIN1, True),
    ({"LANG": "de_DE.ISO-8859-1"}, UTF8, False),
    ({"LC_ALL": "C", "LANG": "de_DE.ISO-8859-1"}, LATIN1, False),
    ({"LC_ALL": "POSIX", "LANG": "C.UTF-8"}, UTF8, False),
    ({"LC_CTYPE": "C.UTF-8"}, UTF8, True),
    ({"LC_CTYPE": "C.UTF-8", "LANG": "de_DE.ISO-8859-1"}, UTF8, True),
    # A locale the host does not have leaves the C library's whole locale at C.
    ({"LANG": "de_DE.UTF-8"}, UTF8, False),
    ({"LC_CTYPE": "C.UTF-8", "LANG": "xx_XX.UTF-8"}, UTF8, False),
    ({"LC_CTYPE": "C.UTF-8", "LC_TIME": "de_DE.UTF-8"}, UTF8, False),
    # The name's character set must be the locale's.
    ({"LANG": "de_DE.UTF-8@euro"}, UTF8, False),
    ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "C.utf8"}, UTF8, True),
]


@pytest.mark.parametrize("settings, name, is_dos_name", CASES, ids=lambda value: repr(value))
def test_the_program_and_its_interpreter_read_a_name_alike(tmp_path, locales, settings, name, is_dos_name):
    environment = environment_with(settings, locales)
    table = crlf("a;b")
    pathlib.Path(os.fsdecode(bytes(tmp_path) + b"/" + name)).write_bytes(table)
    program = subprocess.run([str(PROGRAM), name], cwd=tmp_path, env=environment, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                             timeout=60)
    assert program.returncode == (0 if is_dos_name else 64)
    copy = subprocess.run([str(INTERPRETER), "/C", b"copy " + name + b" KOPIE.CSV"], cwd=tmp_path, env=environment,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert copy.returncode == (0 if is_dos_name else 1)
    assert ((tmp_path / "KOPIE.CSV").exists() and (tmp_path / "KOPIE.CSV").read_bytes()) == (is_dos_name and table)


def test_the_interpreter_names_a_latin1_working_directory_as_the_program_does(locales):
    with tempfile.TemporaryDirectory(dir="/tmp", prefix="tw") as parent:
        folder = pathlib.Path(os.fsdecode(os.fsencode(parent) + b"/" + "Müll".encode("latin-1")))
        folder.mkdir()
        environment = environment_with({"LANG": "de_DE.ISO-8859-1"}, locales)
        run = subprocess.run([str(INTERPRETER)], cwd=folder, env=environment, input=b"exit\n",
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    # Only ASCII letters change case in a DOS name.
    assert run.stdout.startswith(cp437(dos_directory(parent)) + b"\\M\x81LL>"), run.stdout
