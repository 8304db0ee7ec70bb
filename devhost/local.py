"""What the development host provides itself where the settings name no server of their own:
the SQLite file and, when nothing answers at the default Redis address, a redis-server of its
own. Both keep their data in `.devhost/` of the working directory."""

import contextlib
import logging
from collections.abc import Iterator, Mapping
from pathlib import Path
from typing import Any

from devhost.redis_server import answers, start_redis, stop_redis
from vantix.qel.aaa import broker

logger = logging.getLogger(__name__)

FOLDER = Path(".devhost")
DATABASE_FILE = "orvela-aaa.sqlite3"

# The host layer's Redis settings and their defaults: databases of one server.
REDIS_SETTINGS = {
    "REDIS_URL": broker.DEFAULT_REDIS_URL,
    "SESSION_CACHE_URL": broker.DEFAULT_SESSION_CACHE_URL,
    "CHANNEL_STORE_URL": broker.DEFAULT_CHANNEL_STORE_URL,
}


def folder() -> Path:
    FOLDER.mkdir(exist_ok=True)
    return FOLDER


def with_database(settings: Mapping[str, Any]) -> dict[str, Any]:
    """The settings, with DATABASE_URL an SQLite file in `.devhost/` when they set none."""
    if "DATABASE_URL" in settings:
        return dict(settings)
    path = (folder() / DATABASE_FILE).resolve()
    return dict(settings) | {"DATABASE_URL": f"sqlite:///{path}"}


@contextlib.contextmanager
def servers(settings: Mapping[str, Any]) -> Iterator[dict[str, Any]]:
    """The settings as the host runs with them: `with_database`, and the Redis URLs left at
    their defaults pointed at a redis-server of the host's own when nothing answers at the
    default address. That server lives until the block ends; configured URLs stay as they
    are."""
    settings = with_database(settings)
    defaulted = {
        name: default
        for name, default in REDIS_SETTINGS.items()
        if settings.get(name, default) == default
    }
    if not defaulted or any(answers(url) for url in defaulted.values()):
        yield settings
        return

    process, url = start_redis(folder(), persist=True)
    server = url.rsplit("/", 1)[0]
    logger.info("no Redis server answers at the default address: started one at %s", server)
    try:
        # The same database number as in the default URL.
        yield settings | {
            name: f"{server}/{default.rsplit('/', 1)[1]}" for name, default in defaulted.items()
        }
    finally:
        stop_redis(process)
