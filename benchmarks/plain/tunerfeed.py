"""The set-top box answer in plain Python: the granted channels read from the channel store,
ordered by number and grouped by category, each channel entry with its two-hour guide, the
answer serialised, cached without the parental password and, for a renewal, answered as the
new token. The guide is read through this module's `Almanac`, `EpgRepository` and
`EpgForChannelDTO` (the plain guide reader unless a caller rebinds them), looked up at call
time as the host's names `Broker` and `Auth` are."""

import dataclasses
import json
import logging
import operator
from datetime import datetime, timedelta
from typing import Any

from flask import Response
from flask_restful import Resource, reqparse

from vantix.qel.aaa.auth import Auth
from vantix.qel.aaa.broker import Broker
from vantix.qel.aaa.database import with_db
from vantix.qel.aaa.exceptions import HTTPTooManySessionsError, HTTPUserBlockedError

from .almanac import Almanac, EpgForChannelDTO, EpgRepository

TIME_FORMAT = "%Y-%m-%d %H:%M:%S"
CHANNEL_KEYS = "ch:BZ*"
SCAN_COUNT = 1000


def build_response(body: Any = None, status: int = 200, content_type: str = "application/json"):
    response = Response(body, status=status, content_type=content_type)
    response.headers["Cache-Control"] = "max-age=0, no-cache"
    response.headers.add("Access-Control-Allow-Origin", "*")
    response.headers.add("Access-Control-Allow-Headers", "Accept,Content-Type,Authorization")
    response.headers.add("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE")
    return response


@dataclasses.dataclass
class TunerFeedResponse:
    hour: str
    parpass: str
    token: str
    lifetime: int
    categories: dict[str, list]


@dataclasses.dataclass
class Channel:
    id: str
    name: str
    number: str
    is_adult: bool
    categories: list[int] | None


def is_channel_allowed(channel: Any, access_token: dict) -> bool:
    if not channel:
        return False
    if not channel["live"]:
        return False
    is_full_channel = "*" in access_token["chgids"]
    existing_gid_channel = channel["gid"] in access_token["chgids"]
    allowed_fixed_channels = channel["gid"] not in access_token["chgids_fixeds_not_granted"]
    return is_full_channel or (existing_gid_channel and allowed_fixed_channels)


def access_token_channels(t: str) -> list:
    stored = Broker.L8.get(t)
    if not stored:
        logging.error("Access token of value '%s****' not found", t[:4])
        return []
    access_token = json.loads(stored)
    store = Broker.GBROKER
    channels = []
    cursor = 0
    while True:
        # One scan page; its records are read in one pipeline, one GET per key in page order.
        cursor, keys = store.scan(cursor, match=CHANNEL_KEYS, count=SCAN_COUNT)
        if keys:
            pipeline = store.pipeline(transaction=False)
            for key in keys:
                pipeline.get(key)
            for value in pipeline.execute():
                if not value:
                    continue
                channel = json.loads(value)
                if is_channel_allowed(channel, access_token):
                    channels.append(channel)
        if not cursor:
            break
    channels.sort(key=operator.itemgetter("number"))
    return channels


def to_channel(ch: dict) -> Channel:
    return Channel(
        id=ch["uid"],
        name=ch["name"],
        number=str(ch["number"]),
        is_adult=ch["rating"] == 18,
        categories=ch["categories"],
    )


def create_categories(channels: list[Channel]) -> dict:
    stored = Broker.GBROKER.get("categories")
    if not stored:
        raise Exception("Categories not found")
    response_categories = {}
    for category in json.loads(stored):
        name = category["name"]
        response_categories[name] = []
        for channel in channels:
            if category["id"] in channel.categories:
                response_categories[name].append(
                    {
                        "id": channel.id,
                        "name": channel.name,
                        "number": channel.number,
                        "is_adult": channel.is_adult,
                    }
                )
        if not response_categories[name]:
            del response_categories[name]
    return response_categories


def update_auth_response_with_epg(auth_response: dict) -> dict:
    almanac = Almanac(EpgRepository(Broker.GBROKER))
    duration = {
        "start": datetime.now().strftime(TIME_FORMAT),
        "end": (datetime.now() + timedelta(hours=2)).strftime(TIME_FORMAT),
    }
    for entries in auth_response["categories"].values():
        for entry in entries:
            query = EpgForChannelDTO(
                channel_id=entry["id"], start=duration["start"], end=duration["end"]
            )
            entry["epg"] = [epg.to_response() for epg in almanac.get_epgs_for_channel(query)]
    return auth_response


def box_answer(mac: str, data: dict) -> tuple[dict, str]:
    """The box answer built from the admission data and cached under auth:mac:<mac>; its
    mapping and JSON text."""
    channels = [to_channel(record) for record in access_token_channels(data["token"])]
    record = TunerFeedResponse(
        hour=datetime.now().strftime(TIME_FORMAT),
        parpass=data["plain_parpass"],
        token=data["access_token_hashed"],
        categories=create_categories(channels),
        lifetime=data["lifetime"],
    )
    fields = {field.name: getattr(record, field.name) for field in dataclasses.fields(record)}
    answer = update_auth_response_with_epg(fields)
    body = json.dumps(answer)
    cached = json.dumps({name: value for name, value in answer.items() if name != "parpass"})
    Broker.L8.set("auth:mac:" + mac, cached, ex=answer["lifetime"])
    return answer, body


class TunerFeedRenew(Resource):
    def __init__(self) -> None:
        self.reqparse = reqparse.RequestParser()
        self.reqparse.add_argument("rtoken", type=str, location="args")
        self.reqparse.add_argument("mac", type=str, location="args")

    def _get_rtoken_for_mac_address(self, mac_address: str) -> Any:
        try:
            cached = Broker.L8.get("auth:mac:" + mac_address)
            if not cached:
                return None
            token = json.loads(cached).get("token")
            if not token:
                return None
            access_token = Broker.L8.get("token:hashed:" + token)
            if not access_token:
                return None
            record = Broker.L8.get(access_token)
            if not record:
                return None
            return json.loads(record)["rt"]
        except Exception as error:
            logging.error(str(error))
            return None

    @with_db
    def post(self, DB: Any) -> Response:
        try:
            mac = self.reqparse.parse_args()["mac"]
            if not mac:
                return build_response("Missing mac address", 400)
            rt = self._get_rtoken_for_mac_address(mac)
            if not rt:
                return build_response("Could not renew session for mac: " + mac, 404)
            row = DB.on("RefreshToken").query.get(rt)
            if not row:
                return build_response("Could not renew session for mac: " + mac, 404)
            answer, _ = box_answer(mac, Auth.gen_access_token(DB, row))
            return build_response(json.dumps({"token": answer["token"]}), 200)
        except HTTPUserBlockedError:
            return build_response("User blocked", 403)
        except HTTPTooManySessionsError:
            return build_response("Too Many Sessions", 429)
        except Exception as error:
            logging.warning(error)
            return build_response(None, 500)
