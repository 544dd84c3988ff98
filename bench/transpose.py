#!/usr/bin/python3
"""Times the transpose pass on two tables and, in the same run, the bare limit of
its design: as many starts of the command interpreter, each copying a file of the
table's size, as the table has lines. Also `datamash transpose` where installed
(Debian: apt-get install -y datamash).

    /usr/bin/python3 bench/transpose.py [--build BUILD] [--runs N] [--dir DIR]

BUILD is the build tree holding tabwende and tabwende-cmd (default: build). DIR is
where the tables are turned (default: a temporary directory under /tmp); the
file system there decides much of the figure."""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COPY_COMMAND = "copy TABWENDE.TMP TABWENDE.OUT >nul"


def table(lines: int, fields: int) -> bytes:
    return b"".join(b";".join(b"z%df%d" % (line, field) for field in range(fields)) + b"\r\n"
                    for line in range(lines))


def turned(data: bytes) -> bytes:
    rows = [line.split(b";") for line in data.split(b"\r\n")[:-1]]
    return b"".join(b";".join(row[k] for row in rows) + b"\r\n" for k in range(len(rows[0])))


def environment() -> dict:
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    return env


def time_tabwende(program: pathlib.Path, directory: pathlib.Path, data: bytes) -> float:
    for name in ("TABWENDE.OUT", "TABWENDE.TMP"):
        (directory / name).unlink(missing_ok=True)
    (directory / "tabelle.csv").write_bytes(data)
    started = time.perf_counter()
    run = subprocess.run([str(program), "tabelle.csv"], cwd=directory, env=environment(),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
    elapsed = time.perf_counter() - started
    if run.returncode != 0 or (directory / "TABWENDE.OUT").read_bytes() != turned(data):
        sys.exit(f"tabwende failed (status {run.returncode}) in {directory}")
    return elapsed


def time_limit(interpreter: pathlib.Path, directory: pathlib.Path, size: int, starts: int) -> float:
    """The interpreter started `starts` times the way the program starts it, each
    time copying a file of `size` bytes over an existing one."""
    (directory / "TABWENDE.TMP").write_bytes(b"x" * size)
    (directory / "TABWENDE.OUT").write_bytes(b"x" * size)
    env = environment()
    arguments = [str(interpreter), "/C", COPY_COMMAND]
    os.chdir(directory)
    started = time.perf_counter()
    for _ in range(starts):
        pid = os.posix_spawn(str(interpreter), arguments, env)
        _, status = os.waitpid(pid, 0)
        if status != 0:
            sys.exit(f"tabwende-cmd failed (status {status}) in {directory}")
    return time.perf_counter() - started


def time_datamash(directory: pathlib.Path, data: bytes) -> float | None:
    datamash = shutil.which("datamash")
    if not datamash:
        return None
    source = directory / "tabelle.csv"
    source.write_bytes(data.replace(b"\r\n", b"\n"))
    with open(source, "rb") as given, open(directory / "datamash.out", "wb") as result:
        started = time.perf_counter()
        subprocess.run([datamash, "-t", ";", "transpose"], stdin=given, stdout=result, check=True)
        return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default=None)
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    program, interpreter = build / "tabwende", build / "tabwende-cmd"
    for needed in (program, interpreter):
        if not os.access(needed, os.X_OK):
            sys.exit(f"{needed} is missing: build first")
    if not shutil.which("datamash"):
        print("datamash is not installed (apt-get install -y datamash): its column stays empty")

    print(f"{'table':>10} {'bytes':>8} {'tabwende s':>11} {'limit s':>8} {'ratio':>6} "
          f"{'ms/line':>8} {'limit ms':>9} {'datamash s':>11}")
    for lines, fields in ((2000, 5), (200, 200)):
        data = table(lines, fields)
        with tempfile.TemporaryDirectory(dir=options.dir) as scratch:
            directory = pathlib.Path(scratch)
            ours, limits, theirs = [], [], []
            # Interleaved, so that a slow phase of the machine hits both alike.
            for _ in range(options.runs):
                ours.append(time_tabwende(program, directory, data))
                limits.append(time_limit(interpreter, directory, len(data), lines))
                found = time_datamash(directory, data)
                if found is not None:
                    theirs.append(found)
            ours_s, limit_s = statistics.median(ours), statistics.median(limits)
            datamash_s = f"{statistics.median(theirs):11.4f}" if theirs else f"{'-':>11}"
            print(f"{lines:>5}x{fields:<4} {len(data):>8} {ours_s:>11.3f} {limit_s:>8.3f} "
                  f"{ours_s / limit_s:>6.2f} {ours_s / lines * 1000:>8.3f} {limit_s / lines * 1000:>9.3f} {datamash_s}")


if __name__ == "__main__":
    main()
