"""The Windows build on a console: wine on a pseudo-terminal draws the console's cells
there, and its keys come back as console input and control events."""

import os
import pathlib
import shutil
import subprocess
import time

import pexpect
import pyte
import pytest

from conftest import WINE_START_TIMEOUT, start_wine

ROOT = pathlib.Path(__file__).resolve().parents[2]
WINDOWS_BUILD = pathlib.Path(os.environ.get("TABWENDE_WINDOWS_BUILD", ROOT / "build" / "windows")).absolute()
# A ceiling for what the program does next, far above any machine's need.
CEILING = 300


@pytest.fixture(scope="module")
def wine_env(tmp_path_factory):
    assert shutil.which("wine"), "wine is not installed: the Windows build cannot be tested"
    env = dict(os.environ, WINEDEBUG="-all", TERM="xterm")
    own_prefix = "WINEPREFIX" not in env
    if own_prefix:
        env["WINEPREFIX"] = str(tmp_path_factory.mktemp("wineprefix"))
    env.pop("DISPLAY", None)
    start_wine("wine", env)
    yield env
    if own_prefix:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=WINE_START_TIMEOUT)


class Console:
    def __init__(self, env, directory, *args):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn("wine", [str(WINDOWS_BUILD / "tabwende.exe"), *args], env=env,
                                   cwd=str(directory), dimensions=(25, 80))

    def pump_until(self, condition):
        deadline = time.monotonic() + CEILING
        while not condition():
            assert time.monotonic() < deadline, "\n".join(self.screen.display)
            try:
                self.stream.feed(self.child.read_nonblocking(65536, timeout=0.2))
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                # The console is gone: what the program drew is all there is.
                if self.child.isalive():
                    self.child.wait()
                assert condition(), "\n".join(self.screen.display)
                return

    def press_until_the_end(self, key):
        """Presses the key again until the program ends: the prompt counts only a key
        pressed once its short wait is over, which no test can see from outside."""
        deadline = time.monotonic() + CEILING
        while self.child.isalive():
            assert time.monotonic() < deadline, "\n".join(self.screen.display)
            self.child.send(key)
            pause = time.monotonic() + 0.5
            while self.child.isalive() and time.monotonic() < pause:
                try:
                    self.stream.feed(self.child.read_nonblocking(65536, timeout=0.1))
                except pexpect.TIMEOUT:
                    pass
                except pexpect.EOF:
                    break

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def end(self):
        self.pump_until(lambda: not self.child.isalive())
        # What the console drew last may still be on its way, in several reads.
        deadline = time.monotonic() + CEILING
        while time.monotonic() < deadline:
            try:
                self.stream.feed(self.child.read_nonblocking(65536, timeout=1))
            except (pexpect.TIMEOUT, pexpect.EOF):
                break
        self.child.close()
        return self.child.exitstatus


def test_the_key_prompt_waits_with_the_cursor_shown(wine_env, tmp_path):
    console = Console(wine_env, tmp_path)
    # The console hides the cursor while it draws a change: the prompt's is the state
    # it is left in once the drawing is done.
    console.pump_until(lambda: console.shows("Beliebige Taste zum Fortsetzen drücken")
                       and not console.screen.cursor.hidden)
    assert console.screen.display[3].startswith("Datei ist nicht übergeben.")
    console.press_until_the_end(b"x")
    assert console.end() == 1
    assert not console.screen.cursor.hidden


def test_the_break_key_answers_the_prompt(wine_env, tmp_path):
    console = Console(wine_env, tmp_path)
    console.pump_until(lambda: console.shows("Beliebige Taste zum Fortsetzen drücken"))
    console.press_until_the_end(b"\x03")
    assert console.end() == 1
    assert not console.screen.cursor.hidden


def test_the_worked_example_on_the_console(wine_env, tmp_path):
    (tmp_path / "daten.csv").write_bytes((ROOT / "examples" / "beispiel.csv").read_bytes())
    console = Console(wine_env, tmp_path, "daten.csv")
    assert console.end() == 0
    assert [line.rstrip() for line in console.screen.display[3:8]] == [
        "Die Datei daten.csv wird geprueft.",
        "Es gibt ein Maximum von 3 Spalten.",
        "Es gibt ein Minimum von 1 Spalten.",
        "Insgesamt 3 Zeilen.",
        "...Insgesamt 3 Zeilen verarbeitet.",
    ]
    assert not console.screen.cursor.hidden
    assert (tmp_path / "TABWENDE.OUT").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"


@pytest.fixture
def gated_comspec(wine_env, tmp_path):
    """COMSPEC names the interpreter that waits at a gate. Wine takes COMSPEC from
    the prefix's registry over the Unix environment's, so the entry goes there, for
    this test alone."""
    gate = tmp_path / "gate"
    gate.mkdir()
    interpreter = "Z:" + str(WINDOWS_BUILD / "gated_interpreter.exe").replace("/", "\\")
    registry = ["wine", "reg"]
    key = r"HKCU\Environment"
    subprocess.run([*registry, "add", key, "/v", "COMSPEC", "/d", interpreter, "/f"], env=wine_env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=WINE_START_TIMEOUT, check=True)
    yield dict(wine_env, TABWENDE_GATE="Z:" + str(gate).replace("/", "\\")), gate
    subprocess.run([*registry, "delete", key, "/v", "COMSPEC", "/f"], env=wine_env, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=WINE_START_TIMEOUT, check=True)


def held_in_its_first_copy(gated_comspec, tmp_path):
    """A run of a two-line table on the console, once its first copy waits at the
    gate: the console, the run's directory and the gate."""
    env, gate = gated_comspec
    work = tmp_path / "work"
    work.mkdir()
    (work / "t.csv").write_bytes(b"a;b\r\nc;d\r\n")
    console = Console(env, work, "t.csv")
    console.pump_until(lambda: (gate / "started").exists())
    return console, work, gate


def test_the_break_key_during_a_copy_breaks_after_it(gated_comspec, tmp_path):
    console, work, gate = held_in_its_first_copy(gated_comspec, tmp_path)
    # The copy's process group ignores the key; the program takes it as a key typed
    # between two statements, once the copy is done.
    console.child.sendintr()
    until = time.monotonic() + 0.5
    console.pump_until(lambda: time.monotonic() > until)
    (gate / "open").touch()
    console.pump_until(lambda: console.shows("*Unterbrochen*"))
    console.press_until_the_end(b" ")
    assert console.end() == 130
    assert (work / "TABWENDE.OUT").read_bytes() == b"a\r\nb\r\n"


def test_a_copy_still_busy_after_a_break_is_ended_and_the_run_breaks(gated_comspec, tmp_path):
    console, work, _ = held_in_its_first_copy(gated_comspec, tmp_path)
    before = (work / "TABWENDE.OUT").read_bytes()
    # The gate stays shut: the copy never finishes by itself.
    console.child.sendintr()
    console.pump_until(lambda: console.shows("*Unterbrochen*"))
    console.press_until_the_end(b" ")
    assert console.end() == 130
    assert (work / "TABWENDE.OUT").read_bytes() == before
