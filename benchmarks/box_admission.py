"""Box admission: the channel API's own work per box answer (channel list, categories, guide,
serialisation, cache write) against a redis-server of its own seeded with CHANNELS channels in
CATEGORIES categories (each channel in two) and a day of guide per channel (24 programmes),
beside the same work done by the plain-Python build of the same steps (benchmarks/plain/),
and the floor: the same Redis reads issued one by one with redis-py (one scan walk, one GET
per channel key, the category list, one GET per guide occurrence). The work is timed through
a renewal (`TunerFeedRenew.post`, which builds the same box answer as an admission) whose
host part (the refresh-token row, the new token) is stubbed to answer at once; it includes
the three reads of the session chain and the cache write, which the floor does not. The
plain-Python build runs twice: with its own plain guide reader, and with the module's guide
reader (`vantix.qel.aaa.services.almanac`), so that the second differs from the module in the
channel API's own steps alone. ROUNDS rounds, each measuring all of them in turn; times are
the best of the rounds, ratios the median of the rounds' ratios. Not a test; run it to
compare changes:

    .venv/bin/python benchmarks/box_admission.py [--channels N] [--categories N] [--rounds N]
"""

import argparse
import json
import statistics
import sys
import tempfile
import time
from collections.abc import Callable
from datetime import datetime, timedelta
from pathlib import Path
from typing import Any

import redis
from flask import Flask

# The tests' support code, and the repository root for the development host it uses.
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from plain import almanac as plain_almanac  # noqa: E402
from plain import tunerfeed as plain_tunerfeed  # noqa: E402

from support.redis_server import start_redis  # noqa: E402
from vantix.qel.aaa import database, tunerfeed  # noqa: E402
from vantix.qel.aaa.broker import Broker  # noqa: E402
from vantix.qel.aaa.services import almanac  # noqa: E402

TOKEN = "bench-access-token-0123456789abcdef"
PATTERN = "ch:BZ*"
SCAN_COUNT = 1000
FORMAT = "%Y-%m-%d %H:%M:%S"
MAC = "02:00:5E:00:BE:01"
ANSWER_KEY = f"auth:mac:{MAC}"


def box_data(count: int, categories: int) -> tuple[dict, dict]:
    """What the session cache and the channel store hold for one box: its session chain and
    access-token record (25 groups, the last two withheld); `count` channel records (every
    50th adult, every 97th not live, numbers in scrambled order) each in two of `categories`
    categories, and a day of guide per channel from midnight (24 hourly programmes). Keys to
    stored bytes, in the order they are written."""
    groups = [f"grp-{n}" for n in range(25)]
    session = {
        TOKEN: {"rt": "r", "chgids": groups, "chgids_fixeds_not_granted": groups[-2:]},
        ANSWER_KEY: {"token": "hashed"},
        "token:hashed:hashed": TOKEN,
    }
    store: dict[str, Any] = {
        "categories": [{"id": n, "name": f"Category {n}"} for n in range(categories)]
    }
    midnight = datetime.now().replace(hour=0, minute=0, second=0, microsecond=0)
    day = [
        {
            "start": (midnight + timedelta(hours=h)).strftime(FORMAT),
            "stop": (midnight + timedelta(hours=h + 1)).strftime(FORMAT),
            "title": f"Programme {h}",
        }
        for h in range(24)
    ]
    for n in range(count):
        uid = f"uid-{n:04d}"
        store[f"ch:BZ{uid}"] = {
            "uid": uid,
            "name": f"Channel {n}",
            "number": (n * 7919) % count,
            "rating": 18 if n % 50 == 0 else 12,
            "live": n % 97 != 0,
            "gid": groups[n % len(groups)],
            "categories": [n % categories, (n + 1) % categories],
        }
        store[f"guide:{uid}"] = day

    def encoded(value: Any) -> bytes:
        return value.encode() if isinstance(value, str) else json.dumps(value).encode()

    return (
        {key: encoded(value) for key, value in session.items()},
        {key: encoded(value) for key, value in store.items()},
    )


NEW_TOKEN = {
    "token": TOKEN,
    "access_token_hashed": "hashed",
    "plain_parpass": "1234",
    "lifetime": 14400,
}


class HostStub:
    """The host's part of a renewal, answered at once: the session row and the new token
    (the access token whose record `box_data` holds), so that only the box answer's work is
    timed."""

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


def stub_host(module: Any) -> Callable[[], None]:
    """Stubs the host's part for `module` (the tunerfeed module or its plain build) and for
    the database handle; answers what puts them back."""
    saved_db, saved_auth = database.DB, module.Auth
    database.DB = HostStub()
    module.Auth = HostStub

    def restore() -> None:
        database.DB, module.Auth = saved_db, saved_auth

    return restore


def renewal(app: Flask, resource: Any) -> bytes:
    """One renewal through `resource` (the module's TunerFeedRenew or the plain build's): the
    session chain (three reads), then the channel list, categories, guide, serialisation and
    the cache write of the box answer."""
    with app.test_request_context(f"/tunerfeed/renew?mac={MAC}", method="POST"):
        response = resource().post()
    assert response.status_code == 200, response.status_code
    return response.get_data()


def module_work(app: Flask) -> bytes:
    return renewal(app, tunerfeed.TunerFeedRenew)


def python_work(app: Flask) -> bytes:
    return renewal(app, plain_tunerfeed.TunerFeedRenew)


def python_work_module_guide(app: Flask) -> bytes:
    """The plain build over the module's guide reader."""
    names = ("Almanac", "EpgRepository", "EpgForChannelDTO")
    for name in names:
        setattr(plain_tunerfeed, name, getattr(almanac, name))
    try:
        return renewal(app, plain_tunerfeed.TunerFeedRenew)
    finally:
        for name in names:
            setattr(plain_tunerfeed, name, getattr(plain_almanac, name))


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
    """The guide occurrences alone, each through the module's guide service."""
    service = almanac.Almanac(almanac.EpgRepository(Broker.GBROKER))
    start = datetime.now().strftime(FORMAT)
    end = (datetime.now() + timedelta(hours=2)).strftime(FORMAT)
    for uid in occurrences:
        service.get_epgs_for_channel(almanac.EpgForChannelDTO(channel_id=uid, start=start, end=end))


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
        restores = [stub_host(tunerfeed), stub_host(plain_tunerfeed)]
        try:
            base = url.rsplit("/", 1)[0]
            Broker.L8 = redis.Redis.from_url(f"{base}/1")
            Broker.GBROKER = redis.Redis.from_url(f"{base}/2")
            session, store = box_data(arguments.channels, arguments.categories)
            Broker.L8.mset(session)
            Broker.GBROKER.mset(store)
            app = Flask("box-admission")

            works = {
                "module": module_work,
                "python": python_work,
                "python, module guide": python_work_module_guide,
            }
            answers = []
            for work in works.values():
                assert work(app) == b'{"token": "hashed"}'
                answers.append({**json.loads(Broker.L8.get(ANSWER_KEY)), "hour": ""})
            assert all(answer == answers[0] for answer in answers), "the builds answer differently"
            occurrences = [
                entry["id"] for entries in answers[0]["categories"].values() for entry in entries
            ]

            results: dict[str, list[float]] = {name: [] for name in (*works, "floor", "guide")}
            for _ in range(arguments.rounds):
                for name, work in works.items():
                    results[name].append(timed(lambda work=work: work(app)))
                results["floor"].append(timed(lambda: floor_reads(occurrences)))
                results["guide"].append(timed(lambda: guide_reads(occurrences)))
        finally:
            for restore in restores:
                restore()
            process.terminate()
            process.wait(timeout=10)

    best = {name: min(times) for name, times in results.items()}
    module, floor, guide = best["module"], best["floor"], best["guide"]

    def paired(name: str, other: str) -> float:
        """The median of the rounds' ratios: noise of the machine hits both of a round alike."""
        return statistics.median(m / o for m, o in zip(results[name], results[other], strict=True))

    print(
        f"{arguments.channels} channels in {arguments.categories} categories, each in two, "
        f"24 programmes each; {len(occurrences)} channel entries; "
        f"best of {arguments.rounds} rounds (ratios: the median of the rounds' ratios)"
    )
    print(
        f"module work:                         {module * 1000:7.1f} ms  "
        f"{paired('module', 'floor'):.2f}x floor"
    )
    for name, label in (("python", "plain Python"), ("python, module guide", "module's guide")):
        print(
            f"plain-Python build ({label + '):':<16} {best[name] * 1000:7.1f} ms  "
            f"{paired(name, 'floor'):.2f}x floor; module / plain {paired('module', name):.2f}"
        )
    print(f"floor (Redis reads):                 {floor * 1000:7.1f} ms")
    print(
        f"the module's guide service alone, on the same channel entries: {guide * 1000:.1f} ms; "
        f"without it, module {(module - guide) * 1000:.1f} ms, "
        "plain Python over the module's guide "
        f"{(best['python, module guide'] - guide) * 1000:.1f} ms"
    )


if __name__ == "__main__":
    main()
