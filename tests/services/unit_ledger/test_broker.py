"""The device cache over the host's broker: entries per organisation and entity in Redis."""

import pytest
import redis

from vantix.qel.aaa.broker import BaseBroker
from vantix.qel.aaa.services.unit_ledger import Device, DeviceBroker


def device(id: int, mac: str = "AA") -> Device:
    return Device(id=id, mac_address=mac, status="active", created_at="2024-05-01T10:00:00")


def test_entries_come_back_as_device_records(broker):
    assert (broker.domain, broker.entity, broker.record_cls) == (
        "isp.example.net",
        "device",
        Device,
    )
    assert not broker.find_by_key("AA")
    broker.save_by_key("AA", device(1))
    assert broker.find_by_key("AA") == device(1)
    broker.delete_by_key("AA")
    assert not broker.find_by_key("AA")


def test_list_is_stored_also_empty_and_clear_all_keeps_single_entries(broker):
    assert not broker.get_all()
    broker.save_all([])
    assert broker.get_all() == []
    broker.save_all([device(1), device(2, "BB")])
    broker.save_by_key("device:1", device(1))
    assert broker.get_all() == [device(1), device(2, "BB")]
    broker.clear_all()
    assert not broker.get_all()
    assert broker.find_by_key("device:1") == device(1)


@pytest.mark.parametrize(
    "first, second",
    [
        # Domains apart, although the keys are the same.
        (("isp-a.net", "device", "AA"), ("isp-b.net", "device", "AA")),
        # Joined with plain separators these would name the same Redis key.
        (("a:device:b", "device", "c"), ("a", "device", "b:device:c")),
        (("a", "device:x", "y"), ("a:device", "x", "y")),
        (("%41", "device", "A"), ("A", "device", "A")),
    ],
)
def test_organisations_entities_and_keys_never_share_an_entry(redis_url, first, second):
    one = BaseBroker(first[0], first[1], Device)
    other = BaseBroker(second[0], second[1], Device)
    one.save_by_key(first[2], device(1))
    assert not other.find_by_key(second[2])
    one.save_all([device(1)])
    assert not other.get_all()


def test_no_key_reaches_the_list_and_patterns_stay_text(redis_url, broker):
    broker.save_all([device(1)])
    for key in ["all", ":all", "key:all", "*", ""]:
        broker.save_by_key(key, device(2, key))
        broker.delete_by_key(key)
    assert broker.get_all() == [device(1)]
    broker.save_by_key("%41", device(4))
    assert not broker.find_by_key("A")

    wild = DeviceBroker("*")
    wild.save_by_key("[a-z]?", device(3))
    stored = [key.decode() for key in redis.Redis.from_url(redis_url).keys()]
    assert not any(char in key for key in stored for char in "*?[]")


@pytest.mark.parametrize("domain", [None, 42, b"isp"])
def test_domain_must_be_text(redis_url, domain):
    with pytest.raises(TypeError):
        DeviceBroker(domain)
