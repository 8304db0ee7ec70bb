"""The Vok adapter against a local Vok peer."""

import base64

import pytest
import requests

from vantix.qel.aaa import vok
from vantix.qel.aaa.exceptions import (
    UserIsBlockException,
    UserNotFoundError,
    WrongPasswordExceptionError,
)
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.utils import AAAUtils
from vantix.qel.aaa.vok import VokCentralIntegration, VokWebAgent

TOKEN = "vok-api-token"
PORTAL = "/main.php/api/vok-manager/CDA/fetch"
CONTRACTS = "/main.php/api/vok-manager/Contrato/fetch"


def contract(status, *values):
    return {"IdStatus": status, "Parametro": {"Item": [{"Valor": value} for value in values]}}


@pytest.fixture
def client(peer) -> VokWebAgent:
    return VokWebAgent(host=peer.url, token=TOKEN)


def test_module_binds_its_imports():
    assert vok.utils is AAAUtils
    assert vok.IntegrationInterface is IntegrationInterface
    assert vok.UserIsBlockException is UserIsBlockException
    assert vok.WrongPasswordExceptionError is WrongPasswordExceptionError
    assert vok.UserNotFoundError is UserNotFoundError
    assert issubclass(VokCentralIntegration, IntegrationInterface)
    client = VokWebAgent("https://vok.example/", None)
    assert (client.host, client.token) == ("https://vok.example/", None)


def test_sign_in_and_package_list(peer, client, leaks):
    peer.on("GET", PORTAL, json={"result": [{"SenhaCDA": "s3cret", "Nome": "Alice"}]})
    peer.on("GET", CONTRACTS, json={"result": [contract(100, "X"), contract(200, "P1", "P2")]})
    integration = VokCentralIntegration(client)
    assert integration.client is client
    assert integration.authenticate("123.456.789-09", "s3cret") is True
    assert sorted(integration.authorizate("123.456.789-09")) == ["P1", "P2"]

    portal, contracts = peer.requests
    assert (portal.method, portal.path) == ("GET", PORTAL)
    assert (contracts.method, contracts.path) == ("GET", CONTRACTS)
    basic = "Basic " + base64.b64encode(f"api:{TOKEN}".encode()).decode()
    for request in peer.requests:
        assert request.query_pairs == [("CpfCnpj", "123.456.789-09")]
        assert request.header("User-Agent") == "Integration/0.x"
        assert request.header("Authorization") == basic
        assert request.body == b""
        assert "s3cret" not in request.query
    assert leaks("s3cret", TOKEN) == []


@pytest.mark.parametrize(
    "username, key",
    [
        ("123.456.789-09", "123.456.789-09"),
        ("12345678909", "123.456.789-09"),
        ("12.345.678/0001-95", "12.345.678/0001-95"),
        ("12345678000195", "12.345.678/0001-95"),
        ("123.456.789-0", "1234567890"),
        ("123456789012", "123456789012"),
        ("1234567890123", "1234567890123"),
        ("", ""),
    ],
)
def test_customer_key_of_the_sign_in(peer, client, username, key):
    peer.on("GET", PORTAL, json={"result": [{"SenhaCDA": "pw"}]})
    peer.on("GET", CONTRACTS, json={"result": [contract(200, "P")]})
    assert client.validate(username, "pw") is True
    client.get_packages(username)
    assert [request.query_pairs for request in peer.requests] == [
        [("CpfCnpj", key)],
        [("CpfCnpj", username)],
    ]


@pytest.mark.parametrize(
    "records, password, outcome",
    [
        ([{"SenhaCDA": "Senha 1"}], "Senha 1", True),
        ([{"SenhaCDA": "sénha✓"}], "sénha✓", True),
        ([{"SenhaCDA": "Senha 1"}], "senha 1", WrongPasswordExceptionError),
        ([{"SenhaCDA": "Senha 1"}], "Senha 1 ", WrongPasswordExceptionError),
        ([{"SenhaCDA": "Senha 1"}], "Senha", WrongPasswordExceptionError),
        ([{"SenhaCDA": "first"}, {"SenhaCDA": "second"}], "second", WrongPasswordExceptionError),
        ([{"SenhaCDA": 1234}], "1234", WrongPasswordExceptionError),
        ([{"SenhaCDA": None}], "", WrongPasswordExceptionError),
        ([], "pw", UserNotFoundError),
        (None, "pw", UserNotFoundError),
        ([{"Nome": "Alice"}], "pw", KeyError),
    ],
)
def test_password_check(peer, client, records, password, outcome):
    peer.on("GET", PORTAL, json={"result": records})
    if outcome is True:
        assert client.validate("12345678909", password) is True
        return
    with pytest.raises(outcome) as caught:
        client.validate("12345678909", password)
    if outcome is not KeyError:
        assert caught.value.args == ()


@pytest.mark.parametrize("status", [404, 201, 500])
@pytest.mark.parametrize("path", [PORTAL, CONTRACTS])
def test_status_other_than_200(peer, client, path, status):
    peer.on("GET", path, status=status, json={"result": [{"SenhaCDA": "pw"}]})
    with pytest.raises(Exception, match=f"^Request failed with status code: {status}$"):
        if path == PORTAL:
            client.validate("12345678909", "pw")
        else:
            client.get_packages("12345678909")


@pytest.mark.parametrize(
    "status, active",
    [
        (199, False),
        (300, False),
        (200, True),
        (299, True),
        ("250", True),
        (" 250 ", True),
        (250.9, True),
        (199.9, False),
        (True, False),
    ],
)
def test_active_contract_status(peer, client, status, active):
    peer.on("GET", CONTRACTS, json={"result": [contract(status, "P")]})
    if active:
        assert client.get_packages("alice") == ["P"]
    else:
        with pytest.raises(UserIsBlockException) as caught:
            client.get_packages("alice")
        assert caught.value.args == ()


@pytest.mark.parametrize(
    "contracts, packages",
    [
        ([contract(100, "X"), contract(250, "A"), contract(200, "B")], ["A"]),
        ([contract(200, "A", "B", "A")], ["A", "B"]),
        ([{"IdStatus": 200, "Parametro": {"Item": [None, {}, "", {"Valor": "A"}, False]}}], ["A"]),
        ([contract(200)], []),
        ([{"IdStatus": 200, "Parametro": {"Item": [None, {}]}}], []),
    ],
)
def test_packages_of_the_first_active_contract(peer, client, contracts, packages):
    peer.on("GET", CONTRACTS, json={"result": contracts})
    assert sorted(client.get_packages("alice")) == packages


@pytest.mark.parametrize(
    "answer, error",
    [
        ({"result": []}, UserIsBlockException),
        ({"result": None}, Exception),
        ({"result": {"IdStatus": 200}}, Exception),
        ({"result": ""}, Exception),
        ({}, KeyError),
        ({"result": [{"IdStatus": "ativo"}]}, ValueError),
        ({"result": [{"IdStatus": None}]}, TypeError),
        ({"result": [{"Parametro": {"Item": []}}]}, KeyError),
        ({"result": [{"IdStatus": 200}]}, KeyError),
        ({"result": [{"IdStatus": 200, "Parametro": {}}]}, KeyError),
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": [{"Nome": "A"}]}}]}, KeyError),
        # An entry list that is no list fails, empty or not.
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": ""}}]}, TypeError),
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": {}}}]}, TypeError),
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": {"Valor": "A"}}}]}, TypeError),
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": "AB"}}]}, TypeError),
        ({"result": [{"IdStatus": 200, "Parametro": {"Item": 7}}]}, TypeError),
    ],
)
def test_contracts_answer_failures(peer, client, answer, error):
    peer.on("GET", CONTRACTS, json=answer)
    with pytest.raises(error) as raised:
        client.get_packages("alice")
    # A result that is no list is a plain error.
    assert error is not Exception or type(raised.value) is Exception


def test_body_that_is_not_json(peer, client):
    peer.on("GET", PORTAL, body="<html></html>")
    with pytest.raises(requests.JSONDecodeError):
        client.validate("alice", "pw")


@pytest.mark.parametrize("call", ["validate", "get_packages"])
def test_stalled_vok_is_bounded_by_the_setting(peer, client, settings, call):
    settings.update(VOK_TIMEOUT=0.2)
    peer.on("GET", PORTAL, json={"result": []}, delay=5)
    peer.on("GET", CONTRACTS, json={"result": []}, delay=5)
    arguments = ("alice", "pw") if call == "validate" else ("alice",)
    with pytest.raises(requests.Timeout):
        getattr(client, call)(*arguments)
