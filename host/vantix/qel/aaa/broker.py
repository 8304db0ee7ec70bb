"""The host's broker stores: Redis servers that hold caches shared by every request.

``BaseBroker`` is one organisation's cache of one entity kind. Its entries live under keys
built from the organisation domain, the entity name and the caller's key, each component
percent-encoded, so that no domain (it comes from a request header) and no caller key can
reach another organisation's or another entity's entries, and no caller key can alias the
cached list. Records are stored as JSON and come back validated as the record class.

``Broker.L8`` is the session cache (box answers, hashed tokens, access-token records) and
``Broker.GBROKER`` the channel store (channel records, categories, guides): plain Redis
clients, read anew at each use so that a changed setting or an assigned client is seen.

Settings:

- ``REDIS_URL``: the Redis server of the broker stores, as a redis-py URL.
- ``SESSION_CACHE_URL``: the Redis database of the session cache `Broker.L8`.
- ``CHANNEL_STORE_URL``: the Redis database of the channel store `Broker.GBROKER`.
"""

import functools
import threading
from typing import Any
from urllib.parse import quote

import redis
from pydantic import TypeAdapter

from vantix.qel.aaa.config import Config

DEFAULT_REDIS_URL = "redis://127.0.0.1:6379/0"
DEFAULT_SESSION_CACHE_URL = "redis://127.0.0.1:6379/1"
DEFAULT_CHANNEL_STORE_URL = "redis://127.0.0.1:6379/2"

_clients: dict[str, redis.Redis] = {}
_clients_lock = threading.Lock()


def connection(url: str) -> redis.Redis:
    """The client of the Redis server at `url`; one per URL, shared by every thread (its
    connection pool is thread-safe)."""
    with _clients_lock:
        client = _clients.get(url)
        if client is None:
            client = _clients[url] = redis.Redis.from_url(url)
        return client


@functools.lru_cache(maxsize=64)
def _adapter(kind: Any) -> TypeAdapter:
    return TypeAdapter(kind)


def _segment(text: str) -> str:
    if not isinstance(text, str):
        raise TypeError(f"broker key components must be text, not {type(text).__name__}")
    return quote(text, safe="")


class BaseBroker:
    """An organisation's cache of one entity kind: single records by key, and one list."""

    def __init__(self, domain: str, entity: str, record_cls: type) -> None:
        self.domain = domain
        self.entity = entity
        self.record_cls = record_cls
        self._prefix = f"broker:{_segment(domain)}:{_segment(entity)}"

    @property
    def client(self) -> redis.Redis:
        return connection(Config.get("REDIS_URL", DEFAULT_REDIS_URL))

    def key_of(self, key: str) -> str:
        """The Redis key of the entry stored under `key`."""
        return f"{self._prefix}:key:{_segment(key)}"

    @property
    def list_key(self) -> str:
        """The Redis key of the stored list; no entry key can take this form."""
        return f"{self._prefix}:all"

    def find_by_key(self, key: str) -> Any:
        """The record stored under `key`, or None."""
        stored = self.client.get(self.key_of(key))
        if not stored:
            return None
        return _adapter(self.record_cls).validate_json(stored)

    def save_by_key(self, key: str, record: Any) -> None:
        self.client.set(self.key_of(key), _adapter(self.record_cls).dump_json(record))

    def delete_by_key(self, key: str) -> None:
        self.client.delete(self.key_of(key))

    def get_all(self) -> list | None:
        """The stored list of records, or None when no list is stored."""
        stored = self.client.get(self.list_key)
        if not stored:
            return None
        return _adapter(list[self.record_cls]).validate_json(stored)

    def save_all(self, records: list) -> None:
        self.client.set(self.list_key, _adapter(list[self.record_cls]).dump_json(records))

    def clear_all(self) -> None:
        """Drops the stored list; entries stored by key stay."""
        self.client.delete(self.list_key)


class _Store:
    """A class attribute that reads as the Redis client of the setting `name`."""

    def __init__(self, name: str, default: str) -> None:
        self.name = name
        self.default = default

    def __get__(self, instance: Any, owner: type | None = None) -> redis.Redis:
        return connection(Config.get(self.name, self.default))


class Broker:
    """The host's shared stores. Assigning ``Broker.L8`` or ``Broker.GBROKER`` replaces the
    store for every later use."""

    L8 = _Store("SESSION_CACHE_URL", DEFAULT_SESSION_CACHE_URL)
    GBROKER = _Store("CHANNEL_STORE_URL", DEFAULT_CHANNEL_STORE_URL)
