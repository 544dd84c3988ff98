#!/usr/bin/python3
"""Times a run of the transpose pass on a local terminal against the same run into a
pipe, and on a terminal that answers cursor questions late (a session far away).

    /usr/bin/python3 bench/terminal.py [--build BUILD] [--lines N] [--runs N] [--late MS]

The terminal is a pseudo-terminal of 80 x 25 whose reader takes everything the
program draws and answers each cursor question, at once or --late milliseconds
later. Prints the median of --runs runs for each, the pty-to-pipe ratio, and what
the late terminal adds."""

import argparse
import fcntl
import os
import pathlib
import pty
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

CURSOR_QUESTION = b"\x1b[6n"


def table(lines: int) -> bytes:
    return b"".join(b"z%d;f%d;g\r\n" % (line, line) for line in range(lines))


def environment() -> dict:
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env.update({"TERM": "xterm", "LC_ALL": "C.UTF-8"})
    return env


def clean(directory: pathlib.Path):
    for name in ("TABWENDE.OUT", "TABWENDE.TMP"):
        (directory / name).unlink(missing_ok=True)


def time_pipe(program: pathlib.Path, directory: pathlib.Path) -> float:
    clean(directory)
    started = time.perf_counter()
    run = subprocess.run([str(program), "tabelle.csv"], cwd=directory, env=environment(),
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, start_new_session=True)
    elapsed = time.perf_counter() - started
    if run.returncode != 0:
        sys.exit(f"tabwende failed into a pipe (status {run.returncode})")
    return elapsed


def time_terminal(program: pathlib.Path, directory: pathlib.Path, late_seconds: float) -> tuple[float, int]:
    """The run's time on a terminal, and how many cursor questions it asked."""
    clean(directory)
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    questions = 0
    done = threading.Event()

    def read_screen():
        nonlocal questions
        seen = b""
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            seen = seen[-8:] + data
            count = seen.count(CURSOR_QUESTION)
            if count:
                seen = seen.rsplit(CURSOR_QUESTION, 1)[1]
            for _ in range(count):
                questions += 1
                answer = lambda: os.write(master, b"\x1b[25;1R")
                if late_seconds > 0:
                    threading.Timer(late_seconds, answer).start()
                else:
                    answer()
        done.set()

    reader = threading.Thread(target=read_screen, daemon=True)
    reader.start()
    started = time.perf_counter()
    run = subprocess.run([str(program), "tabelle.csv"], cwd=directory, env=environment(), stdin=slave,
                         stdout=slave, stderr=slave, preexec_fn=own_terminal)
    elapsed = time.perf_counter() - started
    os.close(slave)
    done.wait(5)
    os.close(master)
    if run.returncode != 0:
        sys.exit(f"tabwende failed on a terminal (status {run.returncode})")
    return elapsed, questions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--lines", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--late", type=float, default=30)
    options = parser.parse_args()
    program = pathlib.Path(options.build).resolve() / "tabwende"
    with tempfile.TemporaryDirectory(prefix="tabwende-terminal-") as name:
        directory = pathlib.Path(name)
        (directory / "tabelle.csv").write_bytes(table(options.lines))
        pipe = statistics.median(time_pipe(program, directory) for _ in range(options.runs))
        local = [time_terminal(program, directory, 0) for _ in range(options.runs)]
        late = [time_terminal(program, directory, options.late / 1000) for _ in range(options.runs)]
    local_time = statistics.median(t for t, _ in local)
    late_time = statistics.median(t for t, _ in late)
    print(f"{options.lines} lines into a pipe:         {pipe:8.3f} s")
    print(f"{options.lines} lines on a terminal:       {local_time:8.3f} s  "
          f"({local[0][1]} cursor questions)  ratio {local_time / pipe:.2f}")
    print(f"same, answers {options.late:.0f} ms late:      {late_time:8.3f} s  "
          f"(+{late_time - local_time:.3f} s)")


if __name__ == "__main__":
    main()
