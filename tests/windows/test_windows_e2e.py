"""The Windows build under wine against the Linux build: the same tables, run with
standard output redirected, give the same output (the reports' call sites too), the same exit
status and the same files. Wine's own cmd.exe is the command interpreter."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import WINE_START_TIMEOUT, WINE_START_TRIES, start_wine, wine_failed_to_start

ROOT = pathlib.Path(__file__).resolve().parents[2]
# A relative build folder is taken from where the suite was started.
LINUX_BUILD = pathlib.Path(os.environ.get("TABWENDE_BUILD", ROOT / "build" / "ci")).absolute()
WINDOWS_BUILD = pathlib.Path(os.environ.get("TABWENDE_WINDOWS_BUILD", ROOT / "build" / "windows")).absolute()
RUN_TIMEOUT = 900

CALL_SITE = re.compile(rb"an Adresse [0-9A-F]{4}:[0-9A-F]{4}")


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    """The environment of a wine with a prefix of its own (the check's, when it made
    one), started once."""
    wine_program = shutil.which("wine") or shutil.which("wine64")
    assert wine_program, "wine is not installed: the Windows build cannot be tested"
    env = dict(os.environ)
    own_prefix = "WINEPREFIX" not in env
    if own_prefix:
        env["WINEPREFIX"] = str(tmp_path_factory.mktemp("wineprefix"))
    env["WINEDEBUG"] = "-all"
    env.pop("DISPLAY", None)
    start_wine(wine_program, env)
    env["COMSPEC"] = r"C:\windows\system32\cmd.exe"
    yield wine_program, env
    if own_prefix and shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=WINE_START_TIMEOUT)


# Names beyond ASCII reach both hosts' files in UTF-8.
LOCALE = {"LC_ALL": "C.UTF-8"}


def run_linux(directory, args, extra=None):
    env = dict(os.environ, **LOCALE, **(extra or {}))
    env.pop("COMSPEC", None)
    return subprocess.run([str(LINUX_BUILD / "tabwende"), *args], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIMEOUT, start_new_session=True)


def snapshot(directory):
    return [(path.name, path.is_dir(), None if path.is_dir() else path.read_bytes(), path.stat().st_mode)
            for path in sorted(directory.iterdir())]


def restore(directory, entries):
    for path in directory.iterdir():
        if path.is_dir() and not path.is_symlink():
            shutil.rmtree(path)
        else:
            path.unlink()
    for name, is_directory, content, mode in entries:
        path = directory / name
        if is_directory:
            path.mkdir()
        else:
            path.write_bytes(content)
        path.chmod(mode)


def run_under_wine(command, directory, env):
    """A run under wine; one that wine itself failed to start (its child's start, the
    copy's cmd.exe, included) runs again in the directory as it was before."""
    before = snapshot(directory)
    for _ in range(WINE_START_TRIES):
        completed = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=RUN_TIMEOUT, start_new_session=True)
        if not wine_failed_to_start(completed):
            break
        restore(directory, before)
    return completed


def run_windows(wine, directory, args, extra=None):
    program, env = wine
    return run_under_wine([program, str(WINDOWS_BUILD / "tabwende.exe"), *args], directory,
                          dict(env, **LOCALE, **(extra or {})))


def files_of(directory):
    return {path.name: path.read_bytes() for path in sorted(directory.iterdir())}


# The report of a command interpreter that could not be started, and how often the
# Windows run is tried when wine could not start one.
FAILED_START = "Unzulässiger Funktionsaufruf".encode("cp437")
WINE_START_TRIES = 3

WORKED_EXAMPLE = (ROOT / "examples" / "beispiel.csv").read_bytes()
EIGHTY_FIVE = b"".join(b"%d;Zeile %d\r\n" % (i, i) for i in range(85))

CASES = {
    "worked example": ({"daten.csv": WORKED_EXAMPLE}, ["daten.csv"]),
    "85 lines": ({"lang.csv": EIGHTY_FIVE}, ["lang.csv"]),
    "ragged and empty lines": ({"t.csv": b"a;b\r\n\r\nc\r\nd;e;f\r\n;\r\nlast;x"}, ["t.csv"]),
    "upper-case name of a lower-case file": ({"daten.csv": WORKED_EXAMPLE}, ["DATEN.CSV"]),
    "CP437 text": ({"t.csv": "Größe;Maß\r\n1;2\r\n".encode("cp437")}, ["t.csv"]),
    "a name beyond ASCII": ({"ärger.csv": WORKED_EXAMPLE}, ["ärger.csv"]),
    "missing table": ({}, ["fehlt.csv"]),
    "long name": ({"umsatzzahlen.csv": WORKED_EXAMPLE}, ["umsatzzahlen.csv"]),
    "refused character": ({}, ["a+b.csv"]),
    "drive that is not there": ({}, ["q:x.csv"]),
    "no argument": ({}, []),
    "a host request among other words": ({}, ["--help", "x"]),
    # Wine quotes a word with a blank as Windows programs read it: the name is the word.
    "a name with a blank": ({"a b.csv": WORKED_EXAMPLE}, ["a b.csv"]),
    "the null device": ({}, ["nul.csv"]),
    "error 14": ({"lang.csv": (b"x" * 20000 + b"\r\n") * 2}, ["lang.csv"]),
    "a directory": ({}, ["daten"]),
    "a read-only result": ({"daten.csv": WORKED_EXAMPLE, "TABWENDE.OUT": b"alt\r\n"}, ["daten.csv"]),
    # Windows keeps the case a name was given in; DOS's environment has it in capitals.
    "an environment entry in small letters": ({"daten.csv": WORKED_EXAMPLE}, ["daten.csv"],
                                              {"no87": "  Kein Koprozessor"}),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_the_windows_build_answers_as_the_linux_build(wine, tmp_path, case):
    table, args, *extra = case
    variable = extra[0] if extra else {}
    results = {}
    for host in ("linux", "windows"):
        for attempt in range(1 if host == "linux" else WINE_START_TRIES):
            directory = tmp_path / f"{host}-{attempt}"
            directory.mkdir()
            for name, content in table.items():
                (directory / name).write_bytes(content)
            if args == ["daten"]:
                (directory / "daten").mkdir()
            if "TABWENDE.OUT" in table:
                (directory / "TABWENDE.OUT").chmod(0o444)
            if host == "linux":
                # The Linux host's environment names are case-sensitive and in capitals.
                run = run_linux(directory, args, {name.upper(): value for name, value in variable.items()})
            else:
                run = run_windows(wine, directory, args, variable)
            if args == ["daten"]:
                (directory / "daten").rmdir()
            results[host] = (run.stdout, run.returncode, files_of(directory))
            # Under load wine now and then cannot start a program: a run whose
            # interpreter could not be started is tried again, in a fresh folder.
            if host == "linux" or FAILED_START not in run.stdout or FAILED_START in results["linux"][0]:
                break
    linux, windows = results["linux"], results["windows"]
    assert windows[0] == linux[0], "standard output"
    assert windows[1] == linux[1], "exit status"
    assert windows[2] == linux[2], "files"


# cmd.exe asks before COPY overwrites a file, and COPYCMD=/-Y asks for it; with
# standard input at its end the question would never be answered. The program's
# own copy never asks.
@pytest.mark.parametrize("copy_switches", [None, "/-Y"], ids=["no COPYCMD", "COPYCMD=/-Y"])
def test_an_existing_result_is_replaced_without_a_question(wine, tmp_path, copy_switches):
    (tmp_path / "daten.csv").write_bytes(WORKED_EXAMPLE)
    (tmp_path / "TABWENDE.OUT").write_bytes(b"old result\r\n")
    run = run_windows(wine, tmp_path, ["daten.csv"], {"COPYCMD": copy_switches} if copy_switches else None)
    assert run.returncode == 0, run.stdout
    assert (tmp_path / "TABWENDE.OUT").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"


def test_a_comspec_that_is_not_there_is_error_5_as_on_linux(wine, tmp_path):
    (tmp_path / "daten.csv").write_bytes(WORKED_EXAMPLE)
    program, env = wine
    # Wine sets COMSPEC from its registry over the Unix environment's: the entry is
    # changed inside, by wine's cmd.exe, which hands on the program's exit status.
    exe = "Z:" + str(WINDOWS_BUILD / "tabwende.exe").replace("/", "\\")
    run = run_under_wine([program, "cmd.exe", "/c", rf"set COMSPEC=C:\fehlt\cmd.exe&& {exe} daten.csv"], tmp_path,
                         env)
    assert run.returncode == 5, run.stdout
    assert CALL_SITE.sub(b"", run.stdout).endswith("Unzulässiger Funktionsaufruf in Zeile Keine Zeilennummer in "
                                                   "Modul TABWENDE \r\n".encode("cp437")), run.stdout


def test_the_version_is_answered_as_on_linux_in_the_code_page_of_windows_tools(wine, tmp_path):
    linux = run_linux(tmp_path, ["--version"])
    windows = run_windows(wine, tmp_path, ["--version"])
    assert linux.returncode == windows.returncode == 0
    # Redirected, Windows' own tools write CR LF and the console's code page, 437
    # here, where Linux writes the locale's UTF-8.
    assert windows.stdout == linux.stdout.decode("utf-8").replace("\n", "\r\n").encode("cp437")
    assert list(tmp_path.iterdir()) == []


def test_the_help_is_in_windows_terms(wine, tmp_path):
    answers = {word: run_windows(wine, tmp_path, [word]) for word in ("--help", "-h", "/?")}
    assert {answer.returncode for answer in answers.values()} == {0}
    assert len({answer.stdout for answer in answers.values()}) == 1, "one text for every word"
    text = answers["--help"].stdout.decode("cp437")
    assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", "")
    # Every line fits a console of 80 columns without a wrap.
    assert max(len(line) for line in text.split("\r\n")) < 80
    for windows_term in ("type TABWENDE.OUT", "Get-Content TABWENDE.OUT -Encoding Oem", "dir /x", "UMSATZ~1.CSV",
                         "Set-Content neu.csv -Encoding Oem", "TABWENDE.TXT", "-h, /?, --help", "Konsole"):
        assert windows_term in text
    for linux_term in ("unix2dos", "sed ", "$PWD", "~/", "man tabwende", "Terminal", "Verzeichnis"):
        assert linux_term not in text
    assert text != run_linux(tmp_path, ["--help"]).stdout.decode("utf-8").replace("\n", "\r\n")
    assert list(tmp_path.iterdir()) == []


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def start_with_interpreter(wine, directory, interpreter, table, gate):
    """A run whose COMSPEC is `interpreter`, set inside as wine's cmd.exe sets it."""
    program, env = wine
    exe = windows_path(WINDOWS_BUILD / "tabwende.exe")
    command = rf"set COMSPEC={windows_path(interpreter)}&& {exe} {table}"
    return subprocess.Popen([program, "cmd.exe", "/c", command], cwd=directory,
                            env=dict(env, **LOCALE, TABWENDE_GATE=windows_path(gate)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)


def wait_for_file(path, process):
    deadline = time.monotonic() + WINE_START_TIMEOUT
    while not path.exists():
        assert time.monotonic() < deadline, f"{path} did not appear"
        assert process.poll() is None, "the run ended early"
        time.sleep(0.01)


def test_a_second_run_in_a_held_directory_gets_error_70_and_a_killed_run_holds_nothing(wine, tmp_path):
    work = tmp_path / "work"
    gate = tmp_path / "gate"
    work.mkdir()
    gate.mkdir()
    (work / "a.csv").write_bytes(b"a;b\r\nc;d\r\n")
    (work / "b.csv").write_bytes(WORKED_EXAMPLE)
    interpreter = WINDOWS_BUILD / "gated_interpreter.exe"

    # The first run holds the directory from its first write until its end.
    holder = start_with_interpreter(wine, work, interpreter, "a.csv", gate)
    wait_for_file(gate / "started", holder)
    before = files_of(work)
    second = run_windows(wine, work, ["b.csv"])
    assert second.returncode == 70, second.stdout
    assert b"Zugriff nicht gestattet" in second.stdout
    assert files_of(work) == before
    (gate / "open").touch()
    holder.communicate(timeout=RUN_TIMEOUT)
    assert holder.returncode == 0
    assert (work / "TABWENDE.OUT").read_bytes() == b"a;c\r\nb;d\r\n"

    # A run killed outright leaves no hold behind.
    for name in ("started", "open"):
        (gate / name).unlink()
    killed = start_with_interpreter(wine, work, interpreter, "a.csv", gate)
    wait_for_file(gate / "started", killed)
    os.killpg(killed.pid, signal.SIGKILL)
    # The interpreter, a process of its own under wine, ends at the gate and lets go
    # of the output pipe.
    (gate / "open").touch()
    killed.communicate(timeout=RUN_TIMEOUT)
    again = run_windows(wine, work, ["b.csv"])
    assert again.returncode == 0, again.stdout
    assert (work / "TABWENDE.OUT").read_bytes() == b"a;d;f\r\nb;e;\r\nc;;\r\n"


def run_in_cmd(wine, directory, line):
    """The line as a user types it at cmd's prompt, the program named by its path:
    cmd.exe reads it from a batch file, which passes its status on."""
    program, env = wine
    batch = directory.parent / f"{directory.name}.bat"
    exe = windows_path(WINDOWS_BUILD / "tabwende.exe")
    batch.write_bytes(f'@echo off\r\n"{exe}" {line}\r\n'.encode("ascii"))
    return run_under_wine([program, "cmd.exe", "/c", windows_path(batch)], directory, dict(env, **LOCALE))


LF_TABLE = b"a;b\nc;d\n"
TYPED_IN_CMD = {
    # cmd's completion of a name puts quotes around it.
    "a quoted name": ({"kunden.csv": WORKED_EXAMPLE}, '"kunden.csv"', ["kunden.csv"], None),
    "a quoted name with a blank": ({"a b.csv": WORKED_EXAMPLE}, '"a b.csv"', ["a b.csv"], None),
    "a quoted part of a name": ({"kunden.csv": WORKED_EXAMPLE}, 'kun"den".csv', ["kunden.csv"], None),
    # cmd takes the redirection off the line and leaves the blanks before it.
    "blanks before a redirection": ({"lf.csv": LF_TABLE}, "lf.csv   > log.txt", ["lf.csv"], "log.txt"),
}


@pytest.mark.parametrize("case", TYPED_IN_CMD.values(), ids=TYPED_IN_CMD.keys())
def test_a_line_typed_in_cmd_names_the_table_as_the_linux_shell_does(wine, tmp_path, case):
    table, line, args, log = case
    results = {}
    for host in ("linux", "windows"):
        directory = tmp_path / host
        directory.mkdir()
        for name, content in table.items():
            (directory / name).write_bytes(content)
        run = run_linux(directory, args) if host == "linux" else run_in_cmd(wine, directory, line)
        output = run.stdout
        if host == "windows" and log:
            assert output == b""
            output = (directory / log).read_bytes()
            (directory / log).unlink()
        results[host] = (output, run.returncode, files_of(directory))
    linux, windows = results["linux"], results["windows"]
    assert windows[0] == linux[0], "standard output"
    assert windows[1] == linux[1] == 0, "exit status"
    assert windows[2] == linux[2], "files"
