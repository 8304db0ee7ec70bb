"""Each hot path of the modules timed against a plain-Python build of the same steps, on the
same data, in one run; prints both times per call and their ratio (module / Python, below 1
means the module is faster). Not a test. The plain-Python builds are in benchmarks/plain/.

    .venv/bin/python benchmarks/compare.py [--repeats N] [--only TEXT]

Samples alternate between the two sides (each going first in every other pair); the times
are medians, the ratio is the median of the paired samples' ratios, so that noise from other
work on the machine hits both alike.

To add a path, add a row to PATHS: its name, the module callable, the Python callable (each
takes what `setup` answers) and `setup`, which builds the data (and may register clean-up on
the ExitStack it gets); `same` turns a result into something comparable, so that every run
also checks that both sides answer alike.
"""

import argparse
import datetime
import fnmatch
import json
import statistics
import sys
import tempfile
import time
from collections.abc import Callable
from contextlib import ExitStack
from dataclasses import dataclass
from pathlib import Path
from typing import Any

sys.path.insert(0, str(Path(__file__).resolve().parent))

import box_admission  # noqa: E402
import metrics_exposition  # noqa: E402
from flask import Flask  # noqa: E402
from flask_restful import Api  # noqa: E402
from plain import almanac as plain_almanac  # noqa: E402
from plain import registry as plain_registry  # noqa: E402
from plain import screening as plain_screening  # noqa: E402
from plain import tally as plain_tally  # noqa: E402
from plain import tunerfeed as plain_tunerfeed  # noqa: E402

from vantix.qel.aaa import tunerfeed  # noqa: E402
from vantix.qel.aaa.broker import Broker  # noqa: E402
from vantix.qel.aaa.config import Config  # noqa: E402
from vantix.qel.aaa.database import Database  # noqa: E402
from vantix.qel.aaa.integration import Integration  # noqa: E402
from vantix.qel.aaa.services import almanac, unit_ledger  # noqa: E402
from vantix.qel.aaa.tally import APIMetrics  # noqa: E402


@dataclass
class Path_:
    name: str
    module: Callable[[Any], Any]
    python: Callable[[Any], Any]
    setup: Callable[[ExitStack], Any]
    calls: int  # calls per sample
    same: Callable[[Any], Any] = lambda result: result
    # Run after each call, untimed: waits for background work that the call started.
    settle: Callable[[Any], Any] | None = None


# --- guide read --------------------------------------------------------------------------

DAY = datetime.datetime(2024, 3, 10)


class MemoryStore:
    """The guide store's `get`, without the network round trip (the same for both sides)."""

    def __init__(self, values: dict) -> None:
        self.values = values

    def get(self, key: str) -> Any:
        return self.values.get(key)


def stored_guide(entries: int = 200, minutes: int = 7) -> bytes:
    """`entries` programmes of `minutes` each from midnight: a 20:00-22:00 window picks 18."""
    moment = lambda n: (DAY + datetime.timedelta(minutes=n * minutes)).isoformat(sep=" ")  # noqa: E731
    guide = [
        {"start": moment(n), "stop": moment(n + 1), "title": f"Programme {n}", "rating": "L"}
        for n in range(entries)
    ]
    return json.dumps(guide).encode()


@dataclass
class Guide:
    module_almanac: Any
    python_almanac: Any
    module_query: Any
    python_query: Any
    module_filter: Any
    python_filter: Any


class Prefetched:
    """A repository that answers entries already built: the window filter alone."""

    def __init__(self, entries: list) -> None:
        self.entries = entries

    def fetch_by_channel_id(self, channel_id: Any) -> list:
        return self.entries


def guide_setup(stack: ExitStack) -> Guide:
    store = MemoryStore({"guide:42": stored_guide()})
    window = {"channel_id": "42", "start": "2024-03-10 20:00:00", "end": "2024-03-10 22:00:00"}
    module_repository = almanac.EpgRepository(store)
    python_repository = plain_almanac.EpgRepository(store)
    return Guide(
        almanac.Almanac(module_repository),
        plain_almanac.Almanac(python_repository),
        almanac.EpgForChannelDTO(**window),
        plain_almanac.EpgForChannelDTO(**window),
        almanac.Almanac(Prefetched(module_repository.fetch_by_channel_id("42"))),
        plain_almanac.Almanac(Prefetched(python_repository.fetch_by_channel_id("42"))),
    )


def dumped(entries: list) -> list:
    return [entry.model_dump() for entry in entries]


# --- registry look-up ----------------------------------------------------------------------

GENERIC_LOGIN = {"type": "aaa.api.v1", "host": "https://isp.example/login", "secret": ""}


def registry_setup(stack: ExitStack) -> dict:
    return GENERIC_LOGIN


def loaded(integration: Any) -> tuple:
    return type(integration).__name__, integration.client.host, integration.client.ip


# --- batch screening -----------------------------------------------------------------------


def mac(n: int) -> str:
    return f"02:00:{n >> 24 & 255:02X}:{n >> 16 & 255:02X}:{n >> 8 & 255:02X}:{n & 255:02X}"


@dataclass
class Batch:
    module_ledger: Any
    python_ledger: Any
    module_devices: list
    python_devices: list


def batch(create: Any, numbers: list) -> list:
    return [create(mac_address=mac(n), serial_number=f"SN{n:08d}", status="A") for n in numbers]


def repeats_setup(stack: ExitStack) -> Batch:
    # 1,000 records, every tenth MAC address and every twentieth serial number repeated.
    numbers = list(range(1000))
    module_devices = batch(unit_ledger.DeviceCreate, numbers)
    python_devices = batch(plain_screening.DeviceBase, numbers)
    for devices in (module_devices, python_devices):
        for n in range(0, 1000, 10):
            devices[n].mac_address = devices[n + 1].mac_address
        for n in range(0, 1000, 20):
            devices[n].serial_number = devices[n + 2].serial_number
    return Batch(
        unit_ledger.UnitLedger(None, None),
        plain_screening.UnitLedger(None, None),
        module_devices,
        python_devices,
    )


def lookups_setup(stack: ExitStack) -> Batch:
    # 100 records against a database of 200 devices, 10 of the records already stored.
    folder = Path(stack.enter_context(tempfile.TemporaryDirectory()))
    database = Database(f"sqlite:///{folder / 'devices.sqlite3'}")
    stack.callback(database.close)
    module_repository = unit_ledger.DeviceRepository(database)
    for device in batch(unit_ledger.DeviceCreate, list(range(200))):
        module_repository.save(device)
    numbers = list(range(190, 290))
    return Batch(
        unit_ledger.UnitLedger(None, module_repository),
        plain_screening.UnitLedger(None, plain_screening.DeviceRepository(database)),
        batch(unit_ledger.DeviceCreate, numbers),
        batch(plain_screening.DeviceBase, numbers),
    )


# --- box admission ------------------------------------------------------------------------


class MemoryChannelStore(MemoryStore):
    """The session cache's and the channel store's commands that a box answer uses, without
    the network round trips: `get`, `set`, the cursor scan (pages of `count` keys in stored
    order, the matching ones answered) and a pipeline of GETs. The same for both sides."""

    def __init__(self, values: dict) -> None:
        super().__init__(values)
        self.keys = list(values)
        self.matching: dict[str, set] = {}

    def get(self, key: Any) -> Any:
        # Redis keys are bytes: a key read back from the store names the same entry.
        return self.values.get(key.decode() if isinstance(key, bytes) else key)

    def set(self, key: str, value: Any, ex: Any = None) -> None:
        self.values[key] = value

    def scan(self, cursor: int = 0, match: str | None = None, count: int = 10) -> tuple:
        if match not in self.matching:
            self.matching[match] = set(fnmatch.filter(self.keys, match or "*"))
        page = self.keys[cursor : cursor + count]
        following = cursor + count if cursor + count < len(self.keys) else 0
        return following, [key for key in page if key in self.matching[match]]

    def pipeline(self, transaction: bool = True) -> "MemoryPipeline":
        return MemoryPipeline(self)


class MemoryPipeline:
    def __init__(self, store: MemoryChannelStore) -> None:
        self.store = store
        self.keys: list = []

    def get(self, key: str) -> "MemoryPipeline":
        self.keys.append(key)
        return self

    def execute(self) -> list:
        return [self.store.values.get(key) for key in self.keys]


TOKEN = box_admission.TOKEN


@dataclass
class Box:
    app: Any
    module_channels: list  # to_channel of the granted records, module and plain build
    python_channels: list
    module_answer: dict  # the answer's mapping before the guide, module and plain build
    python_answer: dict


def box_setup(stack: ExitStack) -> Box:
    session, store = box_admission.box_data(500, 20)
    for name, values in (("L8", session), ("GBROKER", store)):
        stack.callback(setattr, Broker, name, vars(Broker)[name])
        setattr(Broker, name, MemoryChannelStore(values))
    for module in (tunerfeed, plain_tunerfeed):
        stack.callback(box_admission.stub_host(module))
    module_channels = [tunerfeed.to_channel(r) for r in tunerfeed.access_token_channels(TOKEN)]
    python_channels = [
        plain_tunerfeed.to_channel(r) for r in plain_tunerfeed.access_token_channels(TOKEN)
    ]
    return Box(
        Flask("box-admission"),
        module_channels,
        python_channels,
        {"categories": tunerfeed.create_categories(module_channels)},
        {"categories": plain_tunerfeed.create_categories(python_channels)},
    )


def renewed(app: Any, resource: Any) -> dict:
    """The renewal's answer and the box answer it cached, the time of day left out."""
    body = box_admission.renewal(app, resource)
    cached = json.loads(Broker.L8.get(box_admission.ANSWER_KEY))
    return {"body": body, "cached": {**cached, "hour": ""}}


def channel_entries(channels: list) -> list:
    return [vars(channel) for channel in channels]


# --- metrics exposition --------------------------------------------------------------------


def metrics_setup(stack: ExitStack) -> Any:
    listener = metrics_exposition.Peer()
    stack.callback(listener.close)
    listener.on("GET", "/metrics/json/update", json=None)
    folder = Path(stack.enter_context(tempfile.TemporaryDirectory()))
    path = folder / "metrics.json"
    path.write_text(json.dumps(metrics_exposition.metrics_rows(METRICS_ROWS)))
    Config.update(METRICS_FILE=str(path), METRICS_REFRESH_URL=listener.url + "/metrics/json/update")
    app = Flask("metrics-exposition")
    api = Api(app)
    api.add_resource(APIMetrics, "/metrics")
    api.add_resource(plain_tally.APIMetrics, "/plain", endpoint="plain")
    return app.test_client()


def exposition(client: Any, path: str) -> bytes:
    answer = client.get(path)
    assert answer.status_code == 200, answer.status_code
    return answer.data


METRICS_ROWS = 20_000


# --- the table -----------------------------------------------------------------------------

PATHS = [
    Path_(
        "guide read: Almanac.get_epgs_for_channel, 200 stored, 18 selected",
        lambda g: g.module_almanac.get_epgs_for_channel(g.module_query),
        lambda g: g.python_almanac.get_epgs_for_channel(g.python_query),
        guide_setup,
        calls=50,
        same=dumped,
    ),
    Path_(
        "  of which EpgRepository.fetch_by_channel_id",
        lambda g: g.module_almanac.epg_repository.fetch_by_channel_id("42"),
        lambda g: g.python_almanac.epg_repository.fetch_by_channel_id("42"),
        guide_setup,
        calls=50,
        same=dumped,
    ),
    Path_(
        "  of which the window filter over 200 entries",
        lambda g: g.module_filter.get_epgs_for_channel(g.module_query),
        lambda g: g.python_filter.get_epgs_for_channel(g.python_query),
        guide_setup,
        calls=200,
        same=dumped,
    ),
    Path_(
        "registry look-up: Integration.load, generic-login record",
        lambda record: Integration.load(record, "203.0.113.7"),
        lambda record: plain_registry.Integration.load(record, "203.0.113.7"),
        registry_setup,
        calls=5000,
        same=loaded,
    ),
    Path_(
        "batch screening: 1,000 records with repeats in the batch",
        lambda b: b.module_ledger.check_duplicates(b.module_devices),
        lambda b: b.python_ledger.check_duplicates(b.python_devices),
        repeats_setup,
        calls=20,
    ),
    Path_(
        "batch screening: 100 records looked up in SQLite",
        lambda b: b.module_ledger.check_duplicates(b.module_devices),
        lambda b: b.python_ledger.check_duplicates(b.python_devices),
        lookups_setup,
        calls=1,
    ),
    Path_(
        "box answer: 500 channels, 20 categories, 908 entries with guide",
        lambda b: renewed(b.app, tunerfeed.TunerFeedRenew),
        lambda b: renewed(b.app, plain_tunerfeed.TunerFeedRenew),
        box_setup,
        calls=2,
    ),
    Path_(
        "  of which the channel list: access_token_channels, to_channel",
        lambda b: [tunerfeed.to_channel(r) for r in tunerfeed.access_token_channels(TOKEN)],
        lambda b: [
            plain_tunerfeed.to_channel(r) for r in plain_tunerfeed.access_token_channels(TOKEN)
        ],
        box_setup,
        calls=10,
        same=channel_entries,
    ),
    Path_(
        "  of which the categories: create_categories",
        lambda b: tunerfeed.create_categories(b.module_channels),
        lambda b: plain_tunerfeed.create_categories(b.python_channels),
        box_setup,
        calls=20,
    ),
    Path_(
        "  of which the guide: update_auth_response_with_epg",
        lambda b: tunerfeed.update_auth_response_with_epg(b.module_answer),
        lambda b: plain_tunerfeed.update_auth_response_with_epg(b.python_answer),
        box_setup,
        calls=2,
    ),
    Path_(
        f"metrics exposition: APIMetrics over {METRICS_ROWS:,} rows",
        lambda client: exposition(client, "/metrics"),
        lambda client: exposition(client, "/plain"),
        metrics_setup,
        calls=1,
        settle=lambda client: metrics_exposition.wait_for_refreshes(),
    ),
]


def per_call(path: Path_, function: Callable[[Any], Any], argument: Any) -> float:
    if path.settle is None:
        began = time.perf_counter()
        for _ in range(path.calls):
            function(argument)
        return (time.perf_counter() - began) / path.calls
    elapsed = 0.0
    for _ in range(path.calls):
        began = time.perf_counter()
        function(argument)
        elapsed += time.perf_counter() - began
        path.settle(argument)
    return elapsed / path.calls


def human(seconds: float) -> str:
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.1f} µs"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=15, help="samples per side (median)")
    parser.add_argument("--only", default="", help="only the paths whose name holds this text")
    arguments = parser.parse_args()

    rows = []
    for path in PATHS:
        if arguments.only not in path.name:
            continue
        with ExitStack() as stack:
            data = path.setup(stack)
            module_result, python_result = path.module(data), path.python(data)
            if path.settle is not None:
                path.settle(data)
            if path.same(module_result) != path.same(python_result):
                print(f"{path.name}: the two sides answer differently", file=sys.stderr)
                return 1
            module_times, python_times = [], []
            for sample in range(arguments.repeats):
                # Each side goes first in every other sample.
                if sample % 2:
                    python_times.append(per_call(path, path.python, data))
                module_times.append(per_call(path, path.module, data))
                if not sample % 2:
                    python_times.append(per_call(path, path.python, data))
            module, python = statistics.median(module_times), statistics.median(python_times)
            pairs = zip(module_times, python_times, strict=True)
            ratio = statistics.median(m / p for m, p in pairs)
            rows.append((path.name, module, python, ratio))

    width = max(len(row[0]) for row in rows)
    print(f"| {'path':<{width}} | C++ module | plain Python | ratio |")
    print(f"|{'-' * (width + 2)}|-----------:|-------------:|------:|")
    for name, module, python, ratio in rows:
        print(f"| {name:<{width}} | {human(module):>10} | {human(python):>12} | {ratio:.2f}× |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
