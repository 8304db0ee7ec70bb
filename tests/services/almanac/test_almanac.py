"""The programme-guide reader over a real Redis guide store."""

import dataclasses
import datetime
import json
import typing

import pydantic
import pytest
import redis

from vantix.qel.aaa.services import almanac
from vantix.qel.aaa.services.almanac import Almanac, Epg, EpgForChannelDTO, EpgRepository

DAY = "2024-03-10"


@pytest.fixture
def store(redis_url) -> redis.Redis:
    return redis.Redis.from_url(redis_url)


@pytest.fixture
def guide(store):
    """guide(entries, channel="42") stores a channel's guide; answers the guide service."""

    def put(entries, channel="42"):
        value = entries if isinstance(entries, str | bytes) else json.dumps(entries)
        store.set(f"guide:{channel}", value)
        return Almanac(EpgRepository(store))

    return put


def entry(start, stop, title="News", **more):
    return {"start": f"{DAY} {start}", "stop": f"{DAY} {stop}", "title": title, **more}


def query(start="20:00:00", end="22:00:00", channel="42"):
    return EpgForChannelDTO(channel_id=channel, start=f"{DAY} {start}", end=f"{DAY} {end}")


def test_module_frame():
    public = [name for name in vars(almanac) if not name.startswith("_")]
    assert public == [
        "dataclass",
        "datetime",
        "json",
        "List",
        "BaseModel",
        "StrictRedis",
        "Epg",
        "EpgRepository",
        "EpgForChannelDTO",
        "Almanac",
    ]
    assert (almanac.dataclass, almanac.datetime, almanac.json) == (
        dataclasses.dataclass,
        datetime,
        json,
    )
    assert almanac.List is typing.List  # noqa: UP006
    assert almanac.StrictRedis is redis.StrictRedis
    assert [field.name for field in dataclasses.fields(EpgRepository)] == ["broker"]
    assert [field.name for field in dataclasses.fields(Almanac)] == ["epg_repository"]
    assert list(Epg.model_fields) == ["title", "start", "end"]
    assert list(EpgForChannelDTO.model_fields) == ["channel_id", "start", "end"]


@pytest.mark.parametrize(
    "begins, ends, selected",
    [
        ("19:00:00", "21:00:00", True),  # still running at the window start
        ("19:00:00", "20:00:00", False),  # ends exactly at the window start
        ("20:00:00", "21:00:00", True),  # begins exactly at the window start
        ("20:00:01", "20:30:00", True),
        ("21:59:59", "23:00:00", True),
        ("22:00:00", "23:00:00", False),  # begins exactly at the window end
        ("19:00:00", "23:00:00", True),
        ("18:00:00", "19:00:00", False),
        ("21:00:00", "20:30:00", True),  # begins inside; its end is not examined
        ("19:59:59", "20:00:01", True),
    ],
)
def test_window_selects_entries_around_its_bounds(guide, begins, ends, selected):
    service = guide([entry(begins, ends)])
    assert len(service.get_epgs_for_channel(query())) == int(selected)


def test_entries_come_back_in_stored_order_as_the_repository_built_them(guide, store):
    stored = [entry("21:00:00", "21:30:00", "B"), entry("20:00:00", "21:00:00", "A", extra=1)]
    stored.append(entry("23:00:00", "23:30:00", "late"))
    service = guide(stored)
    selected = service.get_epgs_for_channel(query())
    assert [epg.title for epg in selected] == ["B", "A"]
    assert selected[1] == Epg(title="A", start=f"{DAY} 20:00:00", end=f"{DAY} 21:00:00")
    assert [epg.title for epg in service.epg_repository.fetch_by_channel_id("42")] == [
        "B",
        "A",
        "late",
    ]


def test_window_whose_end_is_not_after_its_start(guide):
    service = guide([entry("19:00:00", "21:00:00", "running"), entry("20:30:00", "21:00:00")])
    assert [e.title for e in service.get_epgs_for_channel(query("20:00:00", "19:30:00"))] == [
        "running"
    ]


@pytest.mark.parametrize("stored", [None, "", "[]"])
def test_no_guide_gives_an_empty_list(store, stored):
    if stored is not None:
        store.set("guide:42", stored)
    service = Almanac(EpgRepository(store))
    assert service.epg_repository.fetch_by_channel_id("42") == []
    assert service.get_epgs_for_channel(query()) == []
    with pytest.raises(ValueError):
        service.get_epgs_for_channel(query(end="25:00:00"))


@pytest.mark.parametrize(
    "stored, error",
    [
        ("not json", ValueError),
        ("7", TypeError),
        ('{"start": "x"}', TypeError),
        (json.dumps([entry("20:00:00", "21:00:00"), {"start": "x", "title": "y"}]), KeyError),
        (json.dumps([entry("20:00:00", "21:00:00"), ["a"]]), TypeError),
        (json.dumps([entry("20:00:00", "21:00:00", title=5)]), pydantic.ValidationError),
        (json.dumps([entry("20:00:00", "tomorrow")]), pydantic.ValidationError),
    ],
)
def test_a_bad_stored_guide_fails_the_whole_query(guide, stored, error):
    with pytest.raises(error):
        guide(stored).get_epgs_for_channel(query())


@pytest.mark.parametrize(
    "bound", ["2024-03-10T20:00:00", "2024-03-10 20:00", "2024-02-30 20:00:00"]
)
def test_window_bounds_must_match_the_form(guide, bound):
    service = guide([entry("20:00:00", "21:00:00")])
    with pytest.raises(ValueError):
        service.get_epgs_for_channel(EpgForChannelDTO(channel_id="42", start=bound, end=bound))


def test_a_zoned_entry_is_read_but_cannot_be_windowed(guide, time_zone):
    service = guide(
        [{"start": "2024-03-10T20:30:00Z", "stop": "2024-03-10T21:00:00+03:00", "title": "Z"}]
    )
    (epg,) = service.epg_repository.fetch_by_channel_id("42")
    time_zone("Asia/Tokyo")
    assert epg.to_response() == {"titulo": "Z", "fecha_ini": 1710102600, "fecha_fin": 1710093600}
    with pytest.raises(TypeError):
        service.get_epgs_for_channel(query())


@pytest.mark.parametrize(
    "zone, epoch",
    [("UTC", 1710102600), ("America/Sao_Paulo", 1710113400), ("Asia/Tokyo", 1710070200)],
)
def test_to_response_reads_unzoned_times_as_local_time(time_zone, zone, epoch):
    time_zone(zone)
    epg = Epg(title="Film", start="2024-03-10 20:30:00.999", end="2024-03-10T21:30:00")
    response = epg.to_response()
    assert list(response.items()) == [
        ("titulo", "Film"),
        ("fecha_ini", epoch),
        ("fecha_fin", epoch + 3600),
    ]


@pytest.mark.parametrize(
    "values",
    [
        {"channel_id": 42, "start": "a", "end": "b"},
        {"channel_id": "42", "start": None, "end": "b"},
        {"channel_id": "42", "start": "a"},
    ],
)
def test_query_takes_three_texts(values):
    with pytest.raises(pydantic.ValidationError):
        EpgForChannelDTO(**values)


def test_repository_reads_the_store_once_under_the_channel_key(store):
    class Recording:
        def __init__(self):
            self.keys = []

        def get(self, key):
            self.keys.append(key)
            return store.get(key)

    store.set("guide:7:x", json.dumps([entry("20:00:00", "21:00:00")]))
    recording = Recording()
    assert (
        len(Almanac(EpgRepository(broker=recording)).get_epgs_for_channel(query(channel="7:x")))
        == 1
    )
    assert recording.keys == ["guide:7:x"]


class Memory:
    """A guide store of one value."""

    def __init__(self, value):
        self.value = value

    def get(self, key):
        return self.value


def read_one_by_one(stored, epg=Epg):
    """The stored guide read element by element, as the repository's reading rule says."""
    return [
        epg(start=element["start"], end=element["stop"], title=element["title"])
        for element in json.loads(stored)
    ]


def state(epg):
    get = object.__getattribute__
    return (
        type(epg),
        get(epg, "__dict__"),
        get(epg, "__pydantic_fields_set__"),
        get(epg, "__pydantic_extra__"),
        get(epg, "__pydantic_private__"),
    )


ONE = entry("20:00:00", "21:00:00")
STORED = {
    "empty list": "[]",
    "empty object": "{}",
    "empty text": '""',
    "plain": json.dumps([ONE, entry("21:00:00", "22:00:00", "Film")]),
    "further members": json.dumps([entry("20:00:00", "21:00:00", rating="L", end="ignored")]),
    "fraction and T": json.dumps(
        [{"start": f"{DAY}T20:00:00.5", "stop": f"{DAY}T21:00", "title": "x"}]
    ),
    "zoned": json.dumps(
        [{"start": f"{DAY}T20:00:00Z", "stop": f"{DAY}T21:00:00+03:00", "title": ""}]
    ),
    "epoch numbers": json.dumps([{"start": 1710100800, "stop": 1710104400.5, "title": "x"}]),
    "date only": json.dumps([{"start": DAY, "stop": DAY, "title": "x"}]),
    "number as title": json.dumps([entry("20:00:00", "21:00:00", title=5)]),
    "null title": json.dumps([entry("20:00:00", "21:00:00", title=None)]),
    "null start": json.dumps([{"start": None, "stop": f"{DAY} 21:00:00", "title": "x"}]),
    "no stop": json.dumps([{"start": f"{DAY} 20:00:00", "end": f"{DAY} 21:00:00", "title": "x"}]),
    "list element": json.dumps([ONE, ["a"]]),
    "text element": json.dumps(["a"]),
    "top-level number": "7",
    "top-level text": '"ab"',
    "top-level null": "null",
    "repeated member, text last": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": 5, "title": "x"}]',
    "repeated member, number last": '[{"start": "2024-03-10 20:00:00",'
    ' "stop": "2024-03-10 21:00:00", "title": "x", "title": 5}]',
    "NaN member": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "x", "score": NaN}]',
    "lone surrogate": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "\\ud800"}]',
    "non-ASCII bytes": json.dumps([entry("20:00:00", "21:00:00", "Notícias")]).encode(),
    "UTF-16 bytes": json.dumps([ONE]).encode("utf-16"),
    "BOM bytes": b"\xef\xbb\xbf" + json.dumps([ONE]).encode(),
    "not JSON": "[{",
}


@pytest.mark.parametrize("stored", STORED.values(), ids=STORED.keys())
def test_the_one_pass_read_gives_what_the_element_by_element_read_gives(stored):
    try:
        expected = [state(epg) for epg in read_one_by_one(stored)]
    except Exception as error:  # noqa: BLE001
        with pytest.raises(type(error)):
            EpgRepository(Memory(stored)).fetch_by_channel_id("42")
    else:
        entries = EpgRepository(Memory(stored)).fetch_by_channel_id("42")
        assert [state(epg) for epg in entries] == expected
        assert entries == read_one_by_one(stored)


@pytest.mark.parametrize(
    "bound, parsed",
    [
        ("2024-03-10 20:00:00", datetime.datetime(2024, 3, 10, 20)),
        ("2024-3-10 20:0:0", datetime.datetime(2024, 3, 10, 20)),  # strptime's own leniency
        ("2024-03-10  20:00:00", datetime.datetime(2024, 3, 10, 20)),
        ("2024-02-29 23:59:59", datetime.datetime(2024, 2, 29, 23, 59, 59)),
        ("2023-02-29 20:00:00", ValueError),
        ("2024-03-10 24:00:00", ValueError),
        ("2024-03-10 20:00:60", ValueError),
        ("0000-03-10 20:00:00", ValueError),
        ("2024-03-10 20:00:00 ", ValueError),
        ("２０２４-03-10 20:00:00", datetime.datetime(2024, 3, 10, 20)),  # Unicode digits
    ],
)
def test_window_bounds_read_as_strptime_reads_them(bound, parsed):
    close = {"start": "2024-03-10 19:59:59", "stop": "2024-03-10 20:00:01", "title": "x"}
    service = Almanac(EpgRepository(Memory(json.dumps([close]))))
    window = EpgForChannelDTO(channel_id="42", start=bound, end="2024-03-10 22:00:00")
    if parsed is ValueError:
        with pytest.raises(ValueError):
            datetime.datetime.strptime(bound, "%Y-%m-%d %H:%M:%S")
        with pytest.raises(ValueError):
            service.get_epgs_for_channel(window)
    else:
        assert datetime.datetime.strptime(bound, "%Y-%m-%d %H:%M:%S") == parsed
        running = parsed < datetime.datetime(2024, 3, 10, 20, 0, 1)
        assert len(service.get_epgs_for_channel(window)) == int(running)


def test_a_rebound_record_class_is_what_the_repository_builds(monkeypatch):
    class Shouting(Epg):
        @pydantic.field_validator("title")
        @classmethod
        def shout(cls, title):
            return title.upper()

    built = []

    class Counting(Epg):
        def __init__(self, **values):
            super().__init__(**values)
            built.append(self)

    stored = json.dumps([ONE, entry("21:00:00", "22:00:00", "Film")])
    monkeypatch.setattr(almanac, "Epg", Shouting)
    entries = EpgRepository(Memory(stored)).fetch_by_channel_id("42")
    assert [(type(e), e.title) for e in entries] == [(Shouting, "NEWS"), (Shouting, "FILM")]
    monkeypatch.setattr(almanac, "Epg", Counting)
    assert EpgRepository(Memory(stored)).fetch_by_channel_id("42") == built
    assert len(built) == 2


# Further stored forms for the scanner that reads plain guides in one pass: what it accepts
# must read as the validated read does, and whatever it leaves aside must still be read.
SCANNED = {
    **STORED,
    "escapes in the title": json.dumps(
        [entry("20:00:00", "21:00:00", 'Caf\u00e9 "A"\n\\/ \U0001f600')]
    ),
    "raw UTF-8 title": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "Notícias 😀"}]',
    "raw UTF-8 bytes": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "Notícias"}]'.encode(),
    "invalid UTF-8 bytes": b'[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    b' "title": "\xc3("}]',
    "overlong UTF-8 bytes": b'[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    b' "title": "\xc0\xaf"}]',
    "escaped member name": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "titl\\u0065": "x"}]',
    "white space everywhere": '\n [ { "start" :\t"2024-03-10 20:00:00" ,\r\n "stop":'
    '"2024-03-10 21:00:00","title":"x" } ] \n',
    "nested further members": json.dumps(
        [entry("20:00:00", "21:00:00", more={"a": [1, -2.5, True, None, {"b": "\u00e9"}]})]
    ),
    "long number member": json.dumps([entry("20:00:00", "21:00:00", big=10**30, small=1e-300)]),
    "deep member": json.dumps([entry("20:00:00", "21:00:00", deep=[[[[[[[[[[[1]]]]]]]]]]])]),
    "T separator": json.dumps(
        [{"start": f"{DAY}T20:00:00", "stop": f"{DAY}T21:00:00", "title": "x"}]
    ),
    "second 60": json.dumps([entry("20:00:00", "20:59:60")]),
    "hour 24": json.dumps([entry("20:00:00", "24:00:00")]),
    "29 February of a leap year": json.dumps(
        [{"start": "2024-02-29 20:00:00", "stop": "2024-03-01 00:00:00", "title": "x"}]
    ),
    "29 February of another year": json.dumps(
        [{"start": "2023-02-29 20:00:00", "stop": "2024-03-01 00:00:00", "title": "x"}]
    ),
    "escaped time": '[{"start": "2024-03-10 20:00:0\\u0030", "stop": "2024-03-10 21:00:00",'
    ' "title": "x"}]',
    "text after the array": json.dumps([ONE]) + " x",
    "trailing comma": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "x"},]',
    "leading zero member": '[{"start": "2024-03-10 20:00:00", "stop": "2024-03-10 21:00:00",'
    ' "title": "x", "n": 01}]',
}


def select_one_by_one(stored, start, end, epg=Epg):
    """The guide service's rule over the element-by-element read."""
    window_start = datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")
    window_end = datetime.datetime.strptime(end, "%Y-%m-%d %H:%M:%S")
    return [
        built
        for built in read_one_by_one(stored, epg)
        if (window_start <= built.start or window_start < built.end) and window_end > built.start
    ]


@pytest.mark.parametrize("stored", SCANNED.values(), ids=SCANNED.keys())
@pytest.mark.parametrize("window", [("20:00:00", "22:00:00"), ("20:30:00", "20:45:00")])
def test_the_scanned_read_gives_what_the_element_by_element_read_gives(stored, window):
    start, end = (f"{DAY} {moment}" for moment in window)
    service = Almanac(EpgRepository(Memory(stored)))
    window = EpgForChannelDTO(channel_id="42", start=start, end=end)
    reads = {
        service.get_epgs_for_channel: lambda: select_one_by_one(stored, start, end),
        service.epg_repository.fetch_by_channel_id: lambda: read_one_by_one(stored),
    }
    for read, expected in reads.items():
        argument = window if read == service.get_epgs_for_channel else "42"
        try:
            states = [state(epg) for epg in expected()]
        except Exception as error:  # noqa: BLE001
            with pytest.raises(type(error)):
                read(argument)
        else:
            assert [state(epg) for epg in read(argument)] == states


def test_a_replaced_repository_read_is_what_the_guide_service_uses(monkeypatch):
    stored = json.dumps([ONE, entry("21:00:00", "22:00:00", "Film")])
    calls = []

    class Subclass(EpgRepository):
        def fetch_by_channel_id(self, channel_id):
            calls.append(("subclass", channel_id))
            return super().fetch_by_channel_id(channel_id)[1:]

    assert [e.title for e in Almanac(Subclass(Memory(stored))).get_epgs_for_channel(query())] == [
        "Film"
    ]

    repository = EpgRepository(Memory(stored))
    repository.fetch_by_channel_id = lambda channel_id: calls.append(("instance", channel_id)) or []
    assert Almanac(repository).get_epgs_for_channel(query()) == []

    def on_the_class(self, channel_id):
        calls.append(("class", channel_id))
        return []

    monkeypatch.setattr(EpgRepository, "fetch_by_channel_id", on_the_class)
    assert Almanac(EpgRepository(Memory(stored))).get_epgs_for_channel(query()) == []
    assert calls == [("subclass", "42"), ("instance", "42"), ("class", "42")]


def test_a_rebound_record_class_is_what_the_guide_service_selects(monkeypatch):
    class Shouting(Epg):
        @pydantic.field_validator("title")
        @classmethod
        def shout(cls, title):
            return title.upper()

    monkeypatch.setattr(almanac, "Epg", Shouting)
    stored = json.dumps([ONE, entry("23:00:00", "23:30:00", "late")])
    selected = Almanac(EpgRepository(Memory(stored))).get_epgs_for_channel(query())
    assert [(type(e), e.title) for e in selected] == [(Shouting, "NEWS")]


class KeepsExtras(Epg):
    model_config = pydantic.ConfigDict(extra="allow")


class Strict(Epg):
    model_config = pydantic.ConfigDict(strict=True)


class TitleAlias(Epg):
    title: str = pydantic.Field(alias="name")


class TitleAliasOrName(Epg):
    model_config = pydantic.ConfigDict(populate_by_name=True)
    title: str = pydantic.Field(alias="name")


@pytest.mark.parametrize(
    "epg", [KeepsExtras, Strict, TitleAlias, TitleAliasOrName], ids=lambda epg: epg.__name__
)
def test_a_rebound_record_class_with_its_own_settings_is_built_element_by_element(monkeypatch, epg):
    """Each element becomes epg(start=..., end=..., title=...), whatever the class's settings
    would make of the stored object as a whole: its further members, its JSON texts, its
    member names."""
    stored = json.dumps(
        [
            entry("20:00:00", "21:00:00", name="Other", rating="L"),
            entry("23:00:00", "23:30:00", "late", name="Later"),
        ]
    )
    monkeypatch.setattr(almanac, "Epg", epg)
    service = Almanac(EpgRepository(Memory(stored)))
    reads = [
        (
            lambda: service.epg_repository.fetch_by_channel_id("42"),
            lambda: read_one_by_one(stored, epg),
        ),
        (
            lambda: service.get_epgs_for_channel(query()),
            lambda: select_one_by_one(stored, f"{DAY} 20:00:00", f"{DAY} 22:00:00", epg),
        ),
    ]
    for read, expected in reads:
        try:
            states = [state(built) for built in expected()]
        except pydantic.ValidationError as error:
            with pytest.raises(pydantic.ValidationError) as raised:
                read()
            assert raised.value.errors() == error.errors()
        else:
            assert [state(built) for built in read()] == states


class Dumping(Epg):
    def model_dump(self, *args, **kwargs):
        return {**super().model_dump(*args, **kwargs), "title": "dumped"}


@pytest.mark.parametrize(
    "make, title",
    [
        (lambda: Epg(title="A", start=f"{DAY} 20:00:00", end=f"{DAY} 21:00:00"), "A"),
        (lambda: Dumping(title="A", start=f"{DAY} 20:00:00", end=f"{DAY} 21:00:00"), "dumped"),
        (
            lambda: Epg.model_construct(
                title="A", start=datetime.datetime(2024, 3, 10, 20), end=1710104400
            ),
            AttributeError,
        ),
    ],
)
def test_to_response_answers_what_model_dump_gives(time_zone, make, title):
    time_zone("UTC")
    epg = make()
    if title is AttributeError:
        with pytest.warns(UserWarning), pytest.raises(AttributeError):
            epg.to_response()
        return
    assert epg.to_response() == {"titulo": title, "fecha_ini": 1710100800, "fecha_fin": 1710104400}
    excluded = epg.model_dump(exclude={"title"})
    if "title" not in excluded:  # arguments go to model_dump
        with pytest.raises(KeyError):
            epg.to_response(exclude={"title"})
