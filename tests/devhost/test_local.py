"""What the development host provides itself: the SQLite file in `.devhost/`, and a
redis-server of its own for the Redis URLs left at their defaults when nothing answers at the
default address."""

import pytest
import redis

from devhost import local
from devhost.redis_server import answers
from support.peer import closed_port

SESSION, CHANNELS = "SESSION_CACHE_URL", "CHANNEL_STORE_URL"


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def defaults_at(monkeypatch, server: str) -> None:
    """The Redis settings' defaults are databases 0, 1 and 2 of `server`."""
    names = ("REDIS_URL", SESSION, CHANNELS)
    defaults = {name: f"{server}/{database}" for database, name in enumerate(names)}
    monkeypatch.setattr(local, "REDIS_SETTINGS", defaults)


@pytest.fixture
def nothing_at_default(monkeypatch):
    """No Redis server answers at the default address."""
    server = f"redis://127.0.0.1:{closed_port()}"
    defaults_at(monkeypatch, server)
    return server


def test_the_database_defaults_to_a_file_in_devhost(workdir):
    settings = local.with_database({"DEFAULT_DOMAIN": "localhost"})
    assert settings == {
        "DEFAULT_DOMAIN": "localhost",
        "DATABASE_URL": f"sqlite:///{workdir / '.devhost' / 'orvela-aaa.sqlite3'}",
    }
    assert local.with_database({"DATABASE_URL": "sqlite:///x.db"}) == {
        "DATABASE_URL": "sqlite:///x.db"
    }


def test_a_server_of_its_own_for_the_default_urls(workdir, nothing_at_default):
    default = nothing_at_default
    given = {"REDIS_URL": f"{default}/0", SESSION: f"{default}/1"}
    with local.servers(given) as settings:
        base = settings["REDIS_URL"].rsplit("/", 1)[0]
        assert base != default
        assert [settings[name] for name in ("REDIS_URL", SESSION, CHANNELS)] == [
            f"{base}/0",
            f"{base}/1",
            f"{base}/2",
        ]
        redis.Redis.from_url(settings[SESSION]).set("kept", "yes")
    assert not answers(base)
    # The data stays in .devhost/ for the next start.
    assert (workdir / ".devhost" / "redis.rdb").exists()
    with local.servers({}) as settings:
        assert redis.Redis.from_url(settings[SESSION]).get("kept") == b"yes"
        assert redis.Redis.from_url(settings["REDIS_URL"]).get("kept") is None


def test_configured_urls_are_used_as_they_are(workdir, nothing_at_default, redis_server):
    base = redis_server.rsplit("/", 1)[0]
    configured = {"REDIS_URL": f"{base}/5", SESSION: f"{base}/6", CHANNELS: f"{base}/7"}
    with local.servers(configured) as settings:
        assert {name: settings[name] for name in configured} == configured
    # Only the ones left at their defaults move to the host's own server.
    with local.servers({"REDIS_URL": f"{base}/5"}) as settings:
        assert settings["REDIS_URL"] == f"{base}/5"
        own = settings[SESSION].rsplit("/", 1)[0]
        assert own != base and settings[CHANNELS] == f"{own}/2"
        assert answers(own)
    assert not answers(own)


def test_a_server_at_the_default_address_is_used(workdir, monkeypatch, redis_server):
    base = redis_server.rsplit("/", 1)[0]
    defaults_at(monkeypatch, base)
    given = {"REDIS_URL": f"{base}/0"}
    with local.servers(given) as settings:
        assert settings["REDIS_URL"] == f"{base}/0"
        assert SESSION not in settings and CHANNELS not in settings
