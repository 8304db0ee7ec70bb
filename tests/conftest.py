"""Fixtures shared by every test: a throw-away certificate authority, local HTTPS peers that
play remote systems, a real Redis server, a real FreeRADIUS server, a real SMTP server with
STARTTLS and AUTH, the host's settings, and checks on what was logged or printed."""

from collections.abc import Iterator

import pytest
import redis
import trustme

from support import environment
from support.peer import Peer
from support.radius import radius_server  # noqa: F401  (one server for the session)
from support.redis_server import start_redis
from support.smtp import shared_mail_server, smtp, trusted_ca  # noqa: F401
from vantix.qel.aaa.config import Config


@pytest.fixture(scope="session")
def ca(tmp_path_factory) -> trustme.CA:
    """A certificate authority that every outgoing request of the modules trusts."""
    authority = trustme.CA()
    bundle = tmp_path_factory.mktemp("ca") / "ca.pem"
    authority.cert_pem.write_to_path(str(bundle))
    with environment.variable("REQUESTS_CA_BUNDLE", str(bundle)):
        yield authority


@pytest.fixture
def make_peer(ca) -> Iterator:
    """Starts HTTPS peers: make_peer(host="127.0.0.1", port=0, server_name=None)."""
    peers: list[Peer] = []

    def start(**options) -> Peer:
        peer = Peer(ca, **options)
        peers.append(peer)
        return peer

    yield start
    for peer in peers:
        peer.close()


@pytest.fixture(scope="session")
def shared_peer(ca) -> Iterator[Peer]:
    peer = Peer(ca)
    yield peer
    peer.close()


@pytest.fixture
def peer(shared_peer) -> Peer:
    """An HTTPS peer on a loopback port, with no routes and no recorded requests. It is one
    server for the whole run; a test that needs a server of its own uses `make_peer`."""
    shared_peer.reset()
    return shared_peer


@pytest.fixture(scope="session")
def redis_server(tmp_path_factory) -> Iterator[str]:
    """A redis-server of its own on a free loopback port, for the whole run; yields its URL.
    Nothing is persisted; tests that use it start from an empty server (`redis_url`)."""
    process, url = start_redis(tmp_path_factory.mktemp("redis"))
    yield url
    process.terminate()
    process.wait(timeout=10)


@pytest.fixture
def redis_url(redis_server, settings) -> str:
    """The Redis server, emptied, and named by the REDIS_URL setting for this test."""
    redis.Redis.from_url(redis_server).flushall()
    settings.update(REDIS_URL=redis_server)
    return redis_server


@pytest.fixture
def settings() -> Iterator[type[Config]]:
    """The host's settings, restored after the test: settings.update(NAME=value)."""
    saved = Config.snapshot()
    yield Config
    Config.load(saved)


@pytest.fixture
def leaks(capsys, caplog):
    """leaks(*secrets) -> the secrets that appear in anything printed or logged so far."""

    def find(*secrets: str) -> list[str]:
        captured = capsys.readouterr()
        # What was read is written back, so later reads and pytest's report still see it.
        print(captured.out, end="")
        texts = [captured.out, captured.err, caplog.text]
        texts += [str(record.args) for record in caplog.records]
        return [secret for secret in secrets if any(secret in text for text in texts)]

    return find


@pytest.fixture
def stores(redis_server, settings) -> tuple[redis.Redis, redis.Redis]:
    """The session cache and the channel store (`Broker.L8`, `Broker.GBROKER`): databases 1
    and 2 of the test Redis server, emptied; yields their clients."""
    base = redis_server.rsplit("/", 1)[0]
    settings.update(SESSION_CACHE_URL=f"{base}/1", CHANNEL_STORE_URL=f"{base}/2")
    cache, channels = (redis.Redis.from_url(f"{base}/{n}") for n in (1, 2))
    cache.flushdb()
    channels.flushdb()
    return cache, channels


@pytest.fixture
def host_db(tmp_path, monkeypatch) -> Iterator:
    """The host's handle `database.DB` on an empty SQLite file of this test."""
    from vantix.qel.aaa import database

    handle = database.Database(f"sqlite:///{tmp_path / 'host.sqlite3'}")
    monkeypatch.setattr(database, "DB", handle)
    yield handle
    handle.close()
