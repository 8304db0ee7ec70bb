"""scripts/system-packages on a machine that lacks some of the system packages: it installs
them with apt-get as root (updating the package lists when it must) and otherwise names them
in one line. The machine is played by a PATH of stand-in commands, a system folder beside it
and a stand-in dpkg; the tests' server look-up (support.commands) finds what the script
finds."""

import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

from support.commands import server_path

SCRIPT = Path(__file__).parent.parent / "scripts" / "system-packages"
# The commands that each package provides, as the script looks for them.
PROVIDES = {
    "g++": ["g++"],
    "binutils": ["readelf", "nm"],
    "redis-server": ["redis-server"],
    "freeradius": ["freeradius"],
    "freeradius-utils": ["radclient", "radtest"],
    "mariadb-server": ["mariadbd"],
}
EVERYTHING = set(PROVIDES)
SERVERS = {"freeradius": "freeradius", "mariadb-server": "mariadbd"}

# A stand-in apt-get: records its arguments; `install` fails until `update` has fetched the
# package lists (unless they are there already) and then provides the packages' commands,
# except those of packages listed in $BROKEN; the servers go to $SERVERS_TO when it is set.
APT_GET = """#!/bin/bash
echo "$*" >> "$BIN/apt.log"
case "$1" in
  update) : > "$BIN/lists"; exit 0 ;;
  install) [ -e "$BIN/lists" ] || exit 100 ;;
esac
for package in "$@"; do
  [[ " $BROKEN " == *" $package "* ]] && continue
  case "$package" in
{cases}
  esac
done
"""
# A stand-in dpkg: `dpkg -S PATTERN` answers the lines of $BIN/dpkg-S/<the pattern's last part>
# whose path matches the pattern.
DPKG = """#!/bin/bash
[ "$1" = -S ] && [ -f "$BIN/dpkg-S/${2##*/}" ] || exit 1
status=1
while IFS= read -r line; do
  [[ ${line#*: } == $2 ]] && echo "$line" && status=0
done < "$BIN/dpkg-S/${2##*/}"
exit $status
"""


def stand_in(path: Path, text: str = "#!/bin/sh\n") -> None:
    path.write_text(text)
    path.chmod(0o755)


def destination(package: str) -> str:
    """Where the stand-in apt-get puts the package's commands."""
    return "${SERVERS_TO:-$BIN}" if package in SERVERS else "$BIN"


def machine(folder: Path, installed: set[str], uid: int, lists: bool, python: bool) -> Path:
    """A folder of commands: bash, id (answering `uid`), apt-get, a python3 when `python`, and
    the commands of the `installed` packages."""
    bin = folder / "bin"
    bin.mkdir()
    (bin / "bash").symlink_to("/bin/bash")
    stand_in(bin / "id", f"#!/bin/sh\necho {uid}\n")
    if python:
        (bin / "python3").symlink_to(sys.executable)
    cases = "\n".join(
        f"    {package}) for c in {' '.join(commands)}; do to={destination(package)};"
        f' printf \'#!/bin/sh\\n\' > "$to/$c"; /bin/chmod +x "$to/$c"; done ;;'
        for package, commands in PROVIDES.items()
    )
    stand_in(bin / "apt-get", APT_GET.replace("{cases}", cases))
    if lists:
        (bin / "lists").touch()
    for package in installed:
        for command in PROVIDES[package]:
            stand_in(bin / command)
    return bin


def run(
    bin: Path, broken: str = "", system: str = "", servers_to: str = ""
) -> tuple[subprocess.CompletedProcess, list[str]]:
    """Runs the script on the machine `bin`, whose system folders are `system` (none of the
    real machine's)."""
    result = subprocess.run(
        ["/bin/bash", str(SCRIPT)],
        env={
            "PATH": str(bin),
            "BIN": str(bin),
            "BROKEN": broken,
            "SETUP_SYSTEM_FOLDERS": system,
            "SERVERS_TO": servers_to,
        },
        capture_output=True,
        text=True,
        timeout=60,
    )
    log = bin / "apt.log"
    return result, log.read_text().splitlines() if log.exists() else []


INSTALL = "install -y -qq"


@pytest.mark.parametrize(
    "installed, uid, lists, python, status, calls, out, err",
    [
        (EVERYTHING, 1000, True, True, 0, [], "", ""),
        (EVERYTHING, 0, True, True, 0, [], "", ""),
        (
            EVERYTHING - {"redis-server", "freeradius-utils"},
            1000,
            True,
            True,
            1,
            [],
            "",
            "setup: missing system packages: redis-server freeradius-utils; install them with:"
            " sudo apt-get install -y redis-server freeradius-utils\n",
        ),
        (
            EVERYTHING,
            1000,
            True,
            False,
            1,
            [],
            "",
            "setup: missing system packages: python3 python3-venv python3-dev; install them"
            " with: sudo apt-get install -y python3 python3-venv python3-dev\n",
        ),
        # binutils provides two of the commands: it is named once.
        (
            EVERYTHING - {"binutils", "freeradius"},
            0,
            True,
            True,
            0,
            [f"{INSTALL} binutils freeradius"],
            "setup: installing system packages: binutils freeradius\n",
            "",
        ),
        # No package lists yet: the first install fails, the lists are fetched, then it works.
        (
            set(),
            0,
            False,
            True,
            0,
            [
                f"{INSTALL} g++ binutils redis-server freeradius freeradius-utils mariadb-server",
                "update -qq",
                f"{INSTALL} g++ binutils redis-server freeradius freeradius-utils mariadb-server",
            ],
            "setup: installing system packages: g++ binutils redis-server freeradius"
            " freeradius-utils mariadb-server\n",
            "",
        ),
    ],
    ids=["complete", "complete-root", "not-root", "no-python", "root", "root-no-lists"],
)
def test_missing_system_packages(tmp_path, installed, uid, lists, python, status, calls, out, err):
    bin = machine(tmp_path, installed, uid, lists, python)
    result, apt_calls = run(bin)
    assert (result.returncode, result.stdout, result.stderr) == (status, out, err)
    assert apt_calls == calls


def test_a_package_that_installs_no_command_fails(tmp_path):
    bin = machine(tmp_path, EVERYTHING - {"redis-server"}, 0, True, True)
    result, _ = run(bin, broken="redis-server")
    assert result.returncode == 1
    assert result.stderr == "setup: installed, but still missing: redis-server\n"


def test_servers_installed_off_path_are_found_as_root(tmp_path):
    """apt-get puts the servers in a system folder that PATH lacks: nothing is missing."""
    bin = machine(tmp_path, set(), 0, True, True)
    sbin = tmp_path / "sbin"
    sbin.mkdir()
    result, _ = run(bin, system=f"{tmp_path / 'none'} {sbin}", servers_to=str(sbin))
    assert (result.returncode, result.stderr) == (0, "")
    result, apt_calls = run(bin, system=str(sbin))
    assert (result.returncode, result.stdout, result.stderr, apt_calls[1:]) == (0, "", "", [])


@pytest.mark.parametrize(
    "where, mode, found",
    [
        ("sbin", 0o755, True),
        ("sbin", 0o644, False),
        ("listed", 0o755, True),
        ("listed", 0o644, False),
        # A listed file of that name outside a bin/ or sbin/ folder is no server.
        ("listed-elsewhere", 0o755, False),
    ],
)
def test_servers_off_path(tmp_path, monkeypatch, where, mode, found):
    """As a user whose PATH lacks the servers: in a system folder, or where an installed
    package's file list puts them (with several packages naming one path); the tests' look-up
    finds the same paths."""
    bin = machine(tmp_path, EVERYTHING - set(SERVERS), 1000, True, True)
    sbin, listed = tmp_path / "sbin", tmp_path / "opt" / "db" / "bin"
    sbin.mkdir()
    listed.mkdir(parents=True)
    (bin / "dpkg-S").mkdir()
    stand_in(bin / "dpkg", DPKG)
    paths = {}
    for package, command in SERVERS.items():
        folder = sbin if where == "sbin" else listed
        if where == "listed-elsewhere":
            folder = tmp_path / "etc" / "init.d"
            folder.mkdir(parents=True, exist_ok=True)
        paths[command] = folder / command
        stand_in(paths[command])
        paths[command].chmod(mode)
        (bin / "dpkg-S" / command).write_text(f"{package}, {package}-core: {paths[command]}\n")
    result, _ = run(bin, system=str(sbin))
    missing = "freeradius mariadb-server"
    assert (result.returncode, result.stderr) == (
        (0, "")
        if found
        else (
            1,
            f"setup: missing system packages: {missing}; install them with:"
            f" sudo apt-get install -y {missing}\n",
        )
    )
    monkeypatch.setenv("PATH", str(bin))
    monkeypatch.setenv("SETUP_SYSTEM_FOLDERS", str(sbin))
    monkeypatch.setenv("BIN", str(bin))
    for command, path in paths.items():
        assert server_path(command) == (str(path) if found else None)


# What pip's verbose output of a build looks like, in part; a failing build ends at a compiler
# error.
PIP_BUILD = """Using pip 26.0 from .venv/lib/python3.12/site-packages/pip (python 3.12)
Processing ./.
  Running command Building wheel for orvela-aaa (pyproject.toml)
  *** scikit-build-core 1.2.1 using CMake 4.0.0 (wheel)
  *** Configuring CMake...
  -- Configuring done (0.1s)
  *** Building project with Ninja...
  [1/3] Building CXX object modules/interfaces/CMakeFiles/interfaces.dir/interfaces.cpp.o
  [2/3] Linking CXX shared module modules/interfaces/interfaces.so
"""
PIP_BUILT = """  *** Installing project into wheel...
  -- Installing: /tmp/x/wheel/platlib/vantix/qel/aaa/interfaces.cpython-312-x86_64-linux-gnu.so
  *** Making wheel...
Successfully installed orvela-aaa-0.1.0
"""
PIP_FAILED = """  FAILED: [code=1] modules/tally/CMakeFiles/tally.dir/counts.cpp.o
  counts.cpp:5:14: error: expected primary-expression before ';' token
  ninja: build stopped: subcommand failed.
ERROR: Failed building wheel for orvela-aaa
"""
# A stand-in for the venv's python: `-m pip` records its arguments and, verbose, writes $PIP
# to its standard error as pip does (after its first $PIP_FIRST lines, it waits up to 10 s for
# the file $GO), then exits with $PIP_STATUS; anything else runs the real interpreter.
VENV_PYTHON = """#!/bin/bash
if [ "$1 $2" = "-m pip" ]; then
  echo "${*:3}" >> "$PIP_LOG"
  [[ " $* " == *" -v "* ]] || exit 0
  n=0
  while IFS= read -r line; do
    echo "$line" >&2
    n=$((n + 1))
    if [ "$n" = "$PIP_FIRST" ]; then
      for _ in $(seq 100); do [ -e "$GO" ] && break; sleep 0.1; done
    fi
  done < <(printf "%s" "$PIP")
  exit "$PIP_STATUS"
fi
exec {python} "$@"
"""


@pytest.mark.parametrize("built_before, status", [(False, 0), (True, 0), (False, 1)])
def test_setup_says_its_steps_and_shows_the_build(tmp_path, built_before, status):
    """scripts/setup in a checkout whose venv's pip is a stand-in: each step is said as it
    starts, the build shows its steps and [n/N] lines, a failed build its errors."""
    output = PIP_BUILD + (PIP_FAILED if status else PIP_BUILT)
    root = tmp_path / "checkout"
    (root / "scripts").mkdir(parents=True)
    (root / "scripts" / "setup").write_text((SCRIPT.parent / "setup").read_text())
    (root / "scripts" / "setup").chmod(0o755)
    stand_in(root / "scripts" / "system-packages")
    (root / "pyproject.toml").write_text((SCRIPT.parent.parent / "pyproject.toml").read_text())
    (root / ".venv" / "bin").mkdir(parents=True)
    stand_in(root / ".venv" / "bin" / "python", VENV_PYTHON.replace("{python}", sys.executable))
    if built_before:
        (root / "build" / "cp312").mkdir(parents=True)
        (root / "build" / "cp312" / "build.ninja").touch()
    log, go = tmp_path / "pip.log", tmp_path / "go"
    setup = subprocess.Popen(
        [str(root / "scripts" / "setup")],
        env={
            "PATH": "/usr/bin:/bin",
            "CMAKE_BUILD_PARALLEL_LEVEL": "4",
            "PIP": output,
            "PIP_FIRST": str(len(PIP_BUILD.splitlines())),
            "PIP_STATUS": str(status),
            "PIP_LOG": str(log),
            "GO": str(go),
        },
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    # The build's lines show as they come: the last one so far shows before the build goes on.
    started, shown_so_far = time.monotonic(), ""
    while "[2/3]" not in shown_so_far and (line := setup.stdout.readline()):
        shown_so_far += line
    assert time.monotonic() - started < 5
    go.touch()
    out, err = setup.communicate(timeout=60)
    result = subprocess.CompletedProcess(setup.args, setup.returncode, shown_so_far + out, err)
    build = (
        "setup: building the C++ modules (what changed)"
        if built_before
        else "setup: building the C++ modules for the first time: about N min with 4 parallel jobs"
    )
    shown = [
        "setup: checking the system packages",
        "setup: installing the Python dependencies",
        build,
        "  *** Configuring CMake...",
        "  *** Building project with Ninja...",
        "  [1/3] Building CXX object modules/interfaces/CMakeFiles/interfaces.dir/interfaces.cpp.o",
        "  [2/3] Linking CXX shared module modules/interfaces/interfaces.so",
    ]
    if not status:
        shown += ["  *** Installing project into wheel...", "  *** Making wheel...", "setup: done"]
    assert result.returncode == status
    assert re.sub(r"about \d+ min", "about N min", result.stdout).splitlines() == shown
    # The dependencies (pyproject.toml's, the extras' included) come before the build.
    calls = log.read_text().splitlines()
    assert "flask>=3.0" in calls[1].split() and "ruff" in calls[1].split()
    assert calls[2] == "install -v --no-build-isolation --no-deps --force-reinstall ."
    assert (root / "build" / "setup.log").read_text() == output
    if status:
        assert result.stderr == (
            "setup: the build failed (its whole output is in build/setup.log):\n" + PIP_FAILED
        )
