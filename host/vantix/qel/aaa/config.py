"""Settings of the host.

The host loads the settings once (the development host from a TOML file, tests directly);
the modules read them through `Config.get` when they use them, never while they load, and
never from the environment. A module passes its documented value as the default, so an
installation that sets nothing behaves as documented.

Settings read by the host itself:

- ``DEFAULT_DOMAIN``: the organisation of a request without a ``Domain`` header.
- ``ORGANISATIONS``: one table per organisation domain; its ``provider`` is the ISP provider
  record (``type``, ``host``, ``secret``, and for RADIUS ``port`` and ``nasip``).
- ``VOD_URL``: base URL of the video-on-demand service.
- ``REDIS_URL``: the Redis server of the broker stores (`vantix.qel.aaa.broker`).
- ``DATABASE_URL``: the database of the handle `DB` (`vantix.qel.aaa.database`).
"""

import threading
import tomllib
from collections.abc import Mapping
from pathlib import Path
from typing import Any

DEFAULT_DOMAIN = "localhost"
DEFAULT_VOD_URL = "http://127.0.0.1:8081/"


class Config:
    """The host's one settings mapping, shared by every request."""

    _values: dict[str, Any] = {}
    _lock = threading.Lock()

    @classmethod
    def load(cls, values: Mapping[str, Any]) -> None:
        """Replaces every setting."""
        with cls._lock:
            cls._values = dict(values)

    @classmethod
    def load_file(cls, path: str | Path) -> None:
        """Replaces every setting with the top-level keys of a TOML file."""
        with open(path, "rb") as file:
            cls.load(tomllib.load(file))

    @classmethod
    def update(cls, **values: Any) -> None:
        """Sets the given settings and keeps the others."""
        with cls._lock:
            cls._values = {**cls._values, **values}

    @classmethod
    def snapshot(cls) -> dict[str, Any]:
        return dict(cls._values)

    @classmethod
    def get(cls, name: str, default: Any = None) -> Any:
        """The setting `name`, or `default` when it is not set."""
        return cls._values.get(name, default)

    @classmethod
    def default_domain(cls) -> str:
        return cls.get("DEFAULT_DOMAIN", DEFAULT_DOMAIN)

    @classmethod
    def organisations(cls) -> Mapping[str, Mapping[str, Any]]:
        return cls.get("ORGANISATIONS", {})

    @classmethod
    def domains(cls) -> list[str]:
        """The organisation domains of this installation."""
        return list(cls.organisations())

    @classmethod
    def organisation(cls, domain: str) -> Mapping[str, Any]:
        """The settings of one organisation; KeyError when it is not configured."""
        return cls.organisations()[domain]


class VOD:
    """The platform's video-on-demand service."""

    @staticmethod
    def get_url() -> str:
        return Config.get("VOD_URL", DEFAULT_VOD_URL)
