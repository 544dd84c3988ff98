"""Runs of the program with one system call failing, by strace's fault injection,
and what a run must have kept whatever that call answered: the table unchanged,
exit 0 only with the exact full result, else a numbered error or a break whose
report is the one written here; TABWENDE.OUT absent or a whole earlier state; no file
beside the table and the two result files; no process of the run left; and an
interrupted call made again, to the exact result.

Used by the test suite on a sample of cases and by tools/fault-sweep on all."""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

ERRNOS = ("EIO", "ENOSPC", "EINTR", "ENOMEM", "EAGAIN", "EACCES", "EMFILE", "EROFS", "ECHILD")
# Process start-up of the program itself: a failure there is the C library's or
# the loader's, before the program has a report to give.
START_UP_CALLS = {"execve", "brk", "arch_prctl", "set_tid_address", "set_robust_list", "rseq", "mprotect",
                  "munmap", "prlimit64", "pread64", "mmap", "access", "readlink", "getrandom"}
# Not swept: the C library's own locks, which end the library on an answer the
# kernel never gives them; brk, whose kernel call answers with the break and never
# with an error, so that an injected one reads as a break far above the request;
# rt_sigreturn, the end of a signal handler, which returns to the code the signal
# interrupted, with that code's registers: an injected answer overwrites one.
NOT_SWEPT = {"futex", "brk", "exit_group", "rt_sigreturn"}
# Calls whose interruption is itself an answer to act on (the waits), or that
# Linux completes even when it says so (close): EINTR there is no fault to retry.
EINTR_IS_AN_ANSWER = {"ppoll", "wait4", "close", "rt_sigsuspend"}

# The calls that write a file's bytes, where a full disk is met.
WRITES = {"write", "close", "copy_file_range", "sendfile", "fsync"}
# The reports of a file or path not there: a failing disk or missing rights are
# errors of their own.
NOT_FOUND = {53, 76}

ROWS = [[f"r{row}c{column}" for column in range(3)] for row in range(6)]
TABLE = b"".join(";".join(fields).encode() + b"\r\n" for fields in ROWS)


def result_after(count: int) -> bytes:
    """TABWENDE.OUT after `count` input lines."""
    columns = max(len(fields) for fields in ROWS)
    return b"".join(";".join(fields[k] for fields in ROWS[:count]).encode() + b"\r\n" for k in range(columns))


STATES = {result_after(count) for count in range(len(ROWS) + 1)}
FULL = result_after(len(ROWS))


# The report of each numbered error, as the run prints it (CP437), written here
# rather than read from the program's sources so that a wrong text there fails.
REPORTS = {code: text.encode("cp437") for code, text in {
    2: "Syntaxfehler",
    3: "RETURN ohne GOSUB",
    4: "Außerhalb von DATA",
    5: "Unzulässiger Funktionsaufruf",
    6: "Überlauf",
    7: "Speicherkapazität reicht nicht aus",
    9: "Index außerhalb des Bereichs",
    10: "Doppelte Definition",
    11: "Division durch Null",
    13: "Unverträgliche Datentypen",
    14: "Platz für Zeichenkette nicht ausreichend",
    16: "Zeichenkettenformel zu umfangreich",
    19: "RESUME fehlt",
    20: "RESUME ohne Fehler",
    24: "Laufzeitfehler am Gerät",
    25: "Gerätefehler",
    27: "Papier zu Ende",
    39: "CASE ELSE erwartet",
    40: "Variable erforderlich",
    50: "FIELD Überlauf",
    51: "Interner Fehler",
    52: "Falscher Dateiname oder Dateinummer",
    53: "Datei nicht gefunden",
    54: "Falscher Dateimodus",
    55: "Datei bereits geöffnet",
    56: "FIELD-Anweisung aktiv",
    57: "Geräte-E/A-Fehler",
    58: "Datei existiert bereits",
    59: "Falsche Satzlänge",
    61: "Diskette/Festplatte voll",
    62: "Eingabe nach Dateiende",
    63: "Falsche Datensatznummer",
    64: "Unzulässiger Dateiname",
    67: "Zu viele Dateien",
    68: "Gerät nicht verfügbar",
    69: "Überlauf des Kommunikationspuffers",
    70: "Zugriff nicht gestattet",
    71: "Diskette nicht bereit",
    72: "Datenträgerfehler",
    73: "Erweiterte Eigenschaft nicht verfügbar",
    74: "Umbenennen zwischen Disketten/Festplatte",
    75: "Pfad-/Datei-Zugriffsfehler",
    76: "Pfad nicht gefunden",
}.items()}


@dataclasses.dataclass(frozen=True)
class Case:
    call: str
    errno: str
    when: int

    def __str__(self) -> str:
        return f"{self.call}:{self.errno}:{self.when}"


def calls_made(program: pathlib.Path) -> dict[str, int]:
    """For each system call of a run, the most calls one process of it (the program
    or an interpreter) makes: strace counts the calls to fail in each process."""
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        (directory / "t.csv").write_bytes(TABLE)
        trace = directory.parent / (directory.name + ".trace")
        try:
            subprocess.run(["strace", "-f", "-qq", "-o", str(trace), str(program), "t.csv"],
                           cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           env=environment(), check=True, timeout=600)
            per_process: dict[tuple[str, str], int] = {}
            for line in trace.read_text(errors="replace").splitlines():
                found = re.match(r"(\d+) +(?:<\.\.\. )?([a-z_0-9]+)[( ]", line)
                if found and "resumed>" not in line:
                    key = (found.group(1), found.group(2))
                    per_process[key] = per_process.get(key, 0) + 1
            counts: dict[str, int] = {}
            for (_, call), count in per_process.items():
                counts[call] = max(counts.get(call, 0), count)
            return counts
        finally:
            trace.unlink(missing_ok=True)


def environment() -> dict:
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    # The leak checker of a sanitizer build cannot work under a tracer, and says so
    # by failing the process it checks.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def processes_in(directory: pathlib.Path) -> list[int]:
    """The processes whose working directory is `directory`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "cwd") == str(directory):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def run_case(program: pathlib.Path, case: Case, messages: dict[int, bytes]) -> str | None:
    """Runs one case; None when everything held, else what went wrong."""
    directory = pathlib.Path(tempfile.mkdtemp(prefix="tw-fault-"))
    try:
        (directory / "t.csv").write_bytes(TABLE)
        inject = f"inject={case.call}:error={case.errno}:when={case.when}"
        completed = subprocess.run(
            ["strace", "-f", "-o", "/dev/null", "-e", f"trace={case.call}", "-e", inject, str(program), "t.csv"],
            cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=environment(), timeout=600, start_new_session=True)
        # A process of the run that is still there is given a moment to go.
        deadline = time.monotonic() + 10
        while processes_in(directory) and time.monotonic() < deadline:
            time.sleep(0.05)
        return judge(directory, completed.returncode, completed.stdout, completed.stderr, case, messages)
    finally:
        for pid in processes_in(directory):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(directory, ignore_errors=True)


def judge(directory: pathlib.Path, status: int, stdout: bytes, stderr: bytes, case: Case,
          messages: dict[int, bytes]) -> str | None:
    problems = []
    if (directory / "t.csv").read_bytes() != TABLE:
        problems.append("the table changed")
    extra = sorted(set(os.listdir(directory)) - {"t.csv", "TABWENDE.OUT", "TABWENDE.TMP"})
    if extra:
        problems.append(f"files left: {extra}")
    if processes_in(directory):
        problems.append("a process of the run is left")
    out = directory / "TABWENDE.OUT"
    result = out.read_bytes() if out.exists() else None
    interrupted_call = case.errno == "EINTR" and case.call not in EINTR_IS_AN_ANSWER
    # The loader (127), the C library's start (a signal) or a sanitizer's runtime,
    # before the program's first statement could answer.
    before_the_program = not stdout and (status == 127 or status < 0 or b"Sanitizer" in stderr)
    # A sanitizer build's runtime makes calls of its own (pipe2 for its checks of
    # memory, sigaltstack); failed, they end it with its own message.
    sanitizer_runtime = b"Sanitizer" in stderr or b"runtime error:" in stderr
    if before_the_program or sanitizer_runtime:
        if before_the_program and result is not None:
            problems.append("a result before the program started")
    elif status == 0:
        if result != FULL:
            problems.append("exit 0 without the full result")
    elif interrupted_call and case.call not in START_UP_CALLS:
        problems.append(f"an interrupted call was not made again (exit {status})")
    elif status == 130:
        if b"*Unterbrochen*" not in stdout.replace(b"\x00", b""):
            problems.append("exit 130 without the break's report")
    elif status in messages and status < 256 and status not in (1, 255):
        if messages[status] not in stdout:
            problems.append(f"exit {status} without its report")
    elif status in (1, 255):
        # A start-up failure; a stop would claim the table held nothing.
        if b"STOP" in stdout:
            problems.append("a stop for a table that holds lines")
        elif case.call not in START_UP_CALLS and b"Insgesamt" in stdout:
            problems.append(f"exit {status} after start-up")
    else:
        problems.append(f"exit {status}, no numbered error")
    if status not in (0, 130) and not before_the_program:
        if case.errno == "ENOSPC" and case.call in WRITES and status != 61:
            problems.append(f"a full disk is error {status}, not 61")
        if case.errno in ("EIO", "EACCES", "EROFS") and status in NOT_FOUND:
            problems.append(f"{case.errno} is error {status}, a name not found")
    if result is not None and result not in STATES and not set(result) <= {0x0D, 0x0A}:
        problems.append("TABWENDE.OUT holds no whole state")
    return "; ".join(problems) or None


def cases(counts: dict[str, int], whens) -> list[Case]:
    """For each call and errno, the calls numbered by `whens(count)`."""
    found = []
    for call, count in sorted(counts.items()):
        if call in NOT_SWEPT:
            continue
        for errno in ERRNOS:
            for when in whens(count):
                found.append(Case(call, errno, when))
    return found
