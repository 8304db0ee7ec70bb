"""A demo organisation for the box channel API: one active set-top box with the MAC address
DEMO_MAC, its account and package, 30 channels in 5 categories with a day of guide each.

`seed()` writes it into the host's database (`DATABASE_URL`) and the channel store
(`CHANNEL_STORE_URL`); writing it again replaces it. The guide starts at the current hour.
"""

import json
from datetime import datetime, timedelta

from vantix.qel.aaa import database
from vantix.qel.aaa.broker import Broker

DEMO_MAC = "02:00:5E:00:00:01"
DEMO_PARPASS = "0000"
CATEGORIES = ["News", "Sports", "Films", "Kids", "Music"]
CHANNELS_PER_CATEGORY = 6
TIME_FORMAT = "%Y-%m-%d %H:%M:%S"


def _group(category: str) -> str:
    return category.lower()


def _channel_records() -> list[dict]:
    records = []
    for index, category in enumerate(CATEGORIES):
        for n in range(1, CHANNELS_PER_CATEGORY + 1):
            number = index * CHANNELS_PER_CATEGORY + n
            records.append(
                {
                    "uid": f"demo-{number:02d}",
                    "name": f"{category} {n}",
                    "number": number,
                    "rating": 18 if category == "Films" and n == CHANNELS_PER_CATEGORY else 0,
                    "live": True,
                    "gid": _group(category),
                    "categories": [index + 1],
                }
            )
    return records


def _guide(name: str, first_hour: datetime) -> list[dict]:
    return [
        {
            "start": (first_hour + timedelta(hours=h)).strftime(TIME_FORMAT),
            "stop": (first_hour + timedelta(hours=h + 1)).strftime(TIME_FORMAT),
            "title": f"{name}: programme {h + 1}",
        }
        for h in range(24)
    ]


def _seed_database() -> None:
    DB = database.DB
    session = DB.session
    try:
        session.merge(
            DB.Device(id=1, mac_address=DEMO_MAC, serial_number="DEMO-0001", status="active")
        )
        session.merge(
            DB.Account(
                id=1,
                username="demo",
                name="Demo subscriber",
                parpass=DEMO_PARPASS,
                blocked=False,
                max_sessions=None,
            )
        )
        session.merge(DB.Subscription(id=1, name="demo", type="custom"))
        for category in CATEGORIES:
            session.merge(DB.Channel(gid=_group(category), name=category))
        session.merge(DB.AccountDevice(device_id=1, acc_id=1))
        session.merge(DB.AccountSubscription(acc_id=1, sub_id=1))
        for category in CATEGORIES:
            session.merge(DB.SubscriptionChannel(sub_id=1, ch_gid=_group(category)))
        session.commit()
    finally:
        DB.end_session()


def _seed_channel_store() -> None:
    store = Broker.GBROKER
    first_hour = datetime.now().replace(minute=0, second=0, microsecond=0)
    categories = [{"id": n, "name": name} for n, name in enumerate(CATEGORIES, 1)]
    with store.pipeline(transaction=False) as pipe:
        pipe.set("categories", json.dumps(categories))
        for record in _channel_records():
            pipe.set(f"ch:BZ{record['uid']}", json.dumps(record))
            pipe.set(f"guide:{record['uid']}", json.dumps(_guide(record["name"], first_hour)))
        pipe.execute()


def seed() -> None:
    """Writes the demo organisation."""
    _seed_database()
    _seed_channel_store()


def seeded() -> bool:
    """Whether the demo box and the channel store's category list are there."""
    DB = database.DB
    try:
        device = DB.on("Device").query.filter_by(mac_address=DEMO_MAC).first()
    finally:
        DB.end_session()
    return device is not None and bool(Broker.GBROKER.exists("categories"))
