"""The installed program, from `cmake --install` and from the Debian package, turns a
table from any directory with no COMSPEC set."""

import contextlib
import fcntl
import gzip
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from conftest import BUILD

TABLE = b"a;b;c\r\nd;e\r\nf\r\n"
TURNED = b"a;d;f\r\nb;e;\r\nc;;\r\n"
PACKAGE = "tabwende"
GERMAN_MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                 "Oktober", "November", "Dezember"]


def turn_with(program, directory):
    (directory / "t.csv").write_bytes(TABLE)
    environment = {key: value for key, value in os.environ.items() if key != "COMSPEC"}
    completed = subprocess.run([str(program), "t.csv"], cwd=directory, env=environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    assert completed.returncode == 0, completed.stdout[-300:]
    assert (directory / "TABWENDE.OUT").read_bytes() == TURNED
    return completed.stdout


def cache_value(name):
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return ""


def test_cmake_install_into_a_scratch_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    manual = gzip.decompress((prefix / "share/man/man1/tabwende.1.gz").read_bytes()).decode()
    # The manual page carries the version the build was configured with.
    assert manual.startswith(".TH TABWENDE 1 ") and f'"TabWende {cache_value("CMAKE_PROJECT_VERSION")}"' in manual
    work = tmp_path / "work"
    work.mkdir()
    output = turn_with(prefix / "bin/tabwende", work).decode("cp437")
    # The manual page's footer and the banner give the release the same day.
    day, month, year = re.search(r"^Version \S+ vom (\d+)\. (\w+) (\d{4})\r$", output, re.MULTILINE).groups()
    assert manual.split()[3] == f"{year}-{GERMAN_MONTHS.index(month) + 1:02}-{int(day):02}"


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    if shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None:
        pytest.skip("needs dpkg-dev")
    # The Debian source package's build leaves the package's files to debhelper.
    if cache_value("TABWENDE_PACKAGE_FILES") == "OFF":
        pytest.skip("the build tree makes no package of its own")
    out = tmp_path_factory.mktemp("package")
    subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(out)],
                   check=True, capture_output=True)
    packages = list(out.glob("*.deb"))
    assert len(packages) == 1
    return packages[0]


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_the_package_declares_what_debian_expects(package):
    assert field(package, "Package") == PACKAGE
    assert field(package, "Version") == cache_value("CMAKE_PROJECT_VERSION")
    assert field(package, "Section") == "utils"
    assert "libc6" in field(package, "Depends")
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], check=True, capture_output=True, text=True).stdout
    for path in ("./usr/bin/tabwende", "./usr/libexec/tabwende/tabwende-cmd", "./usr/share/man/man1/tabwende.1.gz",
                 "./usr/share/doc/tabwende/copyright", "./usr/share/doc/tabwende/changelog.gz"):
        assert path in listing.split(), listing


# The sanitizer runtime and a debug build are not what a distribution ships, so
# only the plain builds are held to lintian's word.
@pytest.mark.skipif(shutil.which("lintian") is None, reason="needs lintian")
def test_lintian_finds_neither_errors_nor_warnings(package):
    if cache_value("TABWENDE_SANITIZE") == "ON" or cache_value("CMAKE_BUILD_TYPE") == "Debug":
        pytest.skip("lintian judges the release build's package")
    completed = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", str(package)],
                               capture_output=True, text=True, timeout=600)
    tags = [line for line in completed.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert completed.returncode == 0 and tags == [], completed.stdout + completed.stderr


@contextlib.contextmanager
def installed(package, tmp_path):
    """The package installed into the system where this runs as root and no copy of
    it is installed already, else unpacked into a scratch root. Yields the root."""
    system_install = os.geteuid() == 0 and shutil.which("apt-get") is not None
    if system_install:
        state = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
        system_install = "installed" not in state.stdout.split()
    if not system_install:
        root = tmp_path / "root"
        subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
        yield root
        return
    apt = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]
    # Two runs of this suite on one machine take turns with the system's package.
    with open("/tmp/tabwende-package-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run([*apt, "install", str(package)], check=True, capture_output=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        try:
            yield pathlib.Path("/")
        finally:
            subprocess.run([*apt, "purge", PACKAGE], check=True, capture_output=True)
        assert not os.path.exists("/usr/bin/tabwende")


def test_the_package_installs_runs_and_is_removed(package, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    with installed(package, tmp_path) as root:
        assert (root / "usr/share/man/man1/tabwende.1.gz").is_file()
        turn_with(root / "usr/bin/tabwende", work)
