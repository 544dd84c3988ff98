"""The hints of the Windows build on the console, in cmd.exe's words: a command a hint
suggests, pasted into cmd.exe, does what it says and turns the table. Wine draws the
console on a pseudo-terminal; a hint line is written after the console is given back."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

import pexpect
import pyte
import pytest

from conftest import WINE_START_TIMEOUT, start_wine

ROOT = pathlib.Path(__file__).resolve().parents[2]
WINDOWS_BUILD = pathlib.Path(os.environ.get("TABWENDE_WINDOWS_BUILD", ROOT / "build" / "windows")).absolute()
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from reference import transpose  # noqa: E402

# A ceiling for what the program does next, far above any machine's need.
CEILING = 300
# Wide enough that no hint wraps.
COLUMNS = 400


@pytest.fixture(scope="module")
def wine_env(tmp_path_factory):
    assert shutil.which("wine"), "wine is not installed: the Windows build cannot be tested"
    env = dict(os.environ, WINEDEBUG="-all", TERM="xterm", LC_ALL="C.UTF-8")
    own_prefix = "WINEPREFIX" not in env
    if own_prefix:
        env["WINEPREFIX"] = str(tmp_path_factory.mktemp("wineprefix"))
    env.pop("DISPLAY", None)
    # The program as a pasted command finds it.
    env["WINEPATH"] = "Z:" + str(WINDOWS_BUILD).replace("/", "\\")
    start_wine("wine", env)
    yield env
    if own_prefix:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=WINE_START_TIMEOUT)


def hints_on_the_console(env, directory, *args):
    """The run on a console, a key for its prompt; the hint lines it drew, and its status."""
    screen = pyte.Screen(COLUMNS, 25)
    stream = pyte.ByteStream(screen)
    child = pexpect.spawn("wine", [str(WINDOWS_BUILD / "tabwende.exe"), *args], env=env, cwd=str(directory),
                          dimensions=(25, COLUMNS))
    deadline = time.monotonic() + CEILING
    while True:
        assert time.monotonic() < deadline, "\n".join(screen.display)
        try:
            stream.feed(child.read_nonblocking(65536, timeout=0.5))
        except pexpect.TIMEOUT:
            # The prompt counts a key pressed once its short wait is over.
            if any("Beliebige Taste" in line for line in screen.display):
                child.send(b"x")
        except pexpect.EOF:
            break
    child.close()
    lines = [line.rstrip() for line in screen.display if line.startswith("tabwende: ")]
    return lines, child.exitstatus


def pasted_into_cmd(env, directory, command):
    """The command typed into cmd.exe, as a user pastes it; cmd.exe's own output."""
    return subprocess.run(["wine", "cmd.exe"], input=(command + "\r\nexit\r\n").encode("cp437"), env=env,
                          cwd=directory, capture_output=True, timeout=CEILING, start_new_session=True)


TABLE = b"a;b\r\nc;d\r\n"


# A long file name is error 64; a long folder name is cut, and error 76.
@pytest.mark.parametrize("name, error", [("Kundenliste 2024.csv", 64), ("€uro.csv", 64),
                                         ("Auswertungen/umsatz.csv", 76)])
def test_a_long_name_is_reached_by_the_short_name_that_dir_x_shows(wine_env, tmp_path, name, error):
    (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / name).write_bytes(TABLE)
    lines, status = hints_on_the_console(wine_env, tmp_path, name)
    assert status == error
    assert len(lines) == 1, lines
    assert f"(Fehler {error})" in lines[0]
    found = re.search(r"den kurzen Namen nehmen, den dir /x zeigt: (tabwende \S+)$", lines[0])
    assert found, lines[0]
    pasted_into_cmd(wine_env, tmp_path, found.group(1) + " > nul")
    assert (tmp_path / "TABWENDE.OUT").read_bytes() == transpose(TABLE)


def test_an_lf_table_is_converted_in_powershell(wine_env, tmp_path):
    (tmp_path / "lf.csv").write_bytes(b"a;b\nc;d\n")
    lines, status = hints_on_the_console(wine_env, tmp_path, "lf.csv")
    assert status == 0
    assert lines == ["tabwende: lf.csv: die Zeilen enden mit LF allein statt mit CR LF, so wurde die ganze Tabelle "
                     "als eine Zeile gelesen; umwandeln und drehen mit: powershell -NoProfile -Command \"Get-Content "
                     "'lf.csv' -Encoding Oem | Set-Content 'neu.csv' -Encoding Oem\" && tabwende neu.csv"]


def test_a_table_in_another_encoding_names_powershells_view(wine_env, tmp_path):
    (tmp_path / "u.csv").write_bytes("Name;Ort\r\nMüller;Köln\r\n".encode("utf-8"))
    lines, status = hints_on_the_console(wine_env, tmp_path, "u.csv")
    assert status == 0
    assert lines == ["tabwende: u.csv: die Tabelle ist UTF-8, nicht Code Page 437 (zuerst in Zeile 2): das Ergebnis "
                     "behält ihre Bytes, die type falsch zeigt; ansehen mit: powershell -NoProfile -Command "
                     "\"Get-Content 'TABWENDE.OUT' -Encoding UTF8\""]


@pytest.mark.parametrize("args, hint", [
    (["kundne.csv"], "tabwende: kundne.csv: eine Datei dieses Namens gibt es nicht; den Namen prüfen"),
    (["/hilfe"], "tabwende: /hilfe ist keine Option: TabWende kennt --help, -h, /? und --version, jede allein; "
                 "jedes andere Wort ist ein Dateiname"),
    (["a.csv", "b.csv"], "tabwende: 2 Namen auf der Befehlszeile (a.csv b.csv): TabWende dreht eine Tabelle auf "
                         "einmal; je Tabelle einmal aufrufen, einen Namen mit Leerzeichen in Anführungszeichen"),
])
def test_a_typo_is_named_and_leaves_no_file_behind(wine_env, tmp_path, args, hint):
    lines, _ = hints_on_the_console(wine_env, tmp_path, *args)
    assert lines == [hint]
    assert list(tmp_path.iterdir()) == []
