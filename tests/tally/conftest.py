"""Fixtures of the subscription metrics: one SQLite database per organisation (and one
organisation whose database cannot be opened), the platform service's channel list on a local
peer, a local listener that counts refresh requests, and a temporary metrics file."""

import os
import signal
import threading
import time
import warnings
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest
from flask import Flask
from flask_restful import Api
from sqlalchemy import create_engine, text

from support.peer import Peer
from vantix.qel.aaa import database
from vantix.qel.aaa.tally import APIMetrics, APIMetricsJson, APIMetricsJsonUpdate, APIOrgs

ALPHA, GAMMA, BETA, DELTA = (
    "alpha.example.net",
    "gamma.example.net",
    "beta.example.net",
    "delta.example.net",
)
REFRESH_PATH = "/metrics/json/update"

# Rows per organisation. Alpha: account 99 does not exist; "ghost" has no channel row;
# "Untyped" has no type. Delta has no rows at all; Gamma's database cannot be opened.
SEED = {
    ALPHA: {
        "account": [(1,), (2,), (3,)],
        "subscription": [
            (10, "Total", "full"),
            (11, "Sports", "basic"),
            (12, "Ciné", "svod"),
            (13, "Untyped", None),
            (14, "Spare", "full"),
        ],
        "account_subscription": [
            (1, 10),
            (2, 10),
            (3, 10),
            (99, 10),
            (1, 11),
            (99, 11),
            (1, 12),
            (2, 12),
            (1, 13),
        ],
        "channel": [("ch1",), ("ch2",), ("ch3",)],
        "subscription_channel": [(11, "ch1"), (11, "ghost"), (12, "ch3"), (13, "ch2")],
    },
    BETA: {
        "account": [(1,), (2,)],
        "subscription": [(20, "Max", "full"), (21, "Vod", "svod")],
        "account_subscription": [(1, 20), (2, 20), (2, 21)],
        "channel": [("c1",), ("c2",)],
        "subscription_channel": [(21, "c1"), (21, "c2")],
    },
    DELTA: {},
}

COLUMNS = {
    "account": ("id",),
    "subscription": ("id", "name", "type"),
    "account_subscription": ("acc_id", "sub_id"),
    "channel": ("gid",),
    "subscription_channel": ("sub_id", "ch_gid"),
}


def seed(url: str, tables: dict, before: str | None = None) -> None:
    """Creates the host's tables in the database at `url` and inserts `tables`' rows;
    `before` runs first on the same connection."""
    engine = create_engine(url)
    database.Base.metadata.create_all(engine)
    with engine.begin() as connection:
        if before:
            connection.execute(text(before))
        for table, rows in tables.items():
            insert = database.Base.metadata.tables[table].insert()
            connection.execute(
                insert, [dict(zip(COLUMNS[table], row, strict=True)) for row in rows]
            )
    engine.dispose()


@pytest.fixture
def organisations(tmp_path, settings) -> list[str]:
    """Alpha, Gamma (unreachable), Beta and Delta (empty), in this order of Config.domains()."""
    urls = {domain: f"sqlite:///{tmp_path / domain}.sqlite3" for domain in SEED}
    for domain, tables in SEED.items():
        seed(urls[domain], tables)
    urls[GAMMA] = f"sqlite:///{tmp_path / 'missing' / 'gamma.sqlite3'}"
    order = [ALPHA, GAMMA, BETA, DELTA]
    settings.update(ORGANISATIONS={domain: {"database_url": urls[domain]} for domain in order})
    return order


@pytest.fixture
def platform(peer, settings) -> Peer:
    """The platform service: GET /channels answers two channels."""
    peer.on("GET", "/channels", json=[{"gid": "ch1", "name": "One"}, {"gid": "ch2"}])
    settings.update(PLATFORM_URL_TEMPLATE=peer.url + "/%s")
    return peer


def refresh_threads() -> list[threading.Thread]:
    return [t for t in threading.enumerate() if t.name.endswith("(update_metric)")]


def settle(timeout: float = 15) -> None:
    """Waits until no refresh thread is left."""
    deadline = time.monotonic() + timeout
    while refresh_threads():
        assert time.monotonic() < deadline, "refresh threads still running"
        time.sleep(0.01)


def in_child(body: Callable[[], None], timeout: float = 15) -> int:
    """Runs `body` in a forked child of this process; the child's exit code: 0 when `body`
    returned, 1 when it raised. A child still running after `timeout` is killed (-9)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # forking a multi-threaded process
        pid = os.fork()
    if pid == 0:
        code = 1
        try:
            body()
            code = 0
        finally:
            os._exit(code)
    deadline = time.monotonic() + timeout
    while (ended := os.waitpid(pid, os.WNOHANG))[0] == 0:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            ended = os.waitpid(pid, 0)
            break
        time.sleep(0.01)
    return os.waitstatus_to_exitcode(ended[1])


@pytest.fixture(autouse=True)
def listener(settings) -> Iterator[Peer]:
    """The refresh URL: a plain HTTP listener that answers null and records each request.
    Refresh threads end before the settings are restored."""
    server = Peer()
    server.on("GET", REFRESH_PATH, json=None)
    settings.update(METRICS_REFRESH_URL=server.url + REFRESH_PATH, METRICS_TIMEOUT=10)
    yield server
    settle()
    server.close()


@pytest.fixture
def thread_errors(monkeypatch) -> list[type]:
    """The classes of the errors that end threads, instead of their report on stderr."""
    errors: list[type] = []
    monkeypatch.setattr(threading, "excepthook", lambda hook: errors.append(hook.exc_type))
    return errors


@pytest.fixture
def metrics_file(tmp_path, settings) -> Path:
    """The metrics file's path in a directory of its own; no file yet."""
    folder = tmp_path / "metrics"
    folder.mkdir()
    path = folder / "metrics.json"
    settings.update(METRICS_FILE=str(path))
    return path


@pytest.fixture
def client(metrics_file):
    """The four resources at the development host's routes."""
    app = Flask(__name__)
    database.init_app(app)
    api = Api(app)
    api.add_resource(APIMetrics, "/metrics")
    api.add_resource(APIOrgs, "/orgs")
    api.add_resource(APIMetricsJson, "/metrics/json")
    api.add_resource(APIMetricsJsonUpdate, REFRESH_PATH)
    return app.test_client()


@pytest.fixture(scope="session")
def mariadb(tmp_path_factory) -> Iterator[str]:
    """A MariaDB server for the run; yields its socket path. Skips when none can start."""
    from support.mariadb import Unavailable, start_mariadb

    try:
        process, socket = start_mariadb(tmp_path_factory.mktemp("mariadb"))
    except Unavailable as reason:
        pytest.skip(str(reason))
    yield socket
    process.terminate()
    process.wait(timeout=30)
