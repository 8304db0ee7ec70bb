"""Fixtures of the device and guide services: a SQLite database per test, the device
registry of one organisation over it and the Redis server, and a fixed local time zone."""

import os
import time
from collections.abc import Iterator

import pytest
from sqlalchemy import event

from vantix.qel.aaa.database import Database
from vantix.qel.aaa.services.unit_ledger import DeviceBroker, DeviceRepository, UnitLedger

DOMAIN = "isp.example.net"


@pytest.fixture
def db(tmp_path) -> Iterator[Database]:
    """A database handle on an empty SQLite file of this test."""
    database = Database(f"sqlite:///{tmp_path / 'devices.sqlite3'}")
    yield database
    database.close()


@pytest.fixture
def reads(db) -> list[str]:
    """The SELECT statements that the database runs from now on."""
    statements: list[str] = []

    def record(conn, cursor, statement, parameters, context, executemany):
        if statement.lstrip().upper().startswith("SELECT"):
            statements.append(statement)

    event.listen(db.engine, "before_cursor_execute", record)
    yield statements
    event.remove(db.engine, "before_cursor_execute", record)


@pytest.fixture
def broker(redis_url) -> DeviceBroker:
    return DeviceBroker(DOMAIN)


@pytest.fixture
def repository(db) -> DeviceRepository:
    return DeviceRepository(db)


@pytest.fixture
def ledger(broker, repository) -> UnitLedger:
    return UnitLedger(broker, repository)


@pytest.fixture
def time_zone() -> Iterator:
    """time_zone(name): the process's local time zone for the rest of the test."""
    previous = os.environ.get("TZ")

    def use(name: str) -> None:
        os.environ["TZ"] = name
        time.tzset()

    yield use
    if previous is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = previous
    time.tzset()
