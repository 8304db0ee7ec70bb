"""The device registry's batch screening in plain Python: repeats inside the batch counted,
then every record looked up by MAC address and by serial number in the database."""

import logging
from collections import Counter
from typing import Any

from pydantic import BaseModel

from vantix.qel.aaa.database import MARSH


class DeviceBase(BaseModel):
    mac_address: str | None = None
    serial_number: str | None = None
    status: str | None = None
    created_at: str | None = None
    updated_at: str | None = None
    deleted_at: str | None = None


class Device(DeviceBase):
    id: int


class DeviceSchema(MARSH.Schema):
    class Meta:
        fields = (
            "id",
            "mac_address",
            "serial_number",
            "status",
            "created_at",
            "updated_at",
            "deleted_at",
        )


class DeviceMapper:
    def from_schema_to_device(self, device: Any) -> Device:
        return Device(**device)


class DeviceRepository:
    def __init__(self, DB: Any) -> None:
        self.DB = DB
        self.schema_one = DeviceSchema(many=False)
        self.device_mapper = DeviceMapper()

    def find_by_mac_address(self, mac_address: Any) -> Device | None:
        row = self.DB.on("Device").query.filter_by(mac_address=mac_address).first()
        if not row:
            return None
        return self.device_mapper.from_schema_to_device(self.schema_one.dump(row))

    def find_by_sn(self, sn: Any) -> Device | None:
        row = self.DB.on("Device").query.filter_by(serial_number=sn).first()
        if not row:
            return None
        return self.device_mapper.from_schema_to_device(self.schema_one.dump(row))


MAC_NOT_UNIQUE = "Mac Address must be unique."
SERIAL_NOT_UNIQUE = "Serial Number must be unique."


class UnitLedger:
    def __init__(self, device_broker: Any, device_repository: Any) -> None:
        self.device_broker = device_broker
        self.device_repository = device_repository
        self.device_mapper = DeviceMapper()

    def check_duplicates(self, devices: list) -> list:
        mac_addresses = [device.mac_address for device in devices]
        serial_numbers = [device.serial_number for device in devices]
        duplicates = []
        for member, values, error in (
            ("mac_address", mac_addresses, MAC_NOT_UNIQUE),
            ("serial_number", serial_numbers, SERIAL_NOT_UNIQUE),
        ):
            for index, (value, count) in enumerate(Counter(values).items()):
                if count > 1:
                    duplicates.append(
                        {
                            "index": index,
                            member: value,
                            "error": error,
                            "duplicate_records_in_list": count,
                        }
                    )
        if duplicates:
            return duplicates

        for index, device in enumerate(devices):
            logging.getLogger().info("%s", device)
            if self.device_repository.find_by_mac_address(mac_address=device.mac_address):
                duplicates.append(
                    {
                        "index": index,
                        "mac_address": device.mac_address,
                        "error": MAC_NOT_UNIQUE,
                        "duplicate_records_in_list": 0,
                    }
                )
            if self.device_repository.find_by_sn(sn=device.serial_number):
                duplicates.append(
                    {
                        "index": index,
                        "serial_number": device.serial_number,
                        "error": SERIAL_NOT_UNIQUE,
                        "duplicate_records_in_list": 0,
                    }
                )
        return duplicates
