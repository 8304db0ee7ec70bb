"""Batch registration throughput: screens and creates DEVICES devices in one batch against a
fresh SQLite file, with the device cache on a redis-server of its own, and prints records per
second. Not a test; run it to compare changes:

    .venv/bin/python benchmarks/device_batch.py [--devices N] [--chunk-size N]
"""

import argparse
import sys
import tempfile
import time
from pathlib import Path

# The tests' support code, and the repository root for the development host it uses.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from support.redis_server import start_redis  # noqa: E402
from vantix.qel.aaa.config import Config
from vantix.qel.aaa.database import Database
from vantix.qel.aaa.services.unit_ledger import (
    DeviceBroker,
    DeviceCreate,
    DeviceRepository,
    UnitLedger,
)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--devices", type=int, default=10_000)
    parser.add_argument("--chunk-size", type=int, default=500)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        process, url = start_redis(Path(folder))
        database = Database(f"sqlite:///{Path(folder) / 'devices.sqlite3'}")
        try:
            Config.update(REDIS_URL=url)
            ledger = UnitLedger(DeviceBroker("bench.example.net"), DeviceRepository(database))
            batch = [
                DeviceCreate(
                    mac_address=f"02:00:{n >> 24 & 255:02X}:{n >> 16 & 255:02X}:"
                    f"{n >> 8 & 255:02X}:{n & 255:02X}",
                    serial_number=f"SN{n:08d}",
                    status="active",
                )
                for n in range(arguments.devices)
            ]

            began = time.perf_counter()
            screened = ledger.check_duplicates(batch)
            screening = time.perf_counter() - began
            assert screened == [], screened

            began = time.perf_counter()
            result = ledger.create_batch(batch, arguments.chunk_size)
            elapsed = time.perf_counter() - began
            assert result["created"] == arguments.devices, result["errors"][:3]
        finally:
            database.close()
            process.terminate()
            process.wait(timeout=10)

    count = arguments.devices
    print(
        f"screening alone: {count} devices in {screening:.2f} s, {count / screening:,.0f} records/s"
    )
    print(
        f"create_batch (screen and create): {count} devices in {elapsed:.2f} s, "
        f"{count / elapsed:,.0f} records/s"
    )


if __name__ == "__main__":
    main()
