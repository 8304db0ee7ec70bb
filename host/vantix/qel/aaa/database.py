"""The host's database: its row models, the handle the modules query and write through, and
the schema base that renders rows as mappings.

A handle (`Database`) reaches one database by SQLAlchemy URL: ``DB.on("Device").query`` is a
query over the model's rows, ``DB.Device(**fields)`` builds a row, and ``DB.session`` is the
session of the calling thread. The tables are created on first use when they are missing.

Settings:

- ``DATABASE_URL``: the database of the module-level handle `DB`, any SQLAlchemy URL; an
  embedded SQLite file by default.
"""

import threading
from datetime import datetime
from typing import Any

from flask_marshmallow import Marshmallow
from sqlalchemy import DateTime, Engine, String, create_engine, event
from sqlalchemy.orm import (
    DeclarativeBase,
    Mapped,
    Query,
    mapped_column,
    scoped_session,
    sessionmaker,
)
from sqlalchemy.types import TypeDecorator

from vantix.qel.aaa.config import Config

DEFAULT_DATABASE_URL = "sqlite:///orvela-aaa.sqlite3"

# The schema base: subclasses name their members in `Meta.fields`; date-times dump as ISO text.
MARSH = Marshmallow()


class Base(DeclarativeBase):
    pass


class Timestamp(TypeDecorator):
    """A date-time column that also takes the ISO 8601 text that the schema renders. Stored
    times carry no zone: they are the machine's local time, so a zoned value is stored as
    the same instant in local time."""

    impl = DateTime
    cache_ok = True

    def process_bind_param(self, value: Any, dialect: Any) -> Any:
        if isinstance(value, str):
            value = datetime.fromisoformat(value)
        if isinstance(value, datetime) and value.tzinfo is not None:
            return value.astimezone().replace(tzinfo=None)
        return value


def _now() -> datetime:
    return datetime.now().replace(microsecond=0)


class Device(Base):
    """A set-top box of the organisation."""

    __tablename__ = "devices"

    id: Mapped[int] = mapped_column(primary_key=True)
    mac_address: Mapped[str | None] = mapped_column(String(255), unique=True)
    serial_number: Mapped[str | None] = mapped_column(String(255), unique=True)
    status: Mapped[str | None] = mapped_column(String(255))
    created_at: Mapped[datetime | None] = mapped_column(Timestamp, default=_now)
    updated_at: Mapped[datetime | None] = mapped_column(Timestamp)
    deleted_at: Mapped[datetime | None] = mapped_column(Timestamp)

    def __init__(self, **fields: Any) -> None:
        # A row built without a creation time gets the time of its insert.
        if fields.get("created_at") is None:
            fields.pop("created_at", None)
        super().__init__(**fields)


def _sqlite_pragmas(connection: Any, record: Any) -> None:
    # Write-ahead logging: readers on other workers do not block a writer, and a commit does
    # not rewrite a journal file.
    cursor = connection.cursor()
    cursor.execute("PRAGMA journal_mode=WAL")
    cursor.execute("PRAGMA synchronous=NORMAL")
    cursor.close()


MODELS: dict[str, type[Base]] = {"Device": Device}


class _ModelRows:
    """The rows of one model, as seen through a handle's session."""

    def __init__(self, database: "Database", model: type[Base]) -> None:
        self._database = database
        self._model = model

    @property
    def query(self) -> Query:
        return self._database.session.query(self._model)


class Database:
    """A handle on one database. Without a URL it reaches ``DATABASE_URL`` as set when the
    handle is first used."""

    def __init__(self, url: str | None = None) -> None:
        self._url = url
        self._engine: Engine | None = None
        self._sessions: scoped_session | None = None
        self._lock = threading.Lock()

    def _ready(self) -> scoped_session:
        with self._lock:
            if self._sessions is None:
                url = self._url or Config.get("DATABASE_URL", DEFAULT_DATABASE_URL)
                engine = create_engine(url)
                if engine.dialect.name == "sqlite":
                    event.listen(engine, "connect", _sqlite_pragmas)
                Base.metadata.create_all(engine)
                self._engine = engine
                self._sessions = scoped_session(sessionmaker(engine))
            return self._sessions

    @property
    def engine(self) -> Engine:
        self._ready()
        return self._engine

    @property
    def session(self) -> scoped_session:
        """The session of the calling thread."""
        return self._ready()

    def on(self, model_name: str) -> _ModelRows:
        """The rows of the model named `model_name`."""
        return _ModelRows(self, self._model(model_name))

    def __getattr__(self, name: str) -> type[Base]:
        if name in MODELS:
            return MODELS[name]
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    @staticmethod
    def _model(name: str) -> type[Base]:
        try:
            return MODELS[name]
        except KeyError:
            raise LookupError(f"no model named {name!r}") from None

    def close(self) -> None:
        """Ends the sessions and the engine's connections; the next use reconnects."""
        with self._lock:
            if self._sessions is not None:
                self._sessions.remove()
                self._engine.dispose()
                self._sessions = None
                self._engine = None


DB = Database()
