"""Shared helpers for the end-to-end suite: the built programs, runs with standard
output redirected, and runs on a pseudo-terminal whose screen is read back."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TABWENDE_BUILD", ROOT / "build"))
PROGRAM = BUILD / "tabwende"
INTERPRETER = BUILD / "tabwende-cmd"


def cp437(text: str) -> bytes:
    return text.encode("cp437")


def crlf(*lines: str) -> bytes:
    """The given lines, each ended by CR LF, in CP437."""
    return b"".join(cp437(line) + b"\r\n" for line in lines)


BANNER_FIRST = "TabWende - CSV-Tabelle um 90 Grad drehen."


class Run:
    def __init__(self, completed: subprocess.CompletedProcess):
        self.stdout: bytes = completed.stdout
        self.stderr: bytes = completed.stderr
        self.status: int = completed.returncode

    @property
    def lines(self) -> list[str]:
        return self.stdout.decode("cp437").split("\r\n")


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def run_tabwende(workdir):
    """Runs the program in the test's directory with standard output to a pipe."""

    def run(*args: str, env: dict | None = None, timeout: float = 60, stdin=subprocess.DEVNULL) -> Run:
        environment = dict(os.environ)
        environment.pop("COMSPEC", None)
        if env:
            environment.update(env)
        completed = subprocess.run(
            [str(PROGRAM), *args],
            cwd=workdir,
            env=environment,
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
            # No controlling terminal: the screen the program would clear is not the
            # one the tests run on, and the line width is the 80 columns of no screen.
            start_new_session=True,
        )
        return Run(completed)

    return run
