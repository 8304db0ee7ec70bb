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

from plain import almanac as plain_almanac  # noqa: E402
from plain import registry as plain_registry  # noqa: E402
from plain import screening as plain_screening  # noqa: E402

from vantix.qel.aaa.database import Database  # noqa: E402
from vantix.qel.aaa.integration import Integration  # noqa: E402
from vantix.qel.aaa.services import almanac, unit_ledger  # noqa: E402


@dataclass
class Path_:
    name: str
    module: Callable[[Any], Any]
    python: Callable[[Any], Any]
    setup: Callable[[ExitStack], Any]
    calls: int  # calls per sample
    same: Callable[[Any], Any] = lambda result: result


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
]


def per_call(function: Callable[[Any], Any], argument: Any, calls: int) -> float:
    began = time.perf_counter()
    for _ in range(calls):
        function(argument)
    return (time.perf_counter() - began) / calls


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
            if path.same(module_result) != path.same(python_result):
                print(f"{path.name}: the two sides answer differently", file=sys.stderr)
                return 1
            module_times, python_times = [], []
            for sample in range(arguments.repeats):
                # Each side goes first in every other sample.
                if sample % 2:
                    python_times.append(per_call(path.python, data, path.calls))
                module_times.append(per_call(path.module, data, path.calls))
                if not sample % 2:
                    python_times.append(per_call(path.python, data, path.calls))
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
