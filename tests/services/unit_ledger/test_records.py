"""Device records, the mapper between records and dumped rows, and the module's frame."""

import collections
import datetime
import logging

import pydantic
import pytest

from vantix.qel.aaa import broker as host_broker
from vantix.qel.aaa import database, utils
from vantix.qel.aaa.services import unit_ledger
from vantix.qel.aaa.services.unit_ledger import (
    Device,
    DeviceBase,
    DeviceCreate,
    DeviceMapper,
    DeviceSchema,
)

TEXT_FIELDS = ["mac_address", "serial_number", "status", "created_at", "updated_at", "deleted_at"]
ROW = {
    "id": 7,
    "mac_address": "00:1A:2B:3C:4D:5E",
    "serial_number": "SN-7",
    "status": "active",
    "created_at": "2024-05-01T10:00:00",
    "updated_at": None,
    "deleted_at": None,
}


def test_module_binds_its_imports_then_defines_eight_classes_in_order():
    public = [name for name in vars(unit_ledger) if not name.startswith("_")]
    assert public == [
        "logging",
        "BaseModel",
        "BaseBroker",
        "MARSH",
        "datetime",
        "chunk",
        "Counter",
        "DeviceBase",
        "Device",
        "DeviceCreate",
        "DeviceBroker",
        "DeviceSchema",
        "DeviceRepository",
        "DeviceMapper",
        "UnitLedger",
    ]
    assert unit_ledger.logging is logging
    assert unit_ledger.BaseModel is pydantic.BaseModel
    assert unit_ledger.BaseBroker is host_broker.BaseBroker
    assert unit_ledger.MARSH is database.MARSH
    assert unit_ledger.datetime is datetime.datetime
    assert unit_ledger.chunk is utils.chunk
    assert unit_ledger.Counter is collections.Counter
    for name in public[7:]:
        cls = getattr(unit_ledger, name)
        assert (cls.__module__, cls.__qualname__) == ("vantix.qel.aaa.services.unit_ledger", name)
    assert DeviceSchema.Meta.__qualname__ == "DeviceSchema.Meta"
    assert DeviceSchema.Meta.fields == ("id", *TEXT_FIELDS[:3], *TEXT_FIELDS[3:])
    assert issubclass(DeviceSchema, database.MARSH.Schema)


def test_record_fields_order_and_defaults():
    assert list(DeviceBase.model_fields) == TEXT_FIELDS
    assert list(Device.model_fields) == [*TEXT_FIELDS, "id"]
    assert list(DeviceCreate.model_fields) == TEXT_FIELDS
    assert issubclass(Device, DeviceBase) and issubclass(DeviceCreate, DeviceBase)
    assert DeviceCreate().model_dump() == {
        "mac_address": "",
        "serial_number": "",
        "status": "",
        "created_at": None,
        "updated_at": None,
        "deleted_at": None,
    }
    assert Device(id=1).model_dump() == {**dict.fromkeys(TEXT_FIELDS), "id": 1}


@pytest.mark.parametrize(
    "record, values",
    [
        (DeviceCreate, {"status": None}),
        (DeviceCreate, {"mac_address": 5}),
        (Device, {}),
        (Device, {"id": 1, "serial_number": {"a": 1}}),
        (Device, {"id": "seven"}),
    ],
)
def test_records_refuse_what_their_types_refuse(record, values):
    with pytest.raises(pydantic.ValidationError):
        record(**values)


def test_device_takes_null_texts_and_ignores_unknown_values():
    device = Device(id=3, status=None, colour="red")
    assert device.status is None
    assert not hasattr(device, "colour")


def test_mapper_builds_devices_from_dumped_rows():
    mapper = DeviceMapper()
    device = mapper.from_schema_to_device({**ROW, "extra": "ignored"})
    assert isinstance(device, Device)
    assert device.model_dump() == ROW
    assert mapper.from_schema_to_device({"id": 2}) == Device(id=2)
    with pytest.raises(pydantic.ValidationError):
        mapper.from_schema_to_device({"mac_address": "AA"})
    with pytest.raises(TypeError):
        mapper.from_schema_to_device([("id", 1)])


def test_mapper_lists_and_plain_mappings():
    mapper = DeviceMapper()
    rows = [ROW, {**ROW, "id": 8, "mac_address": "AA"}]
    devices = mapper.to_device_list(rows)
    assert [device.id for device in devices] == [7, 8]
    assert list(mapper.from_device_to_dict(devices[0])) == [*TEXT_FIELDS, "id"]
    assert mapper.to_dict_list(devices) == [{**row} for row in rows]
    with pytest.raises(pydantic.ValidationError):
        mapper.to_device_list([ROW, {"status": "x"}])

    empty: list = []
    assert mapper.to_device_list(empty) == [] and mapper.to_device_list(empty) is not empty
    assert mapper.to_dict_list(empty) == [] and mapper.to_dict_list(empty) is not empty
    assert list(mapper.from_device_create_to_dict(DeviceCreate(mac_address="AA"))) == TEXT_FIELDS


def test_batch_result_holds_its_arguments_in_order():
    errors: list = []
    result = DeviceMapper().to_return_batch(3, 0, errors)
    assert list(result.items()) == [("total_received", 3), ("created", 0), ("errors", [])]
    assert result["errors"] is errors
