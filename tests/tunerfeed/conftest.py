"""Fixtures of the box channel API: a small Flask application serving both resources over
the host layer (SQLite through `database.DB`, the session cache and channel store on two
databases of the test Redis server), a demo organisation, and a fixed local time zone and
clock."""

import json
import os
import time
from collections.abc import Iterator
from datetime import datetime

import pytest
import redis
from flask import Flask
from flask_restful import Api

from vantix.qel.aaa import database, tunerfeed
from vantix.qel.aaa.tunerfeed import TunerFeed, TunerFeedRenew

MAC = "00:1A:2B:3C:4D:5E"
NOW = datetime(2024, 3, 10, 23, 30, 15)


@pytest.fixture(autouse=True)
def time_zone() -> Iterator[None]:
    """Local time is São Paulo's (UTC-3 in March 2024) for every test here."""
    previous = os.environ.get("TZ")
    os.environ["TZ"] = "America/Sao_Paulo"
    time.tzset()
    yield
    if previous is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = previous
    time.tzset()


@pytest.fixture
def clock(monkeypatch):
    """clock(moment): the module's local clock reads `moment` (NOW until set otherwise)."""

    class Clock(datetime):
        reading = NOW

        @classmethod
        def now(cls, tz=None):
            return cls.reading

    def set_to(moment: datetime) -> None:
        Clock.reading = moment

    monkeypatch.setattr(tunerfeed, "datetime", Clock)
    return set_to


@pytest.fixture
def cache(stores):
    """The session cache (`Broker.L8`)."""
    return stores[0]


class ChannelStore:
    """The channel store (`Broker.GBROKER`): channel records, the category list, guides."""

    def __init__(self, client):
        self.client = client

    def channel(self, uid, number, gid="news", categories=(1,), live=True, rating=0, **more):
        record = {"uid": uid, "name": f"Channel {uid}", "number": number, "rating": rating}
        record.update(live=live, gid=gid, categories=list(categories), **more)
        self.client.set(f"ch:BZ{uid}", json.dumps(record))
        return record

    def categories(self, *pairs):
        self.client.set("categories", json.dumps([{"id": i, "name": n} for i, n in pairs]))

    def guide(self, uid, *programmes):
        entries = [{"start": s, "stop": e, "title": t} for s, e, t in programmes]
        self.client.set(f"guide:{uid}", json.dumps(entries))


@pytest.fixture
def channels(stores) -> ChannelStore:
    return ChannelStore(stores[1])


@pytest.fixture
def other_channel_store(redis_server) -> ChannelStore:
    """A second channel store, database 3 of the test Redis server, emptied."""
    client = redis.Redis.from_url(redis_server.rsplit("/", 1)[0] + "/3")
    client.flushdb()
    return ChannelStore(client)


@pytest.fixture
def app(redis_url, stores, host_db) -> Flask:
    application = Flask("tunerfeed-tests")
    database.init_app(application)
    api = Api(application)
    api.add_resource(TunerFeed, "/tunerfeed")
    api.add_resource(TunerFeedRenew, "/tunerfeed/renew")
    return application


@pytest.fixture
def client(app):
    return app.test_client()


@pytest.fixture
def organisation(host_db, channels, clock):
    """One active box (MAC) of account 1, whose package grants the group "news"; three
    channels (one of another group), two categories and a guide for channel "a"."""
    host_db.session.add_all(
        [
            host_db.Device(id=1, mac_address=MAC, serial_number="SN1", status="active"),
            host_db.Account(id=1, username="alice", parpass="4321"),
            host_db.Subscription(id=1, name="news", type="custom"),
            host_db.Channel(gid="news"),
        ]
    )
    host_db.session.commit()
    host_db.session.add_all(
        [
            host_db.AccountDevice(device_id=1, acc_id=1),
            host_db.AccountSubscription(acc_id=1, sub_id=1),
            host_db.SubscriptionChannel(sub_id=1, ch_gid="news"),
        ]
    )
    host_db.session.commit()
    channels.categories((1, "Notícias"), (2, "Esportes"))
    channels.channel("a", 2, categories=(1, 2), name="Canal Ação")
    channels.channel("b", 10, categories=(1,), rating=18)
    channels.channel("c", 1, gid="sports", categories=(1,))
    channels.guide(
        "a",
        ("2024-03-10 22:00:00", "2024-03-10 23:00:00", "Ended"),
        ("2024-03-10 23:00:00", "2024-03-11 00:00:00", "Late news"),
        ("2024-03-11 01:30:15", "2024-03-11 02:00:00", "After the window"),
    )
    return host_db
