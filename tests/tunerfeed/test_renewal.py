"""Session renewal (POST) from the answer cached for a box."""

import json

import pytest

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
