"""The host's database: its row models, the handles the modules query and write through, and
the schema base that renders rows as mappings.

A handle (`Database`) reaches one database by SQLAlchemy URL: ``DB.on("Device").query`` is a
query over the model's rows, ``DB.Device(**fields)`` builds a row, and ``DB.session`` is the
session of the calling thread. The tables are created on first use when they are missing.

Resources take the handle through `with_db`; `init_app` ends each request's sessions.
`DBAdmin(domain)` opens one organisation's database for raw statements.

Settings:

- ``DATABASE_URL``: the database of the module-level handle `DB`, any SQLAlchemy URL; an
  embedded SQLite file by default.
- ``ORGANISATIONS.<domain>.database_url``: the database of one organisation for `DBAdmin`;
  ``DATABASE_URL`` when it is not set.
"""

import functools
import threading
import weakref
from collections.abc import Callable
from datetime import datetime
from typing import Any

from flask_marshmallow import Marshmallow
from sqlalchemy import (
    Boolean,
    DateTime,
    Engine,
    ForeignKey,
    Integer,
    String,
    create_engine,
    event,
    inspect,
)
from sqlalchemy.orm import (
    DeclarativeBase,
    Mapped,
    Query,
    Session,
    mapped_column,
    relationship,
    scoped_session,
    sessionmaker,
    with_parent,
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


class Account(Base):
    """A subscriber account of the organisation."""

    __tablename__ = "account"

    id: Mapped[int] = mapped_column(primary_key=True)
    email: Mapped[str | None] = mapped_column(String(255))
    username: Mapped[str | None] = mapped_column(String(255), unique=True)
    name: Mapped[str | None] = mapped_column(String(255))
    validated_email: Mapped[bool] = mapped_column(Boolean, default=False)
    managerurl: Mapped[str | None] = mapped_column(String(1024))
    # The parental password the boxes ask for, handed to them as it is.
    parpass: Mapped[str | None] = mapped_column(String(255))
    blocked: Mapped[bool] = mapped_column(Boolean, default=False)
    # Live sessions the account may hold at once; None: no limit.
    max_sessions: Mapped[int | None] = mapped_column(Integer)

    refresh_tokens: Mapped[list["RefreshToken"]] = relationship(back_populates="account")


class RefreshToken(Base):
    """One session of an account. The token text is the key: the access-token record names
    it as ``rt``, and it is found by primary key and by ``token`` alike."""

    __tablename__ = "refresh_token"

    token: Mapped[str] = mapped_column(String(255), primary_key=True)
    acc_id: Mapped[int] = mapped_column(ForeignKey("account.id"))
    created_at: Mapped[datetime | None] = mapped_column(Timestamp, default=_now)
    expires_at: Mapped[datetime | None] = mapped_column(Timestamp)

    account: Mapped[Account] = relationship(back_populates="refresh_tokens")


class HashEmailValidation(Base):
    """A pending e-mail confirmation: the code mailed to the address."""

    __tablename__ = "hash_email_validation"

    id: Mapped[int] = mapped_column(primary_key=True, autoincrement=True)
    acc_id: Mapped[int] = mapped_column(Integer, index=True)
    hash: Mapped[str] = mapped_column(String(128), index=True)
    email: Mapped[str | None] = mapped_column(String(255))
    created_at: Mapped[datetime | None] = mapped_column(Timestamp)


class Subscription(Base):
    """A package: type 'full' (every channel), 'svod', or a custom package of channels."""

    __tablename__ = "subscription"

    id: Mapped[int] = mapped_column(primary_key=True)
    name: Mapped[str | None] = mapped_column(String(255))
    type: Mapped[str | None] = mapped_column(String(32))


class AccountSubscription(Base):
    __tablename__ = "account_subscription"

    acc_id: Mapped[int] = mapped_column(ForeignKey("account.id"), primary_key=True)
    sub_id: Mapped[int] = mapped_column(ForeignKey("subscription.id"), primary_key=True)


class Channel(Base):
    """A channel group. A fixed one is withheld from accounts whose own packages lack it,
    even where another grant would name it."""

    __tablename__ = "channel"

    gid: Mapped[str] = mapped_column(String(255), primary_key=True)
    # Stored as `channel_name`: the metrics' custom count joins this table and orders by a
    # bare `name`, which must name the subscription's alone.
    name: Mapped[str | None] = mapped_column("channel_name", String(255))
    fixed: Mapped[bool] = mapped_column(Boolean, default=False)


class SubscriptionChannel(Base):
    __tablename__ = "subscription_channel"

    sub_id: Mapped[int] = mapped_column(ForeignKey("subscription.id"), primary_key=True)
    ch_gid: Mapped[str] = mapped_column(ForeignKey("channel.gid"), primary_key=True)


class DefaultSubscription(Base):
    """A package every account of the organisation has."""

    __tablename__ = "default_subscription"

    sub_id: Mapped[int] = mapped_column(ForeignKey("subscription.id"), primary_key=True)


class AccountDevice(Base):
    """The account a set-top box belongs to."""

    __tablename__ = "account_device"

    device_id: Mapped[int] = mapped_column(ForeignKey("devices.id"), primary_key=True)
    acc_id: Mapped[int] = mapped_column(ForeignKey("account.id"), index=True)


def _sqlite_pragmas(connection: Any, record: Any) -> None:
    # Write-ahead logging: readers on other workers do not block a writer, and a commit does
    # not rewrite a journal file.
    cursor = connection.cursor()
    cursor.execute("PRAGMA journal_mode=WAL")
    cursor.execute("PRAGMA synchronous=NORMAL")
    cursor.close()


MODELS: dict[str, type[Base]] = {
    model.__name__: model
    for model in (
        Device,
        Account,
        RefreshToken,
        HashEmailValidation,
        Subscription,
        AccountSubscription,
        Channel,
        SubscriptionChannel,
        DefaultSubscription,
        AccountDevice,
    )
}


class _Query(Query):
    """A query whose `get` reads by primary key through the session (``Query.get`` of
    SQLAlchemy 2 warns that it is legacy)."""

    def get(self, ident: Any) -> Any:
        return self.session.get(self.column_descriptions[0]["entity"], ident)

    def with_parent(self, instance: Any, property: Any = None) -> Query:
        """The rows related to `instance` (``Query.with_parent`` warns that it is legacy):
        through `property`, or through the one relationship of the instance's model that
        leads to this query's model."""
        if property is None:
            entity = self.column_descriptions[0]["entity"]
            mapper = inspect(instance).mapper
            (relation,) = [r for r in mapper.relationships if r.mapper.class_ is entity]
            property = getattr(mapper.class_, relation.key)
        return self.filter(with_parent(instance, property))


class _ModelRows:
    """The rows of one model, as seen through a handle's session."""

    def __init__(self, database: "Database", model: type[Base]) -> None:
        self._database = database
        self._model = model

    @property
    def query(self) -> Query:
        return self._database.session.query(self._model)


_handles: "weakref.WeakSet[Database]" = weakref.WeakSet()


class Database:
    """A handle on one database. Without a URL it reaches ``DATABASE_URL`` as set when the
    handle is first used."""

    def __init__(self, url: str | None = None) -> None:
        self._url = url
        self._engine: Engine | None = None
        self._sessions: scoped_session | None = None
        self._lock = threading.Lock()
        _handles.add(self)

    def _ready(self) -> scoped_session:
        with self._lock:
            if self._sessions is None:
                url = self._url or Config.get("DATABASE_URL", DEFAULT_DATABASE_URL)
                # Statement errors leave out the bound values: they may be secrets (codes,
                # tokens) and the errors' texts reach logs and answers.
                engine = create_engine(url, hide_parameters=True)
                if engine.dialect.name == "sqlite":
                    event.listen(engine, "connect", _sqlite_pragmas)
                Base.metadata.create_all(engine)
                self._engine = engine
                self._sessions = scoped_session(sessionmaker(engine, query_cls=_Query))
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

    def end_session(self) -> None:
        """Rolls back and ends the calling thread's session, if it has one."""
        sessions = self._sessions
        if sessions is not None:
            sessions.remove()

    def close(self) -> None:
        """Ends the sessions and the engine's connections; the next use reconnects."""
        with self._lock:
            if self._sessions is not None:
                self._sessions.remove()
                self._engine.dispose()
                self._sessions = None
                self._engine = None


DB = Database()


def with_db(handler: Callable[..., Any]) -> Callable[..., Any]:
    """Decorates a resource method: it is called as ``handler(self, DB, ...)`` with the
    module's handle `DB` as it stands when the call is made. The constructor and the handler
    of one request run on one thread and so share that handle's session."""

    @functools.wraps(handler)
    def call(self: Any, *args: Any, **kwargs: Any) -> Any:
        return handler(self, globals()["DB"], *args, **kwargs)

    return call


def end_request(*_: Any) -> None:
    """Ends the calling thread's sessions of every handle: what a request left uncommitted is
    rolled back."""
    for handle in list(_handles):
        handle.end_session()


def init_app(app: Any) -> None:
    """Ends each request's database sessions when the request ends."""
    app.teardown_appcontext(end_request)


_organisation_handles: dict[str, Database] = {}
_organisation_lock = threading.Lock()


def organisation_database(domain: str) -> Database:
    """The handle on one organisation's database; one per database URL."""
    organisation = Config.organisations().get(domain) or {}
    url = organisation.get("database_url") or Config.get("DATABASE_URL", DEFAULT_DATABASE_URL)
    with _organisation_lock:
        handle = _organisation_handles.get(url)
        if handle is None:
            handle = _organisation_handles[url] = Database(url)
        return handle


class DBAdmin:
    """One organisation's database for raw statements: ``with DBAdmin(domain) as admin:
    admin.session.execute(text(...))``. The session is its own and ends with the block."""

    def __init__(self, domain: str) -> None:
        self.domain = domain
        self.session: Session | None = None

    def __enter__(self) -> "DBAdmin":
        engine = organisation_database(self.domain).engine
        self.session = Session(engine)
        return self

    def __exit__(self, *exc_info: Any) -> None:
        session, self.session = self.session, None
        if session is not None:
            session.close()
