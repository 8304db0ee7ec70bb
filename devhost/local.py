"""What the development host provides itself where the settings name no server of their own:
the SQLite file and, when nothing answers at the default Redis address, a redis-server of its
own. Both keep their data in `.devhost/` of the working directory."""

import contextlib
import logging
from collections.abc import Iterator, Mapping
from pathlib import Path
from typing import Any

from devhost.redis_server import answers, start_redis, stop_redis

logger = logging.getLogger(__name__)

FOLDER = Path(".devhost")
DATABASE_FILE = "orvela-aaa.sqlite3"

# The host layer's default Redis server, and the settings that name one of its databases (by
# default, and on the development host's own server).
DEFAULT_REDIS = "redis://127.0.0.1:6379"
REDIS_SETTINGS = {"REDIS_URL": 0, "SESSION_CACHE_URL": 1, "CHANNEL_STORE_URL": 2}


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
        name: database
        for name, database in REDIS_SETTINGS.items()
        if settings.get(name, f"{DEFAULT_REDIS}/{database}") == f"{DEFAULT_REDIS}/{database}"
    }
    if not defaulted or answers(DEFAULT_REDIS):
        yield settings
        return

    process, url = start_redis(folder(), persist=True)
    base = url.rsplit("/", 1)[0]
    logger.info("no Redis server answers at %s: started one at %s", DEFAULT_REDIS, base)
    try:
        yield settings | {name: f"{base}/{database}" for name, database in defaulted.items()}
    finally:
        stop_redis(process)
