"""The programme-guide reader in plain Python: a channel's stored guide decoded and validated
entry by entry, and the entries that fall into a window picked out."""

import json
from dataclasses import dataclass
from datetime import datetime
from typing import Any

from pydantic import BaseModel

WINDOW_FORMAT = "%Y-%m-%d %H:%M:%S"


class Epg(BaseModel):
    title: str
    start: datetime
    end: datetime

    def to_response(self, *args: Any, **kwargs: Any) -> dict:
        dump = self.model_dump(*args, **kwargs)
        return {
            "titulo": dump["title"],
            "fecha_ini": int(dump["start"].timestamp()),
            "fecha_fin": int(dump["end"].timestamp()),
        }


class EpgForChannelDTO(BaseModel):
    channel_id: str
    start: str
    end: str


@dataclass
class EpgRepository:
    broker: Any

    def fetch_by_channel_id(self, channel_id: Any) -> list[Epg]:
        stored = self.broker.get("guide:" + str(channel_id))
        if not stored:
            return []
        entries = []
        for element in json.loads(stored):
            entries.append(Epg(start=element["start"], end=element["stop"], title=element["title"]))
        return entries


@dataclass
class Almanac:
    epg_repository: Any

    def get_epgs_for_channel(self, input: EpgForChannelDTO) -> list[Epg]:
        selected = []
        entries = self.epg_repository.fetch_by_channel_id(input.channel_id)
        window_start = datetime.strptime(input.start, WINDOW_FORMAT)
        window_end = datetime.strptime(input.end, WINDOW_FORMAT)
        for entry in entries:
            if (
                window_start <= entry.start
                or (window_start > entry.start and window_start < entry.end)
            ) and window_end > entry.start:
                selected.append(entry)
        return selected
