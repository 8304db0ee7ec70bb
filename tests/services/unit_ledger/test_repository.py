"""Device rows through the host's database handle, returned as Device records."""

from datetime import UTC, datetime, timedelta, timezone

import pytest
import sqlalchemy.exc

from vantix.qel.aaa.services.unit_ledger import Device, DeviceCreate


def test_save_finds_and_lists(repository):
    assert repository.all() == []
    saved = repository.save(DeviceCreate(mac_address="00:1A:2B:3C:4D:5E", serial_number="SN1"))
    assert isinstance(saved, Device) and saved.id >= 1
    assert (saved.status, saved.updated_at, saved.deleted_at) == ("", None, None)
    # The host stamps the creation time; the schema renders it as ISO text.
    assert datetime.fromisoformat(saved.created_at) <= datetime.now()

    assert repository.find_by_mac_address("00:1A:2B:3C:4D:5E") == saved
    assert repository.find_by_id(saved.id) == saved
    assert repository.find_by_sn("SN1") == saved
    assert repository.all() == [saved]


@pytest.mark.parametrize(
    "operation, argument",
    [
        ("find_by_mac_address", "00:1a:2b:3c:4d:5e"),
        ("find_by_mac_address", "00-1A-2B-3C-4D-5E"),
        ("find_by_mac_address", " 00:1A:2B:3C:4D:5E"),
        ("find_by_sn", "sn1"),
        ("find_by_id", 999),
    ],
)
def test_look_ups_take_the_value_unchanged(repository, operation, argument):
    repository.save(DeviceCreate(mac_address="00:1A:2B:3C:4D:5E", serial_number="SN1"))
    assert getattr(repository, operation)(argument) is None


def test_update_copies_set_fields_and_stamps_the_time(repository):
    saved = repository.save(
        DeviceCreate(
            mac_address="AA", serial_number="S", status="active", created_at="2024-01-02T03:04:05"
        )
    )
    before = datetime.now().replace(microsecond=0)
    updated = repository.update(
        saved.id,
        DeviceCreate(mac_address="BB", serial_number="S", updated_at="2001-01-01T00:00:00"),
    )
    stamped = datetime.fromisoformat(updated.updated_at)
    assert updated.id == saved.id
    assert (updated.mac_address, updated.status) == ("BB", "")
    assert updated.created_at == "2024-01-02T03:04:05"
    assert stamped.microsecond == 0 and before <= stamped <= datetime.now()
    assert repository.find_by_id(saved.id) == updated


def test_update_of_a_missing_device_writes_nothing(repository):
    with pytest.raises(ValueError, match="^Device not found$"):
        repository.update(1, DeviceCreate(mac_address="AA"))
    assert repository.all() == []


def test_delete_answers_the_removed_device(repository):
    assert repository.delete(1) is None
    saved = repository.save(DeviceCreate(mac_address="AA", serial_number="S", status="active"))
    assert repository.delete(saved.id) == saved
    assert repository.find_by_id(saved.id) is None
    assert repository.delete(saved.id) is None


@pytest.mark.parametrize(
    "mac, serial, created_at",
    [("AA", "X", None), ("CC", "S", None), ("CC", "X", "not a time")],
    ids=["stored MAC", "stored serial", "bad time"],
)
def test_a_failed_write_is_rolled_back_and_the_next_one_succeeds(
    repository, mac, serial, created_at
):
    stored = repository.save(DeviceCreate(mac_address="AA", serial_number="S"))
    other = repository.save(DeviceCreate(mac_address="BB", serial_number="T"))
    failing = DeviceCreate(mac_address=mac, serial_number=serial, created_at=created_at)
    with pytest.raises(sqlalchemy.exc.StatementError):
        repository.save(failing)
    with pytest.raises(sqlalchemy.exc.StatementError):
        repository.update(other.id, failing)
    assert repository.save(DeviceCreate(mac_address="DD", serial_number="U")).mac_address == "DD"
    assert repository.find_by_id(other.id) == other
    assert len(repository.all()) == 3 and repository.find_by_id(stored.id) == stored


def test_timestamps_given_as_text_or_date_time_are_stored(repository, db):
    created = datetime(2024, 1, 2, 3, 4, 5)
    row = db.Device(mac_address="AA", serial_number="S", created_at=created)
    db.session.add(row)
    db.session.commit()
    device = repository.update(
        row.id,
        DeviceCreate(
            mac_address="AA", serial_number="S", deleted_at=str(created + timedelta(days=1))
        ),
    )
    assert (device.created_at, device.deleted_at) == ("2024-01-02T03:04:05", "2024-01-03T03:04:05")


@pytest.mark.parametrize(
    "given, stored",
    [
        ("2024-01-01T00:00:00+03:00", "2023-12-31T18:00:00"),
        ("2024-01-01T00:00:00Z", "2023-12-31T21:00:00"),
        ("2024-01-01T00:00:00-03:00", "2024-01-01T00:00:00"),
        ("2024-01-01T00:00:00", "2024-01-01T00:00:00"),
        (datetime(2024, 1, 1, tzinfo=timezone(timedelta(hours=3))), "2023-12-31T18:00:00"),
        (datetime(2024, 1, 1, tzinfo=UTC), "2023-12-31T21:00:00"),
        (datetime(2024, 1, 1), "2024-01-01T00:00:00"),
    ],
)
def test_a_zoned_time_is_stored_as_the_same_instant_in_local_time(
    repository, db, time_zone, given, stored
):
    # Stored times carry no zone: they are the machine's local time, here UTC-3.
    time_zone("America/Sao_Paulo")
    row = db.Device(mac_address="AA", serial_number="S", created_at=given, deleted_at=given)
    db.session.add(row)
    db.session.commit()
    device = repository.find_by_id(row.id)
    assert (device.created_at, device.deleted_at) == (stored, stored)
