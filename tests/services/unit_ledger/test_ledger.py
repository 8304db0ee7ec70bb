"""The registry service: single devices over the SQLite database and the Redis cache."""

import pytest
import redis

from vantix.qel.aaa.services.unit_ledger import Device, DeviceCreate


def box(mac: str = "00:1A:2B:3C:4D:5E", sn: str = "SN1", status: str = "active") -> DeviceCreate:
    return DeviceCreate(mac_address=mac, serial_number=sn, status=status)


def test_find_by_mac_address_fills_the_cache_then_answers_from_it(
    ledger, repository, broker, reads
):
    stored = repository.save(box())
    reads.clear()
    assert ledger.find_by_mac_address("00:1A:2B:3C:4D:5E") == stored
    assert len(reads) == 1
    assert broker.find_by_key("00:1A:2B:3C:4D:5E") == stored

    reads.clear()
    found = ledger.find_by_mac_address("00:1A:2B:3C:4D:5E")
    assert isinstance(found, Device) and (found.id, found.status) == (stored.id, "active")
    assert reads == []


def test_find_by_mac_address_answers_a_cached_device_unchanged(ledger, broker, reads):
    cached = Device(id=41, mac_address="AA", status="blocked")
    broker.save_by_key("AA", cached)
    assert ledger.find_by_mac_address("AA") == cached
    assert reads == []


@pytest.mark.parametrize("mac", ["00:1a:2b:3c:4d:5e", "unknown", ""])
def test_unknown_mac_address_is_not_found(ledger, repository, broker, mac):
    repository.save(box())
    with pytest.raises(ValueError, match="^Device not found$"):
        ledger.find_by_mac_address(mac)
    assert not broker.find_by_key(mac)


def test_all_reads_the_database_when_the_cached_list_is_empty(ledger, repository, broker, reads):
    broker.save_all([])
    assert ledger.all() == []
    assert len(reads) == 1 and broker.get_all() == []
    stored = repository.save(box())
    broker.clear_all()
    assert ledger.all() == [stored]
    reads.clear()
    assert ledger.all() == [stored]
    assert reads == []


def test_get_caches_found_devices_only(ledger, repository, broker, reads):
    assert ledger.get(5) is None
    assert ledger.get(5) is None
    assert len(reads) == 2 and not broker.find_by_key("device:5")
    stored = repository.save(box())
    assert ledger.get(stored.id) == stored
    reads.clear()
    assert ledger.get(stored.id) == stored
    assert reads == []


def test_create_caches_the_device_and_drops_the_list(ledger, broker, reads):
    broker.save_all([])
    device = ledger.create(box())
    assert device.id >= 1 and device.mac_address == "00:1A:2B:3C:4D:5E"
    assert not broker.get_all()
    reads.clear()
    assert ledger.find_by_mac_address(device.mac_address) == device
    assert ledger.get(device.id) == device
    assert reads == []
    assert ledger.all() == [device]
    assert len(reads) == 1


@pytest.mark.parametrize(
    "record, message",
    [
        (box(), "Mac Address must be unique."),
        (box(mac="BB"), "Serial Number must be unique."),
        (box(sn="SN2"), "Mac Address must be unique."),
    ],
)
def test_create_refuses_taken_values_and_leaves_the_cache(ledger, broker, record, message):
    stored = ledger.create(box())
    broker.save_all([stored])
    with pytest.raises(ValueError, match=f"^{message}$"):
        ledger.create(record)
    assert broker.get_all() == [stored]


def test_update_keeps_own_values_and_refuses_another_devices(ledger):
    first = ledger.create(box())
    second = ledger.create(box(mac="BB", sn="SN2"))
    updated = ledger.update(first.id, box(status="blocked"))
    assert (updated.id, updated.status) == (first.id, "blocked")
    assert ledger.find_by_mac_address(first.mac_address).status == "blocked"
    assert ledger.get(first.id).status == "blocked"
    with pytest.raises(ValueError, match="^Mac Address must be unique.$"):
        ledger.update(second.id, box(sn="SN2"))
    with pytest.raises(ValueError, match="^Serial Number must be unique.$"):
        ledger.update(second.id, box(mac="BB"))


def test_update_of_a_missing_device_leaves_the_cache(ledger, broker, redis_url):
    broker.save_all([])
    before = sorted(redis.Redis.from_url(redis_url).keys())
    with pytest.raises(ValueError, match="^Device not found$"):
        ledger.update(99, box())
    assert sorted(redis.Redis.from_url(redis_url).keys()) == before


def test_a_changed_mac_address_is_no_longer_found(ledger, reads):
    device = ledger.create(box(mac="OLD"))
    assert ledger.find_by_mac_address("OLD") == device
    updated = ledger.update(device.id, box(mac="NEW"))
    reads.clear()
    assert ledger.find_by_mac_address("NEW") == updated
    assert reads == []
    with pytest.raises(ValueError, match="^Device not found$"):
        ledger.find_by_mac_address("OLD")


def test_delete_drops_every_entry_of_the_device(ledger, broker):
    kept = ledger.create(box(mac="KEEP", sn="K"))
    device = ledger.create(box())
    assert ledger.find_by_mac_address(device.mac_address) == device
    assert ledger.delete(device.id) == device
    assert broker.get_all() == [kept]
    assert ledger.get(device.id) is None
    assert ledger.all() == [kept]
    # A removed box is no longer admitted by its MAC address.
    with pytest.raises(ValueError, match="^Device not found$"):
        ledger.find_by_mac_address(device.mac_address)


def test_delete_of_an_unknown_or_vanished_device_answers_null(ledger, repository, broker):
    assert ledger.delete(3) is None
    device = ledger.create(box())
    repository.delete(device.id)
    broker.save_all([device])
    assert ledger.delete(device.id) is None
    assert broker.find_by_key(f"device:{device.id}") == device
    assert broker.get_all() == [device]
