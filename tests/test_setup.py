"""scripts/system-packages on a machine that lacks some of the system packages: it installs
them with apt-get as root (updating the package lists when it must) and otherwise names them
in one line. The machine is played by a PATH of stand-in commands."""

import subprocess
import sys
from pathlib import Path

import pytest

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

# A stand-in apt-get: records its arguments; `install` fails until `update` has fetched the
# package lists (unless they are there already) and then provides the packages' commands,
# except those of packages listed in $BROKEN.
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


def stand_in(path: Path, text: str = "#!/bin/sh\n") -> None:
    path.write_text(text)
    path.chmod(0o755)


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
        f"    {package}) for c in {' '.join(commands)}; do printf '#!/bin/sh\\n' > \"$BIN/$c\";"
        f' /bin/chmod +x "$BIN/$c"; done ;;'
        for package, commands in PROVIDES.items()
    )
    stand_in(bin / "apt-get", APT_GET.replace("{cases}", cases))
    if lists:
        (bin / "lists").touch()
    for package in installed:
        for command in PROVIDES[package]:
            stand_in(bin / command)
    return bin


def run(bin: Path, broken: str = "") -> tuple[subprocess.CompletedProcess, list[str]]:
    result = subprocess.run(
        ["/bin/bash", str(SCRIPT)],
        env={"PATH": str(bin), "BIN": str(bin), "BROKEN": broken},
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
    assert result.stderr == "setup: installed, but still missing on PATH: redis-server\n"
