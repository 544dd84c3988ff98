"""What the wine suites share: wine's own failure to start a program, told apart from
the program's answer."""

import re
import subprocess

# The first start in a fresh prefix sets the prefix up: a long wait on a slow machine.
WINE_START_TIMEOUT = 900
# Under load wine sometimes cannot start a program (it cannot map its shared
# memory): not the program's answer, and worth another try.
WINE_START_FAILURE = re.compile(rb"failed to map the shared user data|^wine: ", re.MULTILINE)
WINE_START_TRIES = 5


def wine_failed_to_start(completed):
    return completed.returncode != 0 and WINE_START_FAILURE.search(completed.stderr) is not None


def start_wine(program, env):
    """Starts wine's cmd.exe once, which sets a new prefix up, and asserts that it ran."""
    for _ in range(WINE_START_TRIES):
        started = subprocess.run([program, "cmd.exe", "/c", "exit 7"], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=WINE_START_TIMEOUT)
        if not wine_failed_to_start(started):
            break
    assert started.returncode == 7, f"wine could not start cmd.exe: {started.stderr[-2000:]!r}"
