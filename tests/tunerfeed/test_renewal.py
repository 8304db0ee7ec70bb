"""Session renewal (POST) from the answer cached for a box."""

import json

import pytest
import redis

from support.peer import closed_port
from vantix.qel.aaa import tunerfeed

MAC = "00:1A:2B:3C:4D:5E"
KEY = f"auth:mac:{MAC}"


@pytest.fixture
def admitted(client, organisation, cache):
    """The box admitted once; gives its cached answer."""
    assert client.get("/tunerfeed", query_string={"mac": MAC}).status_code == 200
    return json.loads(cache.get(KEY))


def renew(client, **query):
    return client.post("/tunerfeed/renew", query_string=query)


def errors(caplog, level):
    return [r.getMessage() for r in caplog.records if r.levelname == level]


def test_renewal_issues_a_new_token_and_caches_the_rebuilt_answer(
    client, admitted, cache, settings, caplog
):
    settings.update(SESSION_LIFETIME=600)
    response = renew(client, mac=MAC, rtoken="ignored")
    assert response.status_code == 200
    assert response.headers["Content-Type"] == "application/json"
    assert response.headers["Cache-Control"] == "max-age=0, no-cache"
    body = response.get_data(as_text=True)
    token = json.loads(body)["token"]
    assert body == json.dumps({"token": token}) and token != admitted["token"]

    cached = json.loads(cache.get(KEY))
    assert list(cached) == ["hour", "token", "lifetime", "categories"]
    assert (cached["token"], cached["lifetime"]) == (token, 600)
    assert cached["categories"] == admitted["categories"]
    assert 590 < cache.ttl(KEY) <= 600
    assert cache.get(f"token:hashed:{token}") is not None

    second = renew(client, mac=MAC)  # follows the new token
    assert second.status_code == 200
    assert json.loads(cache.get(KEY))["token"] == json.loads(second.data)["token"] != token
    assert errors(caplog, "WARNING") == errors(caplog, "ERROR") == []


@pytest.mark.parametrize(
    "request_options",
    [
        {},
        {"query_string": {"mac": ""}},
        {"query_string": {"rtoken": "x"}},
        {"data": {"mac": MAC}},
        {"json": {"mac": MAC}},
    ],
)
def test_a_mac_only_counts_in_the_query(client, admitted, cache, request_options):
    before = cache.get(KEY)
    response = client.post("/tunerfeed/renew", **request_options)
    assert (response.status_code, response.data) == (400, b"Missing mac address")
    assert response.headers["Content-Type"] == "application/json"
    assert cache.get(KEY) == before


def test_a_mac_without_a_session_is_not_renewed(client, admitted, caplog):
    for mac in ("02:00:00:00:00:01", MAC.lower(), MAC.replace(":", "-")):
        response = renew(client, mac=mac)
        assert (response.status_code, response.get_data(as_text=True)) == (
            404,
            f"Could not renew session for mac: {mac}",
        )
    assert caplog.records == []


@pytest.mark.parametrize(
    "chain, logged",
    [
        ({KEY: "not json"}, True),
        ({KEY: "[1]"}, True),  # not an object
        ({KEY: '{"hour": "h"}'}, False),
        ({KEY: '{"token": "h"}'}, False),
        ({KEY: '{"token": "h"}', "token:hashed:h": "at"}, False),
        ({KEY: '{"token": "h"}', "token:hashed:h": "at", "at": '{"chgids": []}'}, True),
        ({KEY: '{"token": "h"}', "token:hashed:h": "at", "at": '{"rt": 0}'}, False),
        ({KEY: '{"token": "h"}', "token:hashed:h": "at", "at": '{"rt": "gone"}'}, False),
    ],
)
def test_a_broken_chain_is_not_renewed(client, organisation, cache, caplog, chain, logged):
    for key, value in chain.items():
        cache.set(key, value)
    response = renew(client, mac=MAC)
    assert response.status_code == 404
    assert response.data == f"Could not renew session for mac: {MAC}".encode()
    assert bool(errors(caplog, "ERROR")) is logged
    assert errors(caplog, "WARNING") == []
    if chain.get("at") == '{"chgids": []}':
        assert errors(caplog, "ERROR") == ["'rt'"]


@pytest.fixture
def refused_url():
    """A Redis URL on a loopback port that nothing listens on: connections are refused."""
    return f"redis://127.0.0.1:{closed_port()}/1"


def test_an_unreachable_session_cache_is_not_renewed(
    client, admitted, settings, refused_url, caplog
):
    with (
        redis.Redis.from_url(refused_url) as probe,
        pytest.raises(redis.ConnectionError) as refused,
    ):
        probe.get(KEY)
    settings.update(SESSION_CACHE_URL=refused_url)
    response = renew(client, mac=MAC)
    assert (response.status_code, response.get_data(as_text=True)) == (
        404,
        f"Could not renew session for mac: {MAC}",
    )
    assert response.headers["Content-Type"] == "application/json"
    assert [(r.name, r.levelname, r.getMessage()) for r in caplog.records] == [
        ("root", "ERROR", str(refused.value))
    ]


def every_key_but(prefix: str) -> list[str]:
    """ACL key patterns that grant every key except those beginning with `prefix` (a text
    without glob characters)."""
    patterns = [f"~{prefix[:n]}[^{prefix[n]}]*" for n in range(len(prefix))]
    return patterns + [f"~{prefix[:n]}" for n in range(1, len(prefix))]


@pytest.fixture
def cache_refusing_box_answers(redis_server):
    """The session cache's URL for a user whose writes of `auth:mac:` keys the server refuses
    (it may read them, and read and write every other key); the user goes afterwards."""
    rules = ["reset", "on", "nopass", "+@all", "%R~auth:mac:*", *every_key_but("auth:mac:")]
    with redis.Redis.from_url(redis_server) as admin:
        admin.execute_command("ACL", "SETUSER", "boxes", *rules)
        yield redis_server.replace("redis://", "redis://boxes:any@").rsplit("/", 1)[0] + "/1"
        admin.execute_command("ACL", "DELUSER", "boxes")


@pytest.mark.parametrize(
    "method, route, status",
    [("get", "/tunerfeed", 401), ("post", "/tunerfeed/renew", 500)],
)
def test_a_refused_write_of_the_cached_answer(
    client, admitted, cache, settings, cache_refusing_box_answers, caplog, method, route, status
):
    with (
        redis.Redis.from_url(cache_refusing_box_answers) as probe,
        pytest.raises(redis.exceptions.NoPermissionError) as refused,
    ):
        probe.set(KEY, "x")
    before = cache.get(KEY)
    issued = len(cache.keys("token:hashed:*"))
    settings.update(SESSION_CACHE_URL=cache_refusing_box_answers)
    response = getattr(client, method)(route, query_string={"mac": MAC})
    assert (response.status_code, response.data) == (status, b"")
    assert response.headers["Content-Type"] == "application/json"
    assert errors(caplog, "WARNING") == [str(refused.value)]
    assert errors(caplog, "ERROR") == []
    assert cache.get(KEY) == before
    assert len(cache.keys("token:hashed:*")) == issued + 1  # the host's new session stays


@pytest.mark.parametrize(
    "change, status, body",
    [({"blocked": True}, 403, b"User blocked"), ({"max_sessions": 1}, 429, b"Too Many Sessions")],
)
def test_refused_accounts_keep_the_cached_answer(
    client, admitted, organisation, cache, change, status, body
):
    assert client.get("/tunerfeed", query_string={"mac": MAC}).status_code == 200
    before = cache.get(KEY)
    row = organisation.on("Account").query.get(1)
    for name, value in change.items():
        setattr(row, name, value)
    organisation.session.commit()
    response = renew(client, mac=MAC)
    assert (response.status_code, response.data) == (status, body)
    assert cache.get(KEY) == before


def test_a_failure_after_the_new_token_answers_500(client, admitted, channels, cache, caplog):
    before = cache.get(KEY)
    issued = len(cache.keys("token:hashed:*"))
    channels.client.delete("categories")
    response = renew(client, mac=MAC)
    assert (response.status_code, response.data) == (500, b"")
    assert response.headers["Access-Control-Allow-Origin"] == "*"
    assert errors(caplog, "WARNING") == ["Categories not found"]
    assert cache.get(KEY) == before
    assert len(cache.keys("token:hashed:*")) == issued + 1


class IntText(int):
    pass


circular: list = []
circular.append(circular)

DEEP: list = [1]
for _ in range(70):
    DEEP = [DEEP]

ENCODED = {
    "text": "plain",
    "escapes": 'q"b\\s/\b\f\n\r\t\x00\x1f\x7f~ é€😀\ud800',
    "numbers": [0, -7, 2**63, -(2**70), 1.5, -0.0, 1e300, 1e-7, float("nan"), float("inf")],
    "literals": [True, False, None],
    "nested": {"a": [{"b": ({"c": []},)}], "": {}},
    "int subclass": IntText(5),
    "number keys": {1: "a", 2.5: "b", None: "c", False: "d"},
    "deep": DEEP,
}


@pytest.mark.parametrize("value", ENCODED.values(), ids=ENCODED.keys())
def test_the_cached_answer_is_written_as_json_dumps_writes_it(
    client, admitted, cache, monkeypatch, value
):
    class Issuing:
        @staticmethod
        def gen_access_token(DB, row):
            data = {"token": "none", "plain_parpass": "0", "lifetime": 600}
            return {**data, "access_token_hashed": value}

    monkeypatch.setattr(tunerfeed, "Auth", Issuing)
    assert renew(client, mac=MAC).status_code == 200
    stored = cache.get(KEY).decode()
    loaded = json.loads(stored)
    expected = {"hour": loaded["hour"], "token": value, "lifetime": 600, "categories": {}}
    assert stored == json.dumps(expected)


def test_an_answer_that_json_cannot_write_fails_as_json_fails(
    client, admitted, cache, monkeypatch, caplog
):
    class Issuing:
        @staticmethod
        def gen_access_token(DB, row):
            return {
                "token": "none",
                "plain_parpass": "0",
                "lifetime": 600,
                "access_token_hashed": circular,
            }

    monkeypatch.setattr(tunerfeed, "Auth", Issuing)
    before = cache.get(KEY)
    assert renew(client, mac=MAC).status_code == 500
    assert errors(caplog, "WARNING") == ["Circular reference detected"]
    assert cache.get(KEY) == before
