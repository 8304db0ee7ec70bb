"""The Tarvo web-service client: construction, the listing-parameter mapping and the request."""

import base64
import socket
import time

import pytest
import requests

from support.peer import Answer
from support.tarvo import PASSWORD, TOKEN, expect, form, user
from vantix.qel.aaa.exceptions import ContractsNotFoundByIdError, UnhauthorizedResourceAPIError
from vantix.qel.aaa.tarvo import TarvoWebAgent

DEFAULTS = [
    ("qtype", ""),
    ("query", ""),
    ("sortname", ""),
    ("oper", "="),
    ("page", "1"),
    ("rp", "10"),
    ("sortorder", "desc"),
]


@pytest.mark.parametrize(
    "url_base, version, api_url_base",
    [
        ("https://isp.example", None, "https://isp.example/webservice/v1/"),
        ("https://isp.example/", None, "https://isp.example/webservice/v1/"),
        ("https://isp.example/erp", "2", "https://isp.example/erp/webservice/v2/"),
        ("", None, "/webservice/v1/"),
    ],
)
def test_builds_the_web_service_base(url_base, version, api_url_base):
    options = {} if version is None else {"version": version}
    client = TarvoWebAgent(token=TOKEN, url_base=url_base, **options)
    assert client.api_url_base == api_url_base
    assert client.get_url("cliente") == api_url_base + "cliente/"
    assert list(vars(client)) == ["token", "api_url_base", "auth", "cabecalho_get", "params"]
    assert list(client.params.items()) == DEFAULTS
    assert TarvoWebAgent.trim_url(url_base) == (
        url_base if url_base.endswith("/") else url_base + "/"
    )


@pytest.mark.parametrize("token", [TOKEN, "chave:çãü", ""])
def test_authorization_is_basic_with_the_base64_token(token):
    client = TarvoWebAgent(token, "https://isp.example")
    assert client.token == token
    assert client.auth == "Basic " + base64.b64encode(token.encode()).decode()
    assert list(client.get_headers().items()) == [
        ("Content-Type", "application/x-www-form-urlencoded"),
        ("tarvomode", "listar"),
        ("Authorization", client.auth),
    ]
    assert client.get_headers() is client.cabecalho_get


@pytest.mark.parametrize(
    "arguments", [(None, "https://isp.example"), (TOKEN, None), (TOKEN.encode(), "https://x")]
)
def test_refuses_a_token_or_base_that_is_not_text(arguments):
    with pytest.raises(TypeError) as raised:
        TarvoWebAgent(*arguments)
    assert TOKEN not in str(raised.value)


def test_set_parametros_merges_into_the_one_mapping():
    client = TarvoWebAgent(TOKEN, "https://isp.example")
    mapping = client.params
    client.set_parametros({"rp": "50", "get_id": 7})
    client.set_parametros({"qtype": "cliente.id"})
    assert client.params is mapping
    assert client.get_params() is mapping and client.parametros is mapping
    assert list(mapping.items()) == [("qtype", "cliente.id")] + DEFAULTS[1:5] + [
        ("rp", "50"),
        ("sortorder", "desc"),
        ("get_id", 7),
    ]


def test_get_posts_the_whole_merged_mapping_as_a_form(peer, client):
    peer.on("POST", "/webservice/v1/cliente/", json={"registros": [{"id": 1}]})
    assert client.get("cliente", {"qtype": "cliente.id", "query": 12, "extra": "x"}) == {
        "registros": [{"id": 1}]
    }
    assert client.get("cliente", {}) == {"registros": [{"id": 1}]}

    first, second = peer.requests
    assert (first.method, first.path, first.query) == ("POST", "/webservice/v1/cliente/", "")
    assert first.header("Content-Type") == "application/x-www-form-urlencoded"
    assert first.header("tarvomode") == "listar"
    assert first.header("Authorization") == "Basic " + base64.b64encode(TOKEN.encode()).decode()
    expected = [("qtype", "cliente.id"), ("query", "12")] + DEFAULTS[2:] + [("extra", "x")]
    assert first.form == expected
    assert second.form == expected


@pytest.mark.parametrize(
    "value, sent",
    [
        (None, "None"),
        (12, "12"),
        (1.5, "1.5"),
        (True, "True"),
        ([1, 2], "[1, 2]"),
        ({"id": 1}, "{'id': 1}"),
        ("", ""),
        ("açaí 7", "açaí 7"),
    ],
)
def test_every_value_is_sent_once_in_its_text_form(peer, client, value, sent):
    # requests would leave a None out (and with it the listing's filter) and spread a list
    # or a mapping into repeated fields.
    peer.on("POST", "/webservice/v1/cliente_contrato/", json={"registros": []})
    client.get("cliente_contrato", {"query": value, "get_id": value})
    [request] = peer.requests
    assert request.form == [("qtype", ""), ("query", sent)] + DEFAULTS[2:] + [("get_id", sent)]
    assert client.params["query"] is value


def test_a_null_contract_of_an_access_user_stays_the_filter(tarvo, client):
    tarvo.on("radusuarios.login", "alice", [{**user(1), "id_contrato": None}])
    with pytest.raises(ContractsNotFoundByIdError):
        client.validate_standard("alice", PASSWORD)
    assert tarvo.forms[1] == form("cliente_contrato.id", None)


@pytest.mark.parametrize(
    "answer, outcome",
    [
        (Answer(status=401, json={"registros": []}), UnhauthorizedResourceAPIError()),
        (Answer(status=404, json={"registros": []}), requests.HTTPError),
        (Answer(json={"type": "error", "message": "x"}), UnhauthorizedResourceAPIError()),
        (Answer(status=500, json={"type": "error"}), UnhauthorizedResourceAPIError()),
        (Answer(json={"type": "success", "registros": []}), {"type": "success", "registros": []}),
        (Answer(json={"total": 0}), {"total": 0}),
        (Answer(status=500, json={"registros": []}), {"registros": []}),
        (Answer(body="<html>down</html>"), requests.JSONDecodeError),
        (Answer(status=502, body=""), requests.JSONDecodeError),
        (Answer(json=[{"type": "error"}]), ValueError),
        (Answer(json="error"), ValueError),
    ],
)
def test_answers_by_status_and_body(peer, client, answer, outcome):
    peer.on("POST", "/webservice/v1/cliente/", answer)
    expect(lambda: client.get("cliente", {"rp": "50"}), outcome)
    assert client.params["rp"] == "50"


def test_a_404_is_the_error_status_error(peer, client):
    peer.on("POST", "/webservice/v1/cliente/", status=404, json={})
    with pytest.raises(requests.HTTPError) as raised:
        client.get("cliente", {})
    assert raised.value.response.status_code == 404


@pytest.mark.parametrize(
    "answer, error",
    [
        # No headers: requests' own ReadTimeout.
        (Answer(json={}, delay=60), requests.Timeout),
        # The headers, then a stall in the body: a ConnectionError around urllib3's
        # ReadTimeoutError, a time-out all the same.
        (Answer(json={"registros": []}, body_delay=60), requests.ConnectionError),
    ],
)
def test_a_stalled_answer_times_out_after_20_seconds_and_is_logged(
    make_peer, caplog, answer, error
):
    peer = make_peer()
    client = TarvoWebAgent(TOKEN, peer.url)
    peer.on("POST", "/webservice/v1/cliente/", answer)
    started = time.monotonic()
    with pytest.raises(error) as raised:
        client.get("cliente", {})
    assert 19 < time.monotonic() - started < 30
    [record] = caplog.records
    assert (record.name, record.levelname) == ("root", "ERROR")
    assert record.getMessage() == f"[Tarvo Client] Timeout Error: {raised.value}"


def test_a_refused_connection_passes_unlogged(caplog):
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
    client = TarvoWebAgent(TOKEN, f"https://127.0.0.1:{port}")
    with pytest.raises(requests.ConnectionError) as raised:
        client.get("cliente", {})
    assert not isinstance(raised.value, requests.Timeout)
    assert caplog.records == []


def test_the_certificate_is_checked(peer, client, monkeypatch):
    monkeypatch.delenv("REQUESTS_CA_BUNDLE")
    peer.on("POST", "/webservice/v1/cliente/", json={})
    with pytest.raises(requests.exceptions.SSLError):
        client.get("cliente", {})


def test_get_legacy_answers_the_body_text_whatever_the_status(peer, client):
    peer.on("POST", "/webservice/v1/radusuarios/", status=401, body="Unauthorized")
    assert client.get_legacy("radusuarios", {"qtype": "radusuarios.login"}) == "Unauthorized"
    assert peer.requests[0].form[0] == ("qtype", "radusuarios.login")
