"""A recording `radtest` that the RADIUS adapter's tests can put first on the search path;
the FreeRADIUS server is the session's (`radius_server`, tests/support/radius.py)."""

from __future__ import annotations

import json
import os
import shutil
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest


@dataclass
class RecordingRadtest:
    """A `radtest` first on the search path that records how it was started and then runs
    the real one."""

    log: Path

    def runs(self) -> list[dict]:
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]


RECORDER = """#!{python}
import json, os, sys
record = {{
    "argv": sys.argv[1:],
    "pid": os.getpid(),
    "pgid": os.getpgid(0),
    "sid": os.getsid(0),
    "streams": [os.readlink(f"/proc/self/fd/{{fd}}") for fd in range(3)],
}}
with open({log!r}, "a") as log:
    log.write(json.dumps(record) + "\\n")
os.execv({real!r}, [{real!r}, *sys.argv[1:]])
"""


@pytest.fixture
def recording_radtest(tmp_path, monkeypatch) -> RecordingRadtest:
    real = shutil.which("radtest")
    assert real is not None
    folder = tmp_path / "bin"
    folder.mkdir()
    log = tmp_path / "radtest-runs.jsonl"
    script = folder / "radtest"
    script.write_text(RECORDER.format(python=sys.executable, log=str(log), real=real))
    script.chmod(0o755)
    monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
    return RecordingRadtest(log)
