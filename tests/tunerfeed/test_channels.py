"""Channel list assembly and guide attachment over the real channel store."""

import json
from datetime import datetime

import pytest
import redis

from vantix.qel.aaa.broker import Broker
from vantix.qel.aaa.tunerfeed import (
    Channel,
    access_token_channels,
    create_categories,
    is_channel_allowed,
    to_channel,
    update_auth_response_with_epg,
)

TOKEN = "Tk3Qz8-access-token-of-the-session"


def grant(chgids, withheld=()):
    return {"rt": "r", "chgids": list(chgids), "chgids_fixeds_not_granted": list(withheld)}


@pytest.mark.parametrize(
    "channel, token, allowed",
    [
        ({"live": True, "gid": "g1"}, grant(["g1"]), True),
        ({"live": True, "gid": "g2"}, grant(["g1"]), False),
        ({"live": True, "gid": "g1"}, grant(["g1"], ["g1"]), False),  # withheld
        ({"live": True, "gid": "g1"}, grant(["*"], ["g1"]), True),  # "*" grants all
        ({"live": False, "gid": "g1"}, grant(["*"]), False),
        ({"live": 0, "gid": "g1"}, grant(["g1"]), False),
        ({"live": True, "gid": 1}, grant(["1"]), False),  # no conversion
        ({}, grant(["*"]), False),
        (None, grant(["*"]), False),
    ],
)
def test_grant_rule(channel, token, allowed):
    assert is_channel_allowed(channel, token) is allowed


@pytest.mark.parametrize(
    "channel, token",
    [
        ({"gid": "g1"}, grant(["*"])),
        ({"live": True}, grant(["*"])),  # every test runs, even with "*"
        ({"live": True, "gid": "g1"}, {"chgids": ["*"]}),
    ],
)
def test_grant_rule_lookup_errors(channel, token):
    with pytest.raises(KeyError):
        is_channel_allowed(channel, token)


@pytest.fixture
def session(cache):
    """session(chgids, withheld=()): stores the access-token record of TOKEN."""

    def store(chgids, withheld=()):
        cache.set(TOKEN, json.dumps(grant(chgids, withheld)))

    return store


def numbers(records):
    return [record["number"] for record in records]


def test_granted_channels_in_number_order(session, channels):
    session(["news"], withheld=["fixed"])
    for uid, number, gid, live in [
        ("a", 10, "news", True),
        ("b", 2, "news", True),
        ("c", 1, "news", False),
        ("d", 3, "sports", True),
        ("e", 4, "fixed", True),
    ]:
        channels.channel(uid, number, gid=gid, live=live)
    channels.client.set("ch:BZempty", "")
    channels.client.set("ch:BZnull", "null")
    channels.client.set("ch:BZobject", "{}")
    channels.client.set("other:BZx", json.dumps({"live": True, "gid": "news", "number": 0}))
    assert numbers(access_token_channels(TOKEN)) == [2, 10]


def test_texts_order_as_texts_and_ties_keep_the_scan_order(session, channels):
    session(["*"])
    for uid, number in [("a", "2"), ("b", "10"), ("c", "10"), ("d", "10")]:
        channels.channel(uid, number)
    scanned = [key.decode()[5:] for key in channels.client.scan_iter("ch:BZ*") if key != b"ch:BZa"]
    records = access_token_channels(TOKEN)
    assert numbers(records) == ["10", "10", "10", "2"]
    assert [record["uid"] for record in records[:3]] == scanned


@pytest.mark.parametrize("stored", [["1", 2], [3, None]])
def test_numbers_that_do_not_compare_fail(session, channels, stored):
    session(["*"])
    for uid, number in zip("ab", stored, strict=True):
        channels.channel(uid, number)
    with pytest.raises(TypeError):
        access_token_channels(TOKEN)


RECORD = '{"uid": "a", "number": 1, "live": true, "gid": "g", "name": "Caf\\u00e9"}'
STORED_RECORDS = {
    "plain": RECORD,
    "white space around": " \n" + RECORD + " \r\n\t",
    "raw UTF-8": RECORD.replace("\\u00e9", "é"),
    "lone surrogate": RECORD.replace("\\u00e9", "\\ud800"),
    "surrogate bytes": RECORD.encode().replace(b"\\u00e9", b"\xed\xa0\x80"),
    "invalid UTF-8": RECORD.encode().replace(b"\\u00e9", b"\xc3("),
    "BOM": b"\xef\xbb\xbf" + RECORD.encode(),
    "UTF-16": RECORD.encode("utf-16-le"),
    "extra data": RECORD + " {}",
    "two objects": RECORD + RECORD,
    "not closed": RECORD[:-1],
    "list": "[" + RECORD + "]",
    "NaN": RECORD.replace('"number": 1', '"number": NaN'),
    "big number": RECORD.replace('"number": 1', '"number": 1' + "0" * 40),
    "repeated member": RECORD.replace('"number": 1', '"number": 1, "number": 2'),
}


@pytest.mark.parametrize("stored", STORED_RECORDS.values(), ids=STORED_RECORDS.keys())
def test_channel_records_decode_as_json_loads_decodes_them(session, channels, stored):
    session(["*"])
    channels.client.set("ch:BZa", stored)
    try:
        decoded = json.loads(stored)
        expected = [decoded] if is_channel_allowed(decoded, grant(["*"])) else []
    except Exception as error:  # noqa: BLE001
        with pytest.raises(type(error)):
            access_token_channels(TOKEN)
    else:
        assert repr(access_token_channels(TOKEN)) == repr(expected)


def test_no_access_token_record_gives_no_channels_and_a_masked_log_line(channels, caplog, leaks):
    channels.channel("a", 1)
    assert access_token_channels(TOKEN) == []
    (record,) = caplog.records
    assert record.levelname == "ERROR"
    assert record.getMessage().startswith("Access token of value '")
    assert record.getMessage().endswith("' not found")
    assert leaks(TOKEN) == []
    channels.categories((1, "A"))
    assert create_categories(access_token_channels(TOKEN)) == {}


class RecordingPipeline(redis.client.Pipeline):
    def execute(self, raise_on_error=True):
        sent = [args for args, _ in self.command_stack]
        replies = super().execute(raise_on_error)
        self.commands.extend(zip(sent, replies, strict=True))
        return replies


class RecordingClient(redis.Redis):
    """A client that records each command it sends, pipelined ones included, with its reply."""

    def __init__(self, **options):
        super().__init__(**options)
        self.commands = []

    def execute_command(self, *args, **options):
        reply = super().execute_command(*args, **options)
        self.commands.append((args, reply))
        return reply

    def pipeline(self, transaction=True, shard_hint=None):
        pipeline = RecordingPipeline(
            self.connection_pool, self.response_callbacks, transaction, shard_hint
        )
        pipeline.commands = self.commands
        return pipeline


@pytest.fixture
def recorded(channels, monkeypatch) -> RecordingClient:
    """The channel store as `Broker.GBROKER`, through a client that records its commands."""
    client = RecordingClient(connection_pool=channels.client.connection_pool)
    monkeypatch.setattr(Broker, "GBROKER", client)
    return client


def test_every_key_is_walked_with_the_incremental_scan(session, channels, recorded):
    session(["*"])
    for n in range(2500):
        channels.client.set(f"guide:{n}", "[]")
    for n in range(1200):
        channels.channel(f"u{n}", n)
    assert numbers(access_token_channels(TOKEN)) == list(range(1200))

    assert {args[0] for args, _ in recorded.commands} == {"SCAN", "GET"}
    scans = [(args, reply) for args, reply in recorded.commands if args[0] == "SCAN"]
    assert all(args[2:4] == (b"MATCH", "ch:BZ*") for args, _ in scans)
    sent = [args[1] for args, _ in scans]
    answered = [reply[0] for _, reply in scans]
    # From cursor 0, each page goes on from the cursor the page before answered, until 0;
    # no single page lists every key.
    assert sent == [0, *answered[:-1]] and answered[-1] == 0 and 0 not in answered[:-1]
    assert len(scans) > 1
    listed = [key for _, reply in scans for key in reply[1]]
    assert sorted(listed) == sorted(channels.client.keys("ch:BZ*"))
    assert [args[1] for args, _ in recorded.commands if args[0] == "GET"] == listed


@pytest.mark.parametrize(
    "rating, number, adult, text",
    [(18, 7, True, "7"), (17, "07", False, "07"), ("18", 1.5, False, "1.5"), (None, 0, False, "0")],
)
def test_to_channel(rating, number, adult, text):
    record = {"uid": "u", "name": "N", "number": number, "rating": rating, "categories": [1]}
    assert to_channel(record) == Channel("u", "N", text, adult, [1])


def test_to_channel_needs_every_member():
    with pytest.raises(KeyError):
        to_channel({"uid": "u", "name": "N", "number": 1, "rating": 0})


def channel(uid, *categories):
    return Channel(uid, f"Channel {uid}", "1", False, list(categories))


def entry(uid):
    return {"id": uid, "name": f"Channel {uid}", "number": "1", "is_adult": False}


@pytest.mark.parametrize(
    "category_list, listed, expected",
    [
        # the stored order of the categories, the given order of the channels
        (
            [(3, "B"), (1, "A"), (2, "C")],
            [channel("x", 1, 3), channel("y", 3)],
            {
                "B": [entry("x"), entry("y")],
                "A": [entry("x")],
            },
        ),
        # a later category of the same name replaces the earlier one, in its place
        (
            [(1, "A"), (2, "B"), (3, "A")],
            [channel("x", 1), channel("y", 2, 3)],
            {
                "A": [entry("y")],
                "B": [entry("y")],
            },
        ),
        # ... or at its own place when the earlier one was left out
        (
            [(9, "A"), (2, "B"), (3, "A")],
            [channel("y", 2, 3)],
            {
                "B": [entry("y")],
                "A": [entry("y")],
            },
        ),
        # ... and a later one without channels removes the name
        ([(1, "A"), (9, "A")], [channel("x", 1)], {}),
        # ids compare without conversion
        ([("3", "A"), (3, "B")], [channel("x", 3)], {"B": [entry("x")]}),
        ([(1, "A")], [], {}),
    ],
)
def test_categories(channels, category_list, listed, expected):
    channels.categories(*category_list)
    grouped = create_categories(listed)
    assert list(grouped.items()) == list(expected.items())


def test_each_occurrence_is_an_entry_of_its_own(channels):
    channels.categories((1, "A"), (2, "B"))
    grouped = create_categories([channel("x", 1, 2)])
    assert grouped["A"][0] == grouped["B"][0]
    assert grouped["A"][0] is not grouped["B"][0]


@pytest.mark.parametrize("stored", [None, ""])
def test_no_category_list(channels, stored):
    if stored is not None:
        channels.client.set("categories", stored)
    with pytest.raises(Exception, match="^Categories not found$"):
        create_categories([])


def test_guide_window_crosses_midnight_and_keeps_the_stored_order(channels, clock):
    clock(datetime(2024, 3, 10, 23, 30, 15))
    channels.guide(
        "x",
        ("2024-03-11 01:00:00", "2024-03-11 02:00:00", "Night film"),
        ("2024-03-10 23:30:15", "2024-03-11 00:00:00", "Begins at the start"),
        ("2024-03-10 23:00:00", "2024-03-10 23:30:15", "Ends at the start"),
        ("2024-03-10 23:00:00", "2024-03-10 23:45:00", "Running"),
        ("2024-03-11 01:30:15", "2024-03-11 02:00:00", "Begins at the end"),
        ("2024-03-11 01:30:14", "2024-03-11 02:00:00", "Begins before the end"),
    )
    result = {"hour": "h", "categories": {"A": [entry("x")]}}
    assert update_auth_response_with_epg(result) is result
    titles = [programme["titulo"] for programme in result["categories"]["A"][0]["epg"]]
    assert titles == ["Night film", "Begins at the start", "Running", "Begins before the end"]
    first = result["categories"]["A"][0]["epg"][0]
    assert first == {"titulo": "Night film", "fecha_ini": 1710129600, "fecha_fin": 1710133200}


def test_every_occurrence_reads_its_own_guide(channels, clock, monkeypatch):
    channels.guide("x", ("2024-03-10 23:00:00", "2024-03-11 00:00:00", "News"))
    reads = []

    class Recording:
        def get(self, key):
            reads.append(key)
            return channels.client.get(key)

    monkeypatch.setattr(Broker, "GBROKER", Recording())
    result = {"categories": {"A": [entry("x"), entry("y")], "B": [entry("x")]}}
    update_auth_response_with_epg(result)
    a, b = result["categories"]["A"], result["categories"]["B"]
    assert reads == ["guide:x", "guide:y", "guide:x"]
    assert a[0]["epg"] == b[0]["epg"] != [] and a[0]["epg"] is not b[0]["epg"]
    assert a[1]["epg"] == []
    assert list(a[0]) == ["id", "name", "number", "is_adult", "epg"]


def test_no_categories_reads_no_guide(channels, clock, recorded):
    assert update_auth_response_with_epg({"categories": {}}) == {"categories": {}}
    with pytest.raises(KeyError):
        update_auth_response_with_epg({"hour": "h"})
    assert recorded.commands == []
    update_auth_response_with_epg({"categories": {"A": [entry("x")]}})
    assert [args for args, _ in recorded.commands] == [("GET", "guide:x")]
