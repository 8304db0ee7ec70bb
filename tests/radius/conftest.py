"""A recording `radclient` that the RADIUS adapter's tests can put first on the search path,
and a folder of its own for the adapter's temporary files; the FreeRADIUS server is the
session's (`radius_server`, tests/support/radius.py)."""

from __future__ import annotations

import json
import os
import shutil
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import pytest


@dataclass
class RecordingRadclient:
    """A `radclient` first on the search path that records how it was started, what it read
    on its standard input and the secret file it was given, and then runs the real one with
    the same input."""

    log: Path

    def runs(self) -> list[dict]:
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]


RECORDER = """#!{python}
import json, os, stat, sys
arguments = sys.argv[1:]
secret = arguments[arguments.index("-S") + 1] if "-S" in arguments else None
status = os.stat(secret) if secret else None
given = sys.stdin.buffer.read()
record = {{
    "argv": arguments,
    "cmdline": open("/proc/self/cmdline", "rb").read().decode("utf-8", "surrogateescape"),
    "pid": os.getpid(),
    "pgid": os.getpgid(0),
    "sid": os.getsid(0),
    "stdin_is_a_pipe": stat.S_ISFIFO(os.fstat(0).st_mode),
    "streams": [os.readlink(f"/proc/self/fd/{{fd}}") for fd in (1, 2)],
    "input": given.decode("utf-8", "surrogateescape"),
    "secret_file": secret,
    "secret": open(secret, "rb").read().decode("utf-8", "surrogateescape") if secret else None,
    "secret_mode": stat.S_IMODE(status.st_mode) if status else None,
    "secret_owner": status.st_uid if status else None,
}}
with open({log!r}, "a") as log:
    log.write(json.dumps(record) + "\\n")
read, write = os.pipe()
os.write(write, given)
os.close(write)
os.dup2(read, 0)
os.close(read)
os.execv({real!r}, [{real!r}, *arguments])
"""


@pytest.fixture
def recording_radclient(tmp_path, monkeypatch) -> RecordingRadclient:
    real = shutil.which("radclient")
    assert real is not None
    folder = tmp_path / "bin"
    folder.mkdir()
    log = tmp_path / "radclient-runs.jsonl"
    script = folder / "radclient"
    script.write_text(RECORDER.format(python=sys.executable, log=str(log), real=real))
    script.chmod(0o755)
    monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
    return RecordingRadclient(log)


@pytest.fixture(autouse=True)
def temporary_files(tmp_path, monkeypatch) -> Path:
    """The folder where the adapter's temporary files go during the test."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder
