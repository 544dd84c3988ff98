"""The bundled command interpreter, run as the program runs it and as a user would."""

import os
import signal
import stat
import subprocess
import threading
import time

import pytest

from conftest import INTERPRETER, cp437, dos_directory

COPIED = b"        1 Datei(en) kopiert\r\n"
NOT_COPIED = b"        0 Datei(en) kopiert\r\n"


def interpreter(*words, cwd, stdin=subprocess.DEVNULL, env=None, timeout=30):
    environment = dict(os.environ)
    if env:
        environment.update(env)
    return subprocess.run([str(INTERPRETER), *words], cwd=cwd, env=environment, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def leftovers(directory):
    return sorted(name for name in os.listdir(directory) if name.startswith("."))


ALL_BYTES = bytes(range(256)) * 40 + b"\x1a\r\n\x00"


def test_copy_is_binary_and_says_so(workdir):
    (workdir / "TABWENDE.TMP").write_bytes(ALL_BYTES)
    run = interpreter("/C", "copy TABWENDE.TMP TABWENDE.OUT", cwd=workdir)
    assert (run.returncode, run.stdout) == (0, COPIED)
    assert (workdir / "TABWENDE.OUT").read_bytes() == ALL_BYTES


def test_the_programs_command_replaces_the_result_silently(workdir):
    (workdir / "TABWENDE.TMP").write_bytes(b"a;d\r\nb;e\r\n")
    (workdir / "TABWENDE.OUT").write_bytes(b"a much longer old result\r\n" * 100)
    os.chmod(workdir / "TABWENDE.OUT", 0o640)
    run = interpreter("/C", "copy TABWENDE.TMP TABWENDE.OUT >nul", cwd=workdir)
    assert (run.returncode, run.stdout) == (0, b"")
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;d\r\nb;e\r\n"
    assert stat.S_IMODE(os.stat(workdir / "TABWENDE.OUT").st_mode) == 0o640
    assert sorted(os.listdir(workdir)) == ["TABWENDE.OUT", "TABWENDE.TMP"]


def test_names_are_dos_names(workdir):
    (workdir / "daten.csv").write_bytes(b"x")
    (workdir / "TABWENDE.OUT").write_bytes(b"old")
    (workdir / "sub").mkdir()
    assert interpreter("/C", "copy DATEN.CSV tabwende.out", cwd=workdir).returncode == 0
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"x"
    assert not (workdir / "tabwende.out").exists()
    assert interpreter("/C", "COPY daten.csv SUB", cwd=workdir).returncode == 0
    assert (workdir / "sub" / "daten.csv").read_bytes() == b"x"
    # On a command line "/" starts a switch, so paths are written the DOS way.
    assert interpreter("/C", "copy .\\SUB\\..\\daten.csv NEU.CSV", cwd=workdir).returncode == 0
    assert (workdir / "NEU.CSV").read_bytes() == b"x"
    assert interpreter("/C", "copy sub\\daten.csv C.CSV", cwd=workdir).returncode == 0
    assert (workdir / "C.CSV").read_bytes() == b"x"


def test_names_follow_the_programs_rules(workdir):
    (workdir / "A.CSV").write_bytes(b"a")
    # Eight and three: a ninth character begins the extension.
    assert interpreter("/C", "copy A.CSV langernamen", cwd=workdir).returncode == 0
    assert (workdir / "LANGERNA.MEN").read_bytes() == b"a"
    assert interpreter("/C", "copy langernamen B.CSV", cwd=workdir).returncode == 0
    assert (workdir / "B.CSV").read_bytes() == b"a"
    run = interpreter("/C", "copy A*.CSV C.CSV", cwd=workdir)
    assert (run.returncode, run.stdout) == (1, b"Datei nicht gefunden - A*.CSV\r\n" + NOT_COPIED)


def test_a_name_beyond_ascii_goes_through_the_code_page(workdir):
    (workdir / "MÜLL.CSV").write_bytes(b"x")
    run = interpreter("/C", "copy MÜLL.CSV GRÜN.CSV", cwd=workdir, env={"LC_ALL": "C.UTF-8"})
    assert run.returncode == 0
    assert (workdir / "GRÜN.CSV").read_bytes() == b"x"


@pytest.mark.parametrize("command, prepare, message", [
    ("copy FEHLT.CSV B.CSV", None, b"Datei nicht gefunden - FEHLT.CSV\r\n" + NOT_COPIED),
    ("copy A.CSV NIRGENDS\\B.CSV", None, b"Pfad nicht gefunden\r\n" + NOT_COPIED),
    ("copy A.CSV B.CSV", "read-only", b"Zugriff verweigert\r\n" + NOT_COPIED),
    ("copy A.CSV a.csv", None, b"Datei kann nicht auf sich selbst kopiert werden\r\n" + NOT_COPIED),
    ("copy A.CSV", None, b"Datei kann nicht auf sich selbst kopiert werden\r\n" + NOT_COPIED),
    ("copy", None, b"Erforderlicher Parameter fehlt\r\n"),
    ("copy A.CSV B.CSV C.CSV", None, b"Zu viele Parameter - C.CSV\r\n"),
    ("copy /A A.CSV B.CSV", None, cp437("Ungültiger Schalter - /A\r\n")),
    ("kopiere A.CSV B.CSV", None, cp437("Unzulässiger Befehl oder Dateiname\r\n")),
    ("copy A.CSV B.CSV >", None, b"Syntaxfehler\r\n"),
    ("copy A.CSV B.CSV >NIRGENDS\\LOG", None, b"Fehler beim Anlegen der Datei\r\n"),
    ("copy A.CSV C.CSV >B.CSV", "read-only", b"Fehler beim Anlegen der Datei\r\n"),
])
def test_a_command_that_does_not_do_its_work_says_why_and_ends_with_1(workdir, command, prepare, message):
    (workdir / "A.CSV").write_bytes(b"new")
    (workdir / "B.CSV").write_bytes(b"old")
    if prepare == "read-only":
        os.chmod(workdir / "B.CSV", 0o444)
    run = interpreter("/C", command, cwd=workdir)
    assert (run.returncode, run.stdout) == (1, message)
    assert (workdir / "A.CSV").read_bytes() == b"new"
    assert (workdir / "B.CSV").read_bytes() == b"old"
    assert leftovers(workdir) == []


def test_redirection(workdir):
    (workdir / "A.CSV").write_bytes(b"a")
    assert interpreter("/C", "copy A.CSV B.CSV >LOG.TXT", cwd=workdir).stdout == b""
    assert interpreter("/C", "copy A.CSV C.CSV>>log.txt", cwd=workdir).stdout == b""
    assert (workdir / "LOG.TXT").read_bytes() == COPIED * 2
    assert interpreter("/C", "copy A.CSV B.CSV > log.txt", cwd=workdir).returncode == 0
    assert (workdir / "LOG.TXT").read_bytes() == COPIED
    assert interpreter("/C", "copy A.CSV D.CSV >NUL.TXT", cwd=workdir).stdout == b""
    assert interpreter("/C", "copy FEHLT B.CSV >nul", cwd=workdir).returncode == 1
    assert sorted(os.listdir(workdir)) == ["A.CSV", "B.CSV", "C.CSV", "D.CSV", "LOG.TXT"]


def test_copy_to_and_from_devices(workdir):
    (workdir / "A.CSV").write_bytes(b"abc")
    run = interpreter("/C", "copy A.CSV NUL", cwd=workdir)
    assert (run.returncode, run.stdout) == (0, COPIED)
    run = interpreter("/C", "copy NUL LEER.CSV", cwd=workdir)
    assert (run.returncode, (workdir / "LEER.CSV").read_bytes()) == (0, b"")


@pytest.mark.parametrize("words, status", [
    (["/C", "exit"], 0),
    (["/C", ""], 0),
    (["/C"], 0),
    (["/c", "copy", "A.CSV", "B.CSV", ">nul"], 0),
    (["/Ccopy", "FEHLT.CSV", "B.CSV"], 1),
])
def test_the_status_says_whether_the_command_did_its_work(workdir, words, status):
    (workdir / "A.CSV").write_bytes(b"a")
    assert interpreter(*words, cwd=workdir).returncode == status


def test_interactive_mode_reads_lines_until_exit(workdir):
    (workdir / "A.CSV").write_bytes(b"a")
    prompt = cp437(dos_directory(workdir) + ">")
    lines = b"copy A.CSV B.CSV\r\n\r\nkopiere\nexit\ncopy A.CSV C.CSV\n"
    run = interpreter(cwd=workdir, stdin=open_bytes(workdir, lines))
    assert run.returncode == 0
    assert run.stdout == (prompt + b"copy A.CSV B.CSV\r\n" + COPIED + b"\r\n"
                          + prompt + b"\r\n"
                          + prompt + b"kopiere\r\n" + cp437("Unzulässiger Befehl oder Dateiname\r\n") + b"\r\n"
                          + prompt + b"exit\r\n")
    assert (workdir / "B.CSV").exists() and not (workdir / "C.CSV").exists()


def test_interactive_mode_ends_at_the_end_of_its_input(workdir):
    run = interpreter(cwd=workdir, stdin=open_bytes(workdir, b"copy FEHLT X\n"))
    assert run.returncode == 0
    assert run.stdout.endswith(b"\r\n\r\n" + cp437(dos_directory(workdir) + ">") + b"\r\n")


def open_bytes(workdir, data):
    path = workdir.parent / (workdir.name + ".stdin")
    path.write_bytes(data)
    return open(path, "rb")


def start_copy_from_fifo(workdir):
    """A copy whose source is a pipe, so that the test holds it half done."""
    (workdir / "B.CSV").write_bytes(b"old content\r\n")
    os.mkfifo(workdir / "quelle")
    child = subprocess.Popen([str(INTERPRETER), "/C", "copy quelle B.CSV"], cwd=workdir,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    writer = open(workdir / "quelle", "wb")
    writer.write(b"half of the new content" * 1000)
    writer.flush()
    deadline = time.monotonic() + 10
    while not leftovers(workdir):
        assert time.monotonic() < deadline, "no new file beside the destination"
        time.sleep(0.01)
    return child, writer


def test_the_interrupt_key_mid_copy_leaves_the_destination_whole(workdir):
    child, writer = start_copy_from_fifo(workdir)
    child.send_signal(signal.SIGINT)
    stdout, _ = child.communicate(timeout=10)
    writer.close()
    assert child.returncode == 1
    assert stdout == b"^C\r\n" + NOT_COPIED
    assert (workdir / "B.CSV").read_bytes() == b"old content\r\n"
    assert leftovers(workdir) == []


def test_a_crash_mid_copy_leaves_the_destination_whole(workdir):
    child, writer = start_copy_from_fifo(workdir)
    child.kill()
    child.wait(timeout=10)
    writer.close()
    assert (workdir / "B.CSV").read_bytes() == b"old content\r\n"


def test_a_copy_finished_after_the_source_ends(workdir):
    child, writer = start_copy_from_fifo(workdir)
    writer.write(b"!")
    writer.close()
    stdout, _ = child.communicate(timeout=10)
    assert (child.returncode, stdout) == (0, COPIED)
    assert (workdir / "B.CSV").read_bytes() == b"half of the new content" * 1000 + b"!"
    assert leftovers(workdir) == []


def test_on_a_terminal_the_interpreter_speaks_the_hosts_character_set(workdir):
    pexpect = pytest.importorskip("pexpect")
    environment = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm")
    session = pexpect.spawn(str(INTERPRETER), cwd=str(workdir), env=environment, timeout=10)
    session.expect_exact(">")
    session.send("kopiere\r")
    session.expect_exact("Unzulässiger Befehl oder Dateiname".encode())
    session.expect_exact(">")
    # The interrupt key at the prompt drops the line typed so far.
    session.send("copy FEHLT X")
    session.sendintr()
    session.expect_exact(">")
    session.send("exit\r")
    session.expect(pexpect.EOF)
    session.close()
    assert session.exitstatus == 0
    assert os.listdir(workdir) == []
