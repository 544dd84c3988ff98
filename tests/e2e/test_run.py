"""Start-up and the ends of a run, as a user sees them with standard output redirected."""

import re

from conftest import BANNER_FIRST, cp437

STOP_LINE = re.compile(rb"STOP in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse [0-9A-F]{4}:[0-9A-F]{4}\r\n$")


def test_no87_value_is_shown_before_the_banner(run_tabwende):
    run = run_tabwende(env={"NO87": "  Kein Koprozessor"})
    assert run.stdout.startswith(b"Kein Koprozessor\r\n" + cp437(BANNER_FIRST))


def test_blank_no87_shows_nothing(run_tabwende):
    run = run_tabwende(env={"NO87": "   "})
    assert run.stdout.startswith(cp437(BANNER_FIRST))


def test_stop_report_ends_the_output_and_the_run(run_tabwende):
    run = run_tabwende()
    assert STOP_LINE.search(run.stdout)
    assert run.status == 1


def test_call_site_is_the_same_in_every_run(run_tabwende):
    first = run_tabwende().stdout
    second = run_tabwende().stdout
    assert first == second
