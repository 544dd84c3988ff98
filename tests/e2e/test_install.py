"""The installed program, from `cmake --install` and from the Debian package, turns a
table from any directory with no COMSPEC set."""

import os
import shutil
import subprocess

import pytest

from conftest import BUILD

TABLE = b"a;b;c\r\nd;e\r\nf\r\n"
TURNED = b"a;d;f\r\nb;e;\r\nc;;\r\n"


def turn_with(program, directory):
    (directory / "t.csv").write_bytes(TABLE)
    environment = {key: value for key, value in os.environ.items() if key != "COMSPEC"}
    completed = subprocess.run([str(program), "t.csv"], cwd=directory, env=environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert completed.returncode == 0, completed.stdout[-300:]
    assert (directory / "TABWENDE.OUT").read_bytes() == TURNED


def test_cmake_install_into_a_scratch_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    assert (prefix / "share/man/man1/tabwende.1").is_file()
    work = tmp_path / "work"
    work.mkdir()
    turn_with(prefix / "bin/tabwende", work)


@pytest.mark.skipif(shutil.which("dpkg-deb") is None, reason="needs dpkg-deb")
def test_debian_package(tmp_path):
    subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(tmp_path / "out")],
                   check=True, capture_output=True)
    packages = list((tmp_path / "out").glob("*.deb"))
    assert len(packages) == 1
    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", str(packages[0]), str(root)], check=True)
    work = tmp_path / "work"
    work.mkdir()
    turn_with(root / "usr/bin/tabwende", work)
