"""A sample of strace's fault injection: one system call of the program or its
interpreter fails, and the table, the result and the run's end stay whole
(syscall_faults.py says what that means). tools/fault-sweep runs every case."""

import concurrent.futures
import os
import shutil

import pytest

import syscall_faults
from conftest import PROGRAM

pytestmark = pytest.mark.skipif(shutil.which("strace") is None, reason="strace is not installed")


def sanitizer_build() -> bool:
    return b"__asan_init" in PROGRAM.read_bytes()


def sampled_cases() -> list[syscall_faults.Case]:
    """Every call with every errno, at its first, middle and last call; a sanitizer
    build, ten times slower, takes EINTR and one other errno in turn, at one of
    those calls in turn."""
    counts = syscall_faults.calls_made(PROGRAM)
    cases = []
    for index, (call, count) in enumerate(sorted(counts.items())):
        if call in syscall_faults.NOT_SWEPT:
            continue
        whens = sorted({1, (count + 1) // 2, count})
        errnos = syscall_faults.ERRNOS
        if sanitizer_build():
            others = [errno for errno in errnos if errno != "EINTR"]
            errnos = ("EINTR", others[index % len(others)])
        for turn, errno in enumerate(errnos):
            chosen = [whens[(index + turn) % len(whens)]] if sanitizer_build() else whens
            cases.extend(syscall_faults.Case(call, errno, when) for when in chosen)
    return cases


def test_no_system_call_answer_loses_the_table_the_result_or_the_runs_end():
    messages = syscall_faults.REPORTS
    cases = sampled_cases()
    assert len(cases) > 40
    jobs = min(4, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        outcomes = list(pool.map(lambda case: (case, syscall_faults.run_case(PROGRAM, case, messages)), cases))
    bad = [f"{case}: {problem}" for case, problem in outcomes if problem]
    assert not bad, "\n".join(bad)
