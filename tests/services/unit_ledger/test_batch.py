"""Batch registration: screening for duplicates, then one device at a time, chunk by chunk."""

import logging
from collections import Counter
from types import SimpleNamespace

import pytest
import redis

from vantix.qel.aaa.services.unit_ledger import DeviceBroker, DeviceCreate, UnitLedger

MAC = "Mac Address must be unique."
SERIAL = "Serial Number must be unique."


def boxes(*pairs: tuple[str, str]) -> list[DeviceCreate]:
    return [DeviceCreate(mac_address=mac, serial_number=sn) for mac, sn in pairs]


def repeated(index, member, value, error, count):
    return {"index": index, member: value, "error": error, "duplicate_records_in_list": count}


@pytest.mark.parametrize(
    "pairs, duplicates",
    [
        ([], []),
        (
            [("A", "1"), ("A", "2"), ("B", "3"), ("B", "4")],
            [
                repeated(0, "mac_address", "A", MAC, 2),
                repeated(1, "mac_address", "B", MAC, 2),
            ],
        ),
        (
            [("C", "1"), ("A", "2"), ("A", "3"), ("A", "4")],
            [
                repeated(1, "mac_address", "A", MAC, 3),
            ],
        ),
        ([("aa", "1"), ("AA", "2")], []),
        (
            [("A", ""), ("B", ""), ("C", "1"), ("C", "1")],
            [
                repeated(2, "mac_address", "C", MAC, 2),
                repeated(0, "serial_number", "", SERIAL, 2),
                repeated(1, "serial_number", "1", SERIAL, 2),
            ],
        ),
    ],
)
def test_repetitions_inside_the_batch_are_counted(ledger, reads, pairs, duplicates):
    assert ledger.check_duplicates(boxes(*pairs)) == duplicates
    if duplicates:
        assert reads == []


def test_stored_values_are_reported_by_position_only_when_the_batch_is_clean(
    ledger, repository, reads, caplog
):
    repository.save(DeviceCreate(mac_address="M1", serial_number="S1"))
    repository.save(DeviceCreate(mac_address="M2", serial_number="S2"))
    reads.clear()
    assert ledger.check_duplicates(boxes(("X", "Y"), ("X", "S1"), ("M2", "Z"))) == [
        repeated(0, "mac_address", "X", MAC, 2)
    ]
    assert reads == []

    caplog.set_level(logging.INFO)
    batch = boxes(("X", "Y"), ("M1", "S1"), ("M2", "Z"))
    result = ledger.check_duplicates(batch)
    assert result == [
        repeated(1, "mac_address", "M1", MAC, 0),
        repeated(1, "serial_number", "S1", SERIAL, 0),
        repeated(2, "mac_address", "M2", MAC, 0),
    ]
    assert [list(entry) for entry in result] == [
        ["index", "mac_address", "error", "duplicate_records_in_list"],
        ["index", "serial_number", "error", "duplicate_records_in_list"],
        ["index", "mac_address", "error", "duplicate_records_in_list"],
    ]
    assert [record.getMessage() for record in caplog.records] == [str(box) for box in batch]
    assert len(reads) == 2 * len(batch)


def test_empty_batch(ledger):
    assert ledger.create_batch([], 10) == {"total_received": 0, "created": 0, "errors": []}


def test_batch_with_duplicates_stores_nothing(ledger, repository, broker, redis_url):
    broker.save_all([])
    before = sorted(redis.Redis.from_url(redis_url).keys())
    result = ledger.create_batch(boxes(("A", "1"), ("A", "2")), 10)
    assert result == {
        "total_received": 2,
        "created": 0,
        "errors": [repeated(0, "mac_address", "A", MAC, 2)],
    }
    assert repository.all() == []
    assert sorted(redis.Redis.from_url(redis_url).keys()) == before


def test_batch_stores_and_caches_every_device(ledger, repository, broker, reads):
    broker.save_all([])
    result = ledger.create_batch(boxes(("A", "1"), ("B", "2"), ("C", "3")), 2)
    assert result == {"total_received": 3, "created": 3, "errors": []}
    stored = repository.all()
    assert [device.mac_address for device in stored] == ["A", "B", "C"]
    assert not broker.get_all()
    reads.clear()
    for device in stored:
        assert ledger.find_by_mac_address(device.mac_address) == device
        assert ledger.get(device.id) == device
    assert reads == []


BAD = "not a time"


@pytest.mark.parametrize(
    "count, size, stop_on_error, bad, created, chunks, stored",
    [
        # The second of three fails; a failed insert does not spoil the ones after it.
        (3, 10, False, [1], 2, [0], "AC"),
        (3, 10, True, [1], 1, [0], "A"),
        # Five records in chunks of two: the fifth is in chunk 2.
        (5, 2, False, [4], 4, [2], "ABCD"),
        (5, 2, False, [1, 2], 3, [0, 1], "ADE"),
        (5, 2, True, [2, 3], 2, [1], "AB"),
    ],
)
def test_failed_devices_are_reported_per_chunk(
    ledger, repository, count, size, stop_on_error, bad, created, chunks, stored
):
    batch = [
        DeviceCreate(mac_address=mac, serial_number=mac, created_at=BAD if i in bad else None)
        for i, mac in enumerate("ABCDE"[:count])
    ]
    result = ledger.create_batch(batch, size, stop_on_error)
    assert (result["total_received"], result["created"]) == (count, created)
    assert [entry["chunk"] for entry in result["errors"]] == chunks
    for entry in result["errors"]:
        assert list(entry) == ["chunk", "data", "error"]
        assert entry["data"] == batch["ABCDE".index(entry["data"]["mac_address"])].model_dump()
        assert "Invalid isoformat string" in entry["error"]
    assert "".join(device.mac_address for device in repository.all()) == stored


class FlakyBroker(DeviceBroker):
    """Fails the cache write under one key, with the given error."""

    def __init__(self, domain, key, error):
        super().__init__(domain)
        self.failing = (key, error)

    def save_by_key(self, key, device):
        if key == self.failing[0]:
            raise self.failing[1]
        super().save_by_key(key, device)


def test_a_failed_cache_write_keeps_the_row_but_reports_the_device(redis_url, repository):
    ledger = UnitLedger(FlakyBroker("isp.example.net", "B", RuntimeError()), repository)
    result = ledger.create_batch(boxes(("A", "1"), ("B", "2"), ("C", "3")), 2)
    assert result["created"] == 2
    assert result["errors"] == [
        {"chunk": 0, "data": boxes(("B", "2"))[0].model_dump(), "error": ""}
    ]
    assert [device.mac_address for device in repository.all()] == ["A", "B", "C"]


def test_an_interrupt_is_not_reported_as_a_failed_device(redis_url, repository):
    ledger = UnitLedger(FlakyBroker("isp.example.net", "B", KeyboardInterrupt()), repository)
    with pytest.raises(KeyboardInterrupt):
        ledger.create_batch(boxes(("A", "1"), ("B", "2"), ("C", "3")), 2)
    assert [device.mac_address for device in repository.all()] == ["A", "B"]


@pytest.mark.parametrize("size", [0, -1])
def test_chunk_sizes_that_chunk_refuses_stop_the_batch(ledger, repository, size):
    with pytest.raises(ValueError):
        ledger.create_batch(boxes(("A", "1")), size)
    assert repository.all() == []


class NothingStored:
    def find_by_mac_address(self, mac_address):
        return None

    def find_by_sn(self, sn):
        return None


def counted(values, member, error):
    """The repeated values as collections.Counter counts them, in first appearance order."""
    return [
        {"index": index, member: value, "error": error, "duplicate_records_in_list": count}
        for index, (value, count) in enumerate(Counter(values).items())
        if count > 1
    ]


@pytest.mark.parametrize(
    "macs",
    [
        [],
        ["a", "a", "b", "b", "a"],
        ["", "", "x"],
        ["A", "a"],
        [1, 1.0, True, "1"],  # equal numbers are one value, the first one seen kept
        [None, None],
        [float("nan"), float("nan")],  # two NaN objects are two values
        ["é", "e\u0301", "é"],  # no normalisation
    ],
)
def test_counting_agrees_with_counter(macs):
    devices = [SimpleNamespace(mac_address=mac, serial_number=n) for n, mac in enumerate(macs)]
    ledger = UnitLedger(None, NothingStored())
    assert ledger.check_duplicates(devices) == counted(macs, "mac_address", MAC)


def test_an_unhashable_value_fails_as_counter_fails():
    ledger = UnitLedger(None, NothingStored())
    with pytest.raises(TypeError):
        ledger.check_duplicates([SimpleNamespace(mac_address=["a"], serial_number="1")])
