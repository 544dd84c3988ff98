"""The bundled command interpreter, run as the program runs it and as a user would."""

import fcntl
import os
import pathlib
import random
import shutil
import signal
import stat
import subprocess
import tempfile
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


# The new file is made with the process's mask: 0o644 it has already, 0o640 it is given.
@pytest.mark.parametrize("mode", [0o640, 0o644])
def test_the_programs_command_replaces_the_result_silently(workdir, mode):
    (workdir / "TABWENDE.TMP").write_bytes(b"a;d\r\nb;e\r\n")
    (workdir / "TABWENDE.OUT").write_bytes(b"a much longer old result\r\n" * 100)
    os.chmod(workdir / "TABWENDE.OUT", mode)
    run = interpreter("/C", "copy TABWENDE.TMP TABWENDE.OUT >nul", cwd=workdir)
    assert (run.returncode, run.stdout) == (0, b"")
    assert (workdir / "TABWENDE.OUT").read_bytes() == b"a;d\r\nb;e\r\n"
    assert stat.S_IMODE(os.stat(workdir / "TABWENDE.OUT").st_mode) == mode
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


def test_a_long_host_name_is_read_by_its_dos_form_but_never_written_for_it(workdir):
    # Their DOS forms are QUELLE.CSV, TABWENDE.OUT and TABWENDE.TMP.
    for name, content in [("Quelle.csvdatei", b"long"), ("TabWende.outfile", b"keep"), ("tabwende.tmpfile", b"keep")]:
        (workdir / name).write_bytes(content)
    assert interpreter("/C", "copy QUELLE.CSV TABWENDE.OUT >TABWENDE.TMP", cwd=workdir).returncode == 0
    assert [(workdir / name).read_bytes() for name in ("TABWENDE.OUT", "TABWENDE.TMP", "TabWende.outfile",
                                                       "tabwende.tmpfile")] == [b"long", COPIED, b"keep", b"keep"]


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


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP])
def test_sigterm_or_sighup_at_the_prompt_ends_the_interpreter_by_it(workdir, signal_number):
    child = subprocess.Popen([str(INTERPRETER)], cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    assert child.stdout.read(3) == b"C:\\"
    child.send_signal(signal_number)
    assert child.wait(timeout=60) == -signal_number
    child.stdin.close()
    child.stdout.close()


def copy_under_way(child, workdir):
    """Whether the copy holds a file of the destination's folder other than its
    source: the new content's file, named or not."""
    try:
        targets = [os.readlink(f"/proc/{child.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{child.pid}/fd")]
    except FileNotFoundError:
        return False
    return any(target.startswith(str(workdir) + "/") and not target.endswith("/quelle") for target in targets)


def start_copy_from_fifo(workdir, destination="B.CSV", preexec_fn=None):
    """A copy whose source is a pipe, so that the test holds it half done."""
    (workdir / destination).write_bytes(b"old content\r\n")
    os.mkfifo(workdir / "quelle")
    child = subprocess.Popen([str(INTERPRETER), "/C", f"copy quelle {destination}"], cwd=workdir,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    writer = open(workdir / "quelle", "wb")
    writer.write(b"half of the new content" * 1000)
    writer.flush()
    deadline = time.monotonic() + 60
    while not copy_under_way(child, workdir):
        assert time.monotonic() < deadline, "the copy made no file for the new content"
        time.sleep(0.01)
    return child, writer


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_mid_copy_leaves_the_destination_whole_and_ends_the_interpreter_by_it(workdir, signal_number):
    child, writer = start_copy_from_fifo(workdir)
    child.send_signal(signal_number)
    stdout, _ = child.communicate(timeout=60)
    writer.close()
    assert child.returncode == -signal_number
    assert stdout == b"^C\r\n" + NOT_COPIED
    assert (workdir / "B.CSV").read_bytes() == b"old content\r\n"
    assert sorted(os.listdir(workdir)) == ["B.CSV", "quelle"]


def test_a_hang_up_the_caller_had_ignored_stays_ignored(workdir):
    child, writer = start_copy_from_fifo(workdir, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    child.send_signal(signal.SIGHUP)
    writer.write(b"!")
    writer.close()
    stdout, _ = child.communicate(timeout=60)
    assert (child.returncode, stdout) == (0, COPIED)
    assert (workdir / "B.CSV").read_bytes() == b"half of the new content" * 1000 + b"!"


def test_a_crash_mid_copy_leaves_the_destination_whole(workdir):
    child, writer = start_copy_from_fifo(workdir)
    child.kill()
    child.wait(timeout=60)
    writer.close()
    assert (workdir / "B.CSV").read_bytes() == b"old content\r\n"


def test_a_copy_finished_after_the_source_ends(workdir):
    child, writer = start_copy_from_fifo(workdir)
    writer.write(b"!")
    writer.close()
    stdout, _ = child.communicate(timeout=60)
    assert (child.returncode, stdout) == (0, COPIED)
    assert (workdir / "B.CSV").read_bytes() == b"half of the new content" * 1000 + b"!"
    assert sorted(os.listdir(workdir)) == ["B.CSV", "quelle"]


def test_after_kills_at_any_moment_the_next_copy_leaves_only_the_files(workdir):
    chance = random.Random(11)
    (workdir / "TABWENDE.TMP").write_bytes(b"a;b\r\n")
    for trial in range(12):
        child, writer = start_copy_from_fifo(workdir, "TABWENDE.OUT")
        # From the copy's start on to its end, as the source ends at a random moment.
        time.sleep(chance.uniform(0, 0.02))
        if trial % 2:
            writer.write(b"!")
            writer.close()
        time.sleep(chance.uniform(0, 0.01))
        child.kill()
        child.wait(timeout=60)
        if not writer.closed:
            writer.close()
        (workdir / "quelle").unlink()
        # Whole, old or new; or absent, when the kill came between the old content's
        # removal and the new one's naming.
        destination = workdir / "TABWENDE.OUT"
        assert not destination.exists() or destination.read_bytes() in (b"old content\r\n",
                                                                         b"half of the new content" * 1000 + b"!")
        assert interpreter("/C", "copy TABWENDE.TMP TABWENDE.OUT >nul", cwd=workdir).returncode == 0
        assert sorted(os.listdir(workdir)) == ["TABWENDE.OUT", "TABWENDE.TMP"]


def test_a_copy_into_a_folder_with_unnamed_files_neither_makes_nor_lists_temporary_names(workdir):
    # Where the file system has unnamed files (tmpfs, ext4, xfs, btrfs) nothing a
    # copy makes ever has a name but the destination, so files of that form are not
    # its own: they are left alone, and the folder is not listed for them.
    (workdir / "A.CSV").write_bytes(b"new")
    (workdir / "B.CSV").write_bytes(b"old")
    (workdir / ".B.CSV.K3X9Q2ZT~").write_bytes(b"half")
    (workdir / ".B.CSV.4711-0~").write_bytes(b"half")
    (workdir / ".B.CSV.HELD0000~").write_bytes(b"half")
    (workdir / ".C.CSV.K3X9Q2ZT~").write_bytes(b"another destination's")
    with open(workdir / ".B.CSV.HELD0000~", "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        assert interpreter("/C", "copy A.CSV B.CSV", cwd=workdir).stdout == COPIED
    assert (workdir / "B.CSV").read_bytes() == b"new"
    assert sorted(os.listdir(workdir)) == [".B.CSV.4711-0~", ".B.CSV.HELD0000~", ".B.CSV.K3X9Q2ZT~",
                                           ".C.CSV.K3X9Q2ZT~", "A.CSV", "B.CSV"]


@pytest.mark.parametrize("old_size", [0, 40 * 1024])
def test_a_full_disk_ends_the_copy_with_61_and_changes_nothing(tmp_path, small_disk, old_size):
    (tmp_path / "GROSS.CSV").write_bytes(b"x" * (48 * 1024))
    (small_disk / "TABWENDE.OUT").write_bytes(b"o" * old_size)
    run = interpreter("/C", "copy ..\\GROSS.CSV TABWENDE.OUT", cwd=small_disk)
    if old_size == 0:
        # Room for the new content alone: the copy does its work.
        assert (run.returncode, run.stdout) == (0, COPIED)
        return
    assert (run.returncode, run.stdout) == (61, cp437("Nicht genügend Speicherplatz auf dem Datenträger\r\n")
                                            + NOT_COPIED)
    assert (small_disk / "TABWENDE.OUT").read_bytes() == b"o" * old_size
    assert os.listdir(small_disk) == ["TABWENDE.OUT"]


def test_a_file_size_limit_is_a_full_disk(workdir):
    (workdir / "GROSS.CSV").write_bytes(b"x" * 8192)
    (workdir / "B.CSV").write_bytes(b"old")
    run = subprocess.run(["sh", "-c", 'ulimit -f 4 && exec "$0" /C copy GROSS.CSV B.CSV', str(INTERPRETER)],
                         cwd=workdir, stdout=subprocess.PIPE, timeout=60)
    assert run.returncode == 61
    assert (workdir / "B.CSV").read_bytes() == b"old"
    assert sorted(os.listdir(workdir)) == ["B.CSV", "GROSS.CSV"]


@pytest.fixture
def shared_folder(workdir):
    """A world-writable sticky folder, as /tmp is, owned by root."""
    if os.geteuid() != 0:
        pytest.skip("links of another user need root to make")
    folder = workdir / "shared"
    folder.mkdir()
    os.chmod(folder, 0o1777)
    return folder


OTHER_USER = 65534


@pytest.mark.parametrize("command, message", [
    ("copy A.CSV TABWENDE.OUT", b"Zugriff verweigert\r\n" + NOT_COPIED),
    ("copy A.CSV TABWENDE.OUT >TABWENDE.TMP", b"Fehler beim Anlegen der Datei\r\n"),
])
# The folder's owner is no more trusted than any other user.
@pytest.mark.parametrize("folder_owner", [0, OTHER_USER], ids=["root's folder", "the link owner's folder"])
def test_a_link_another_user_planted_in_a_shared_folder_is_not_written_through(workdir, shared_folder, command,
                                                                               message, folder_owner):
    os.chown(shared_folder, folder_owner, folder_owner)
    victim = workdir / "victim"
    victim.write_bytes(b"root's")
    (shared_folder / "A.CSV").write_bytes(b"new")
    for name in ("TABWENDE.OUT", "TABWENDE.TMP"):
        os.symlink(victim, shared_folder / name)
        os.lchown(shared_folder / name, OTHER_USER, OTHER_USER)
    run = interpreter("/C", command, cwd=shared_folder)
    assert (run.returncode, run.stdout) == (1, message)
    assert victim.read_bytes() == b"root's"
    assert sorted(os.listdir(shared_folder)) == ["A.CSV", "TABWENDE.OUT", "TABWENDE.TMP"]


def test_another_user_copies_in_a_shared_folder_and_meets_a_third_users_link():
    """The interpreter run as an ordinary user, as it mostly is, where /tmp is."""
    if os.geteuid() != 0:
        pytest.skip("links of another user need root to make")
    # The build tree may lie where the other user cannot enter (a home directory of
    # mode 0700): the user runs a copy of the interpreter beside the shared folder.
    base = pathlib.Path(tempfile.mkdtemp(prefix="tw-shared-", dir="/tmp"))
    try:
        os.chmod(base, 0o755)
        program = base / INTERPRETER.name
        shutil.copyfile(INTERPRETER, program)
        os.chmod(program, 0o755)
        folder = base / "shared"
        folder.mkdir()
        os.chmod(folder, 0o1777)
        as_other_user = ["setpriv", f"--reuid={OTHER_USER}", f"--regid={OTHER_USER}", "--clear-groups"]
        reach = subprocess.run([*as_other_user, "sh", "-c", 'test -x "$0" && test -w "$1"', str(program),
                                str(folder)], timeout=60)
        if reach.returncode != 0:
            pytest.fail(f"user {OTHER_USER} cannot run {program} or write to {folder}: "
                        f"a folder above {base} is closed to other users")
        victim = folder / "victim"
        victim.write_bytes(b"theirs")
        os.chmod(victim, 0o666)
        os.symlink(victim, folder / "FREMD.CSV")
        os.lchown(folder / "FREMD.CSV", OTHER_USER - 1, OTHER_USER - 1)
        script = ("printf new > A.CSV && printf old > B.CSV && ln -s B.CSV EIGEN.CSV && "
                  '"$0" /C copy A.CSV B.CSV && "$0" /C copy A.CSV NEU.CSV && "$0" /C copy A.CSV EIGEN.CSV && '
                  '"$0" /C copy A.CSV FREMD.CSV')
        run = subprocess.run([*as_other_user, "sh", "-c", script, str(program)], cwd=folder,
                             stdout=subprocess.PIPE, timeout=60)
        assert (run.returncode, run.stdout) == (1, COPIED * 3 + b"Zugriff verweigert\r\n" + NOT_COPIED)
        assert [(folder / name).read_bytes() for name in ("B.CSV", "NEU.CSV", "victim")] == [b"new", b"new", b"theirs"]
        assert sorted(os.listdir(folder)) == ["A.CSV", "B.CSV", "EIGEN.CSV", "FREMD.CSV", "NEU.CSV", "victim"]
    finally:
        shutil.rmtree(base)


def test_a_users_own_link_is_written_through(workdir, shared_folder):
    (workdir / "ziel").write_bytes(b"old")
    (workdir / "A.CSV").write_bytes(b"new")
    os.symlink(workdir / "ziel", workdir / "B.CSV")
    os.symlink(workdir / "ziel", shared_folder / "B.CSV")
    assert interpreter("/C", "copy A.CSV B.CSV", cwd=workdir).stdout == COPIED
    assert (workdir / "ziel").read_bytes() == b"new"
    # In the shared folder, too, a link of one's own leads where it points.
    (workdir / "A.CSV").write_bytes(b"newer")
    assert interpreter("/C", "copy ..\\A.CSV B.CSV", cwd=shared_folder).stdout == COPIED
    assert (workdir / "ziel").read_bytes() == b"newer"
    assert os.path.islink(workdir / "B.CSV") and os.path.islink(shared_folder / "B.CSV")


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
