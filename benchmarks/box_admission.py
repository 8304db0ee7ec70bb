"""Box admission: the channel API's own work per box answer (channel list, categories, guide,
serialisation, cache write) against a redis-server of its own seeded with CHANNELS channels in
CATEGORIES categories (each channel in two) and a day of guide per channel (24 programmes),
beside the same work done by a plain-Python build of the same steps, and the floor: the same
Redis reads issued one by one with redis-py (one scan walk, one GET per channel key, the
category list, one GET per guide occurrence). The module's work is timed through a renewal
(`TunerFeedRenew.post`, which builds the same box answer as an admission) whose host part (the
refresh-token row, the new token) is stubbed to answer at once; it includes the three reads of
the session chain and the cache write, which the floor does not. Best of ROUNDS rounds, the
three measured in turn. Not a test; run it to compare changes:

    .venv/bin/python benchmarks/box_admission.py [--channels N] [--categories N] [--rounds N]
"""

import argparse
import dataclasses
import json
import operator
import sys
import tempfile
import time
from datetime import datetime, timedelta
from pathlib import Path

import redis
from flask import Flask, Response
from flask_restful import reqparse

# The tests' support code, and the repository root for the development host it uses.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from support.redis_server import start_redis  # noqa: E402
from vantix.qel.aaa import database, tunerfeed
from vantix.qel.aaa.broker import Broker
from vantix.qel.aaa.services.almanac import Almanac, EpgForChannelDTO, EpgRepository

TOKEN = "bench-access-token-0123456789abcdef"
PATTERN = "ch:BZ*"
SCAN_COUNT = 1000
FORMAT = "%Y-%m-%d %H:%M:%S"


def seed(cache: redis.Redis, channels: redis.Redis, count: int, categories: int) -> None:
    groups = [f"grp-{n}" for n in range(25)]
    cache.set(
        TOKEN,
        json.dumps({"rt": "r", "chgids": groups, "chgids_fixeds_not_granted": groups[-2:]}),
    )
    channels.set(
        "categories", json.dumps([{"id": n, "name": f"Category {n}"} for n in range(categories)])
    )
    midnight = datetime.now().replace(hour=0, minute=0, second=0, microsecond=0)
    day = [
        {
            "start": (midnight + timedelta(hours=h)).strftime(FORMAT),
            "stop": (midnight + timedelta(hours=h + 1)).strftime(FORMAT),
            "title": f"Programme {h}",
        }
        for h in range(24)
    ]
    with channels.pipeline(transaction=False) as pipe:
        for n in range(count):
            uid = f"uid-{n:04d}"
            record = {
                "uid": uid,
                "name": f"Channel {n}",
                "number": (n * 7919) % count,
                "rating": 18 if n % 50 == 0 else 12,
                "live": n % 97 != 0,
                "gid": groups[n % len(groups)],
                "categories": [n % categories, (n + 1) % categories],
            }
            pipe.set(f"ch:BZ{uid}", json.dumps(record))
            pipe.set(f"guide:{uid}", json.dumps(day))
        pipe.execute()


MAC = "02:00:5E:00:BE:01"
ANSWER_KEY = f"auth:mac:{MAC}"
NEW_TOKEN = {
    "token": TOKEN,
    "access_token_hashed": "hashed",
    "plain_parpass": "1234",
    "lifetime": 14400,
}


class HostStub:
    """The host's part of a renewal, answered at once: the session row and the new token
    (the access token whose record `seed` wrote), so that only the module's work is timed."""

    @staticmethod
    def gen_access_token(DB, row) -> dict:
        return dict(NEW_TOKEN)

    def on(self, model):
        return self

    @property
    def query(self):
        return self

    def get(self, rt):
        return object()


def module_work(app) -> bytes:
    """One renewal through the module: the session chain (three reads), then the channel
    list, categories, guide, serialisation and the cache write of the box answer."""
    with app.test_request_context(f"/tunerfeed/renew?mac={MAC}", method="POST"):
        response = tunerfeed.TunerFeedRenew().post()
    assert response.status_code == 200, response.status_code
    return response.get_data()


# The same steps in plain Python.
@dataclasses.dataclass
class Channel:
    id: str
    name: str
    number: str
    is_adult: bool
    categories: list | None


def py_allowed(channel, token) -> bool:
    if not channel or not channel["live"]:
        return False
    full = "*" in token["chgids"]
    granted = channel["gid"] in token["chgids"]
    not_withheld = channel["gid"] not in token["chgids_fixeds_not_granted"]
    return full or (granted and not_withheld)


def py_channels(t: str) -> list:
    stored = Broker.L8.get(t)
    if not stored:
        return []
    token = json.loads(stored)
    store = Broker.GBROKER
    granted = []
    cursor = 0
    while True:
        cursor, keys = store.scan(cursor, match=PATTERN, count=SCAN_COUNT)
        if keys:
            pipe = store.pipeline(transaction=False)
            for key in keys:
                pipe.get(key)
            for value in pipe.execute():
                if value:
                    record = json.loads(value)
                    if py_allowed(record, token):
                        granted.append(record)
        if cursor == 0:
            break
    granted.sort(key=operator.itemgetter("number"))
    return granted


def py_categories(channels: list) -> dict:
    stored = Broker.GBROKER.get("categories")
    if not stored:
        raise Exception("Categories not found")
    result = {}
    for category in json.loads(stored):
        result[category["name"]] = []
        for channel in channels:
            if category["id"] in channel.categories:
                entry = dataclasses.asdict(channel)
                del entry["categories"]
                result[category["name"]].append(entry)
        if not result[category["name"]]:
            del result[category["name"]]
    return result


def py_guide(answer: dict) -> dict:
    service = Almanac(EpgRepository(Broker.GBROKER))
    start = datetime.now().strftime(FORMAT)
    end = (datetime.now() + timedelta(hours=2)).strftime(FORMAT)
    for entries in answer["categories"].values():
        for entry in entries:
            query = EpgForChannelDTO(channel_id=entry["id"], start=start, end=end)
            entry["epg"] = [epg.to_response() for epg in service.get_epgs_for_channel(query)]
    return answer


def python_work(app) -> bytes:
    """The same renewal in plain Python."""
    with app.test_request_context(f"/tunerfeed/renew?mac={MAC}", method="POST"):
        parser = reqparse.RequestParser()
        parser.add_argument("rtoken", type=str, location="args")
        parser.add_argument("mac", type=str, location="args")
        mac = parser.parse_args()["mac"]
        cache = Broker.L8
        hashed = json.loads(cache.get(f"auth:mac:{mac}")).get("token")
        access_token = cache.get(f"token:hashed:{hashed}")
        json.loads(cache.get(access_token))["rt"]
        new = HostStub.gen_access_token(None, object())
        channels = [
            Channel(r["uid"], r["name"], str(r["number"]), r["rating"] == 18, r["categories"])
            for r in py_channels(new["token"])
        ]
        answer = {
            "hour": datetime.now().strftime(FORMAT),
            "parpass": new["plain_parpass"],
            "token": new["access_token_hashed"],
            "lifetime": new["lifetime"],
            "categories": py_categories(channels),
        }
        py_guide(answer)
        json.dumps(answer)
        cached = json.dumps({name: value for name, value in answer.items() if name != "parpass"})
        cache.set(f"auth:mac:{mac}", cached, ex=answer["lifetime"])
        response = Response(json.dumps({"token": answer["token"]}), content_type="application/json")
    return response.get_data()


def floor_reads(occurrences: list[str]) -> None:
    """The reads of one admission, one by one: the access-token record, the scan walk with one
    GET per channel key, the category list and one GET per guide occurrence."""
    store = Broker.GBROKER
    Broker.L8.get(TOKEN)
    cursor = 0
    while True:
        cursor, keys = store.scan(cursor, match=PATTERN, count=SCAN_COUNT)
        for key in keys:
            store.get(key)
        if cursor == 0:
            break
    store.get("categories")
    for uid in occurrences:
        store.get(f"guide:{uid}")


def guide_reads(occurrences: list[str]) -> None:
    """The guide occurrences alone, each through the guide service as the module reads them."""
    service = Almanac(EpgRepository(Broker.GBROKER))
    start = datetime.now().strftime(FORMAT)
    end = (datetime.now() + timedelta(hours=2)).strftime(FORMAT)
    for uid in occurrences:
        service.get_epgs_for_channel(EpgForChannelDTO(channel_id=uid, start=start, end=end))


def timed(work) -> float:
    began = time.perf_counter()
    work()
    return time.perf_counter() - began


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--channels", type=int, default=500)
    parser.add_argument("--categories", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=15)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        process, url = start_redis(Path(folder))
        try:
            base = url.rsplit("/", 1)[0]
            Broker.L8 = redis.Redis.from_url(f"{base}/1")
            Broker.GBROKER = redis.Redis.from_url(f"{base}/2")
            seed(Broker.L8, Broker.GBROKER, arguments.channels, arguments.categories)
            Broker.L8.set(ANSWER_KEY, json.dumps({"token": "hashed"}))
            Broker.L8.set("token:hashed:hashed", TOKEN)
            database.DB = HostStub()
            tunerfeed.Auth = HostStub
            app = Flask("box-admission")

            answers = []
            for work in (module_work, python_work):
                assert work(app) == b'{"token": "hashed"}'
                answers.append({**json.loads(Broker.L8.get(ANSWER_KEY)), "hour": ""})
            assert answers[0] == answers[1], "the two builds answer differently"
            occurrences = [
                entry["id"] for entries in answers[0]["categories"].values() for entry in entries
            ]

            results = {"module": [], "python": [], "floor": [], "guide": []}
            for _ in range(arguments.rounds):
                results["module"].append(timed(lambda: module_work(app)))
                results["python"].append(timed(lambda: python_work(app)))
                results["floor"].append(timed(lambda: floor_reads(occurrences)))
                results["guide"].append(timed(lambda: guide_reads(occurrences)))
        finally:
            process.terminate()
            process.wait(timeout=10)

    module, python, floor, guide = (
        min(results[name]) for name in ("module", "python", "floor", "guide")
    )
    print(
        f"{arguments.channels} channels in {arguments.categories} categories, each in two, "
        f"24 programmes each; {len(occurrences)} channel entries; "
        f"best of {arguments.rounds} rounds"
    )
    print(f"module work:          {module * 1000:7.1f} ms  {module / floor:.2f}x floor")
    print(f"plain-Python build:   {python * 1000:7.1f} ms  {python / floor:.2f}x floor")
    print(f"floor (Redis reads):  {floor * 1000:7.1f} ms")
    print(
        f"the guide service alone, on the same channel entries: {guide * 1000:.1f} ms; "
        f"without it, module {(module - guide) * 1000:.1f} ms, "
        f"plain Python {(python - guide) * 1000:.1f} ms"
    )


if __name__ == "__main__":
    main()
