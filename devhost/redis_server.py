"""A redis-server of its own on a free loopback port: for the tests (persisting nothing) and
for the development host (its data kept in a folder of the working directory)."""

import shutil
import socket
import subprocess
import time
from pathlib import Path

import redis


def start_redis(folder: Path, persist: bool = False) -> tuple[subprocess.Popen, str]:
    """Starts the server with its files in `folder` and waits until it answers; returns the
    process and the URL of its database 0. With `persist` the data is saved there (at Redis's
    default save points and when the server stops) and loaded at the next start. Stop it with
    `stop_redis(process)`."""
    executable = shutil.which("redis-server")
    if executable is None:
        raise RuntimeError("redis-server is not installed (scripts/setup installs it)")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    storage = ["--dbfilename", "redis.rdb"] if persist else ["--save", ""]
    process = subprocess.Popen(
        [executable, "--port", str(port), "--bind", "127.0.0.1", "--appendonly", "no"]
        + ["--dir", str(folder), *storage],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.STDOUT,
    )
    url = f"redis://127.0.0.1:{port}/0"
    client = redis.Redis.from_url(url)
    deadline = time.monotonic() + 10
    try:
        while True:
            try:
                client.ping()
                return process, url
            except redis.ConnectionError:
                if process.poll() is not None or time.monotonic() > deadline:
                    process.kill()
                    process.wait()
                    raise
                time.sleep(0.02)
    finally:
        client.close()


def stop_redis(process: subprocess.Popen) -> None:
    """Stops the server, letting it save what it persists; kills it after 10 s."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def answers(url: str) -> bool:
    """Whether a Redis server answers at `url` within half a second."""
    client = redis.Redis.from_url(url, socket_timeout=0.5, socket_connect_timeout=0.5)
    try:
        return bool(client.ping())
    except redis.RedisError:
        return False
    finally:
        client.close()
