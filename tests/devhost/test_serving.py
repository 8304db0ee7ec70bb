"""The development host as a running server on its embedded defaults, with the demo ISP on a
port of its own: `python -m devhost` answers the README's examples, and under gunicorn many
sign-ins at once all get their answer."""

import os
import signal
import subprocess
import sys
import threading
import time
from collections.abc import Iterator
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
import requests

from devhost.app import DEFAULTS
from devhost.local import REDIS_SETTINGS
from devhost.redis_server import answers
from support.peer import closed_port

ROOT = Path(__file__).parent.parent.parent
ALICE = (200, {"username": "alice", "packages": ["basic", "sports"]})
BOB = (403, {"status": "403", "message": "User blocked"})


def defaults_on(folder: Path, demo_port: int) -> Path:
    """The embedded defaults, with the demo ISP on `demo_port`."""
    settings = folder / "settings.toml"
    settings.write_text(DEFAULTS.read_text().replace("8001", str(demo_port)))
    return settings


def start(command: list[str], folder: Path, **environment: str) -> subprocess.Popen:
    env = os.environ | {"PYTHONPATH": str(ROOT)} | environment
    log = open(folder / "host.log", "wb")
    return subprocess.Popen(command, cwd=folder, env=env, stdout=log, stderr=subprocess.STDOUT)


def wait_until_ready(process: subprocess.Popen, url: str, folder: Path) -> None:
    deadline = time.monotonic() + 60
    while True:
        try:
            if requests.get(url + "/", timeout=5).status_code == 200:
                return
        except requests.ConnectionError:
            pass
        if process.poll() is not None or time.monotonic() > deadline:
            pytest.fail("the host did not start:\n" + (folder / "host.log").read_text()[-3000:])
        time.sleep(0.1)


def stop(process: subprocess.Popen) -> int:
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise


@pytest.fixture
def folder(tmp_path) -> Path:
    return tmp_path


@pytest.fixture
def devhost(folder) -> Iterator[str]:
    port = closed_port()
    settings = defaults_on(folder, closed_port())
    command = [sys.executable, "-m", "devhost", "--settings", str(settings), "--port", str(port)]
    process = start(command, folder)
    url = f"http://127.0.0.1:{port}"
    wait_until_ready(process, url, folder)
    yield url
    if process.poll() is None:
        stop(process)


def sign_in(url: str, **request) -> tuple[int, dict]:
    answer = requests.post(url + "/signin", timeout=60, **request)
    return answer.status_code, answer.json()


def test_the_readme_examples(devhost, folder):
    assert sign_in(devhost, json={"username": "alice", "password": "wonderland"}) == ALICE
    assert sign_in(devhost, data={"username": "bob", "password": "builder"}) == BOB
    assert sign_in(devhost, data={"username": "alice", "password": "builder"})[0] == 401
    listing = requests.get(devhost + "/integrations", timeout=10)
    assert listing.status_code == 200
    assert "aaa.api.v1" in listing.text
    assert (folder / ".devhost").is_dir()


def test_its_own_redis_server_stops_with_the_host(folder):
    if answers(REDIS_SETTINGS["REDIS_URL"]):
        pytest.skip("a Redis server answers at the default address")
    port = closed_port()
    settings = defaults_on(folder, closed_port())
    command = [sys.executable, "-m", "devhost", "--settings", str(settings), "--port", str(port)]
    process = start(command, folder)
    wait_until_ready(process, f"http://127.0.0.1:{port}", folder)
    log = (folder / "host.log").read_text()
    own = log.split("started one at ", 1)[1].split()[0]
    assert answers(own)
    assert stop(process) == 0
    assert not answers(own)


def test_many_sign_ins_at_once_under_gunicorn(folder):
    port = closed_port()
    settings = defaults_on(folder, closed_port())
    command = [sys.executable, "-m", "gunicorn", "--workers", "2", "--threads", "4"]
    # No control socket: its default path is shared by every gunicorn of the user.
    command += ["--no-control-socket", "--bind", f"127.0.0.1:{port}", "devhost.wsgi:app"]
    process = start(command, folder, DEVHOST_SETTINGS=str(settings))
    url = f"http://127.0.0.1:{port}"
    try:
        wait_until_ready(process, url, folder)
        clients = 16
        together = threading.Barrier(clients)

        def client(number: int) -> list[tuple[int, dict]]:
            together.wait()
            user, password = ("alice", "wonderland") if number % 2 else ("bob", "builder")
            fields = {"username": user, "password": password}
            return [sign_in(url, json=fields) for _ in range(4)]

        with ThreadPoolExecutor(clients) as pool:
            answers_by_client = list(pool.map(client, range(clients)))
        for number, answers_of_client in enumerate(answers_by_client):
            assert answers_of_client == [ALICE if number % 2 else BOB] * 4
    finally:
        stop(process)
