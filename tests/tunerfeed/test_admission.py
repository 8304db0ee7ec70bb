"""Admission of a box by its MAC address (GET), and the answers of both resources."""

import inspect
import json

import pytest
import redis
from flask import Flask

from vantix.qel.aaa import account, auth, broker, database, exceptions, tunerfeed
from vantix.qel.aaa.services import almanac, unit_ledger
from vantix.qel.aaa.tunerfeed import build_response

MAC = "00:1A:2B:3C:4D:5E"

BOX_HEADERS = [
    ("Cache-Control", "max-age=0, no-cache"),
    ("Access-Control-Allow-Origin", "*"),
    ("Access-Control-Allow-Headers", "Accept,Content-Type,Authorization"),
    ("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE"),
]


def test_module_frame():
    public = [name for name in vars(tunerfeed) if not name.startswith("_")]
    assert public[-10:] == [
        "build_response",
        "TunerFeed",
        "TunerFeedRenew",
        "update_auth_response_with_epg",
        "Channel",
        "to_channel",
        "create_categories",
        "access_token_channels",
        "is_channel_allowed",
        "TunerFeedResponse",
    ]
    bound = {
        "Auth": auth.Auth,
        "Broker": broker.Broker,
        "with_db": database.with_db,
        "AccountService": account.AccountService,
        "HTTPUserBlockedError": exceptions.HTTPUserBlockedError,
        "UnitLedger": unit_ledger.UnitLedger,
        "Almanac": almanac.Almanac,
        "json": json,
    }
    assert {name: getattr(tunerfeed, name) for name in bound} == bound
    # Decorated by with_db once, when the class is made: with_db's wrapper around the
    # module's own handler, which takes the database handle after the instance.
    with_db_wrapper = database.with_db(lambda self, DB: None).__code__
    for resource, name in [
        (tunerfeed.TunerFeed, "__init__"),
        (tunerfeed.TunerFeed, "get"),
        (tunerfeed.TunerFeedRenew, "post"),
    ]:
        method = vars(resource)[name]
        assert method.__code__ is with_db_wrapper
        (handler,) = (cell.cell_contents for cell in method.__closure__)
        assert handler is method.__wrapped__
        assert (handler.__name__, list(inspect.signature(handler).parameters)) == (
            name,
            ["self", "DB"],
        )
        assert not hasattr(handler, "__wrapped__")
    assert not hasattr(tunerfeed.TunerFeedRenew.__init__, "__wrapped__")
    fields = tunerfeed.TunerFeedResponse.__dataclass_fields__
    assert list(fields) == ["hour", "parpass", "token", "lifetime", "categories"]
    assert list(tunerfeed.Channel.__dataclass_fields__) == [
        "id",
        "name",
        "number",
        "is_adult",
        "categories",
    ]


def sent_headers(response) -> list[tuple[str, str]]:
    skip = {"Content-Type", "Content-Length"}
    return [(name, value) for name, value in response.headers if name not in skip]


@pytest.mark.parametrize(
    "arguments, status, body",
    [
        ({}, 200, ""),
        ({"status": 401}, 401, ""),
        ({"status": 403, "body": "User blocked"}, 403, "User blocked"),
    ],
)
def test_build_response(arguments, status, body):
    with Flask("t").test_request_context():
        response = build_response(**arguments)
    assert (response.status_code, response.get_data(as_text=True)) == (status, body)
    assert response.headers["Content-Type"] == "application/json"
    assert sent_headers(response) == BOX_HEADERS


@pytest.mark.parametrize("route", ["/tunerfeed", "/tunerfeed/renew"])
def test_preflight(client, route):
    response = client.options(route)
    assert (response.status_code, response.data) == (200, b"")
    assert sent_headers(response) == [
        ("Access-Control-Allow-Origin", "*"),
        ("Access-Control-Allow-Headers", "Accept,Content-Type"),
        ("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE"),
    ]
    assert response.headers["Content-Type"] != "application/json"


def test_admission_answers_the_box_and_caches_it_without_the_parental_password(
    client, organisation, cache, caplog, leaks
):
    response = client.get("/tunerfeed", query_string={"mac": MAC, "version": "2"})
    assert response.status_code == 200
    assert response.headers["Content-Type"] == "application/json"
    assert sent_headers(response) == BOX_HEADERS
    body = response.get_data(as_text=True)
    answer = json.loads(body)
    assert body == json.dumps(answer)  # json.dumps's own form: ", ", ": ", ASCII escapes
    assert "\\u00e7" in body
    assert list(answer) == ["hour", "parpass", "token", "lifetime", "categories"]
    assert (answer["hour"], answer["parpass"], answer["lifetime"]) == (
        "2024-03-10 23:30:15",
        "4321",
        14400,
    )
    access_token = cache.get(f"token:hashed:{answer['token']}").decode()
    assert json.loads(cache.get(access_token))["chgids"] == ["news"]

    late_news = {"titulo": "Late news", "fecha_ini": 1710122400, "fecha_fin": 1710126000}
    channel_a = {"id": "a", "name": "Canal Ação", "number": "2", "is_adult": False}
    channel_b = {"id": "b", "name": "Channel b", "number": "10", "is_adult": True}
    assert answer["categories"] == {
        "Notícias": [{**channel_a, "epg": [late_news]}, {**channel_b, "epg": []}],
        "Esportes": [{**channel_a, "epg": [late_news]}],
    }
    assert [list(entry) for entry in answer["categories"]["Notícias"]] == [
        ["id", "name", "number", "is_adult", "epg"]
    ] * 2

    key = f"auth:mac:{MAC}"
    del answer["parpass"]
    assert cache.get(key).decode() == json.dumps(answer)
    assert 14390 < cache.ttl(key) <= 14400
    assert "4321" not in cache.get(key).decode()
    assert not [r for r in caplog.records if r.levelname in ("WARNING", "ERROR")]
    assert leaks(access_token, "4321") == []


@pytest.mark.parametrize("query", [{}, {"mac": ""}, {"version": "1"}])
def test_without_a_mac_the_answer_is_401_before_any_look_up(client, cache, query, caplog):
    response = client.get("/tunerfeed", query_string=query)
    assert (response.status_code, response.data) == (401, b"")
    assert response.headers["Content-Type"] == "application/json"
    assert caplog.records == []
    assert cache.keys("*") == []


def warnings(caplog) -> list[str]:
    return [r.getMessage() for r in caplog.records if r.levelname == "WARNING"]


@pytest.mark.parametrize("status", ["Active", "inactive", None])
def test_a_device_that_is_not_active_is_refused(client, organisation, cache, caplog, status):
    organisation.on("Device").query.get(1).status = status
    organisation.session.commit()
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert (response.status_code, response.data) == (401, b"")
    assert warnings(caplog) == ["Device is not active"]
    assert cache.keys("*") == []


def test_an_unknown_mac_is_refused(client, organisation, cache, caplog):
    response = client.get("/tunerfeed", query_string={"mac": MAC.lower()})
    assert (response.status_code, response.data) == (401, b"")
    assert warnings(caplog) == ["Device not found"]


@pytest.mark.parametrize(
    "change, status, body",
    [
        ({"blocked": True}, 403, b"User blocked"),
        ({"max_sessions": 0}, 429, b"Too Many Sessions"),
    ],
)
def test_refused_accounts(client, organisation, cache, caplog, change, status, body):
    row = organisation.on("Account").query.get(1)
    for name, value in change.items():
        setattr(row, name, value)
    organisation.session.commit()
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert (response.status_code, response.data) == (status, body)
    assert response.headers["Content-Type"] == "application/json"
    assert sent_headers(response) == BOX_HEADERS
    assert cache.keys("auth:mac:*") == []
    assert warnings(caplog) == []


def test_a_device_without_an_account_is_handed_to_the_admission_as_it_is(
    client, organisation, cache, caplog, monkeypatch
):
    organisation.session.delete(organisation.on("AccountDevice").query.get(1))
    organisation.session.commit()
    handed = []
    issued = auth.Auth.auth_account

    class Host:
        @staticmethod
        def auth_account(DB, account):
            handed.append(account)
            return issued(DB, account)

    monkeypatch.setattr(tunerfeed, "Auth", Host)
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert handed == [None]  # what the account service gives, unexamined
    assert (response.status_code, response.data) == (401, b"")
    assert sent_headers(response) == BOX_HEADERS
    assert warnings(caplog) == ["Account not found"]  # the host's admission refuses it
    assert cache.keys("*") == []


def test_a_second_admission_replaces_the_cached_answer_and_restarts_its_expiry(
    client, organisation, cache
):
    key = f"auth:mac:{MAC}"
    first = json.loads(client.get("/tunerfeed", query_string={"mac": MAC}).data)
    cache.expire(key, 60)  # as when most of the lifetime has passed
    second = json.loads(client.get("/tunerfeed", query_string={"mac": MAC}).data)
    assert second["token"] != first["token"]
    assert json.loads(cache.get(key))["token"] == second["token"]
    assert 14390 < cache.ttl(key) <= 14400


def test_a_channel_store_without_categories_refuses_the_box(
    client, organisation, channels, cache, caplog
):
    channels.client.delete("categories")
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert (response.status_code, response.data) == (401, b"")
    assert warnings(caplog) == ["Categories not found"]
    assert cache.keys("auth:mac:*") == []
    assert cache.keys("token:hashed:*") != []  # the host's session stays


def test_a_session_without_channels_gets_empty_categories(client, organisation, channels):
    for key in channels.client.keys("ch:BZ*"):
        channels.client.delete(key)
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert json.loads(response.data)["categories"] == {}


def test_organisation_from_the_domain_header(client, organisation, settings, redis_url):
    devices = redis.Redis.from_url(redis_url)
    settings.update(DEFAULT_DOMAIN="tv.example.net")
    client.get("/tunerfeed", query_string={"mac": MAC})
    client.get("/tunerfeed", query_string={"mac": MAC}, headers={"domain": "isp.example.org"})
    client.get("/tunerfeed", query_string={"mac": MAC}, headers={"Domain": ""})
    domains = {key.decode().split(":")[1] for key in devices.keys("broker:*")}
    assert domains == {"tv.example.net", "isp.example.org", ""}


def test_names_are_looked_up_at_each_request(
    client, organisation, monkeypatch, cache, other_channel_store
):
    """A host (or test) that rebinds the admission or a store is seen by the next request."""
    issued = auth.Auth.auth_account

    class Host:
        @staticmethod
        def auth_account(DB, account):
            admission = issued(DB, account)
            return {**admission, "status": 203}

    monkeypatch.setattr(tunerfeed, "Auth", Host)
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert response.status_code == 203
    assert json.loads(response.data)["categories"] != {}
    assert cache.get(f"auth:mac:{MAC}") is not None

    other_channel_store.categories((5, "Filmes"))
    other_channel_store.channel("z", 1, categories=(5,))
    monkeypatch.setattr(broker.Broker, "GBROKER", other_channel_store.client)
    response = client.get("/tunerfeed", query_string={"mac": MAC})
    assert list(json.loads(response.data)["categories"]) == ["Filmes"]
