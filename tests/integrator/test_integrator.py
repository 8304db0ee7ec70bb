"""The Integrator adapter against a local Integrator peer: the token's three parts, the JSON
query for a login or a CPF/CNPJ, and the active products of the answer."""

import json

import pytest
import requests

from vantix.qel.aaa import integrator
from vantix.qel.aaa.exceptions import UserIsBlockException
from vantix.qel.aaa.integrator import Integrator, IntegratorCentral, IntegratorWebAgent
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.utils import AAAUtils

ACTIVE = "020IF0JLW9"
TOKEN = "vw_assinantes:api-user:api-p4ss"
PATH = "/integrator/query"
PASSWORD = "s3nha"


def rows(*rows):
    return {"error": False, "data": {"results": list(rows)}}


def row(id_produto, codest=ACTIVE):
    return {"codest": codest, "id_produto": id_produto}


@pytest.fixture
def client(peer):
    return IntegratorWebAgent(host=peer.url + PATH, token=TOKEN)


def sent_params(peer):
    [request] = peer.requests
    return json.loads(request.body)["request"]["params"]


def test_module_binds_its_names_in_order():
    public = [name for name in vars(integrator) if not name.startswith("_")]
    assert public == [
        "IntegrationInterface",
        "UserIsBlockException",
        "utils",
        "IntegratorWebAgent",
        "Integrator",
        "IntegratorCentral",
    ]
    assert integrator.utils is AAAUtils
    assert Integrator.__bases__ == IntegratorCentral.__bases__ == (IntegrationInterface,)
    assert IntegratorWebAgent.ACTIVE == ACTIVE


@pytest.mark.parametrize(
    "token, parts",
    [
        ("consulta:user:pass", ("consulta", "user", "pass")),
        ("consulta::pass", ("consulta", "", "pass")),
        ("::", ("", "", "")),
    ],
)
def test_token_parts(token, parts):
    client = IntegratorWebAgent("https://isp.example/query", token)
    assert (client.host, client.token) == ("https://isp.example/query", token)
    assert (client.resource, client.user, client.passwd) == parts


@pytest.mark.parametrize(
    "token, error, text",
    [
        ("consulta:s3cret", ValueError, "not enough values to unpack (expected 3, got 2)"),
        ("", ValueError, "not enough values to unpack (expected 3, got 1)"),
        ("consulta:user:s3cret:x", ValueError, "too many values to unpack (expected 3)"),
        (None, TypeError, "the Integrator token must be text"),
    ],
)
def test_token_that_is_not_three_parts(token, error, text):
    with pytest.raises(error) as raised:
        IntegratorWebAgent(host="https://isp.example/query", token=token)
    assert str(raised.value) == text


def test_login_query(client, peer):
    peer.on("POST", PATH, json=rows(row(7)))
    integration = Integrator(client=client)
    assert integration.client is client
    assert integration.authenticate("alice", "sénha") == [7]
    [request] = peer.requests
    assert request.query == ""
    assert request.header("Content-Type") is None
    assert request.header("Authorization") is None
    assert request.body.decode("ascii") == (
        '{"request": {"sendRequest": "integrator.server", "method": "list", '
        '"submethod": "view.execute", "params": {"_consulta": "vw_assinantes", '
        '"_user": "api-user", "_passwd": "api-p4ss", "login": "alice", "senha": "s\\u00e9nha"}}}'
    )
    assert client.pass_field == "senha"


@pytest.mark.parametrize(
    "username, field",
    [
        ("123.456.789-09", "cpf"),
        ("12345678909", "cpf"),
        ("12.345.678/0001-95", "cnpj"),
        ("12345678000195", "cnpj"),
        ("1234567890", "cpf"),
        ("123456789012", "cpf"),
    ],
)
def test_central_query_names_the_field_by_length(client, peer, username, field):
    peer.on("POST", PATH, json=rows(row(7)))
    assert IntegratorCentral(client).authenticate(username, PASSWORD) == [7]
    params = sent_params(peer)
    assert list(params)[3:] == [field, "valor"]
    assert (params[field], params["valor"]) == (username, PASSWORD)
    assert client.pass_field == "valor"


def test_other_login_field_goes_under_its_own_name(client, peer):
    peer.on("POST", PATH, json=rows(row(7)))
    assert client.validate("alice@isp.example", PASSWORD, "email") == [7]
    assert list(sent_params(peer).items())[3:] == [
        ("email", "alice@isp.example"),
        ("valor", PASSWORD),
    ]


@pytest.mark.parametrize(
    "results, products",
    [
        ([row(7), row(7), row("9")], [7, 7, "9"]),
        ([row(5, "020if0jlw9"), row(6), row(0), row(""), row(None), row([]), row(8)], [6, 8]),
        # The product of a row with another code is never read.
        ([{"codest": "X"}, row(3)], [3]),
    ],
    ids=["in-order-with-duplicates", "active-and-true-only", "product-unread"],
)
def test_active_products(client, peer, results, products):
    peer.on("POST", PATH, json=rows(*results))
    assert client.validate("alice", PASSWORD, "login") == products


@pytest.mark.parametrize(
    "results",
    [[], [row(7, "OTHER")], [row(0), row(""), row(None)]],
    ids=["no-rows", "none-active", "active-without-product"],
)
def test_no_active_product_is_blocked(client, peer, results):
    peer.on("POST", PATH, json=rows(*results))
    with pytest.raises(UserIsBlockException) as raised:
        client.validate("alice", PASSWORD, "login")
    assert raised.value.args == ()


def test_error_report_carries_the_answer(client, peer):
    answer = {"error": "usuário inválido", "data": None, "code": 3}
    peer.on("POST", PATH, json=answer)
    with pytest.raises(Exception) as raised:
        Integrator(client).authorizate("alice", PASSWORD)
    assert type(raised.value) is Exception
    assert str(raised.value) == '{"error": "usu\\u00e1rio inv\\u00e1lido", "data": null, "code": 3}'


@pytest.mark.parametrize("error", [False, None, 0, "", [], {}])
def test_false_error_lets_the_query_go_on(client, peer, error):
    peer.on("POST", PATH, json={"error": error, "data": {"results": [row(1)]}})
    assert client.validate("alice", PASSWORD, "login") == [1]


def test_status_is_not_looked_at(client, peer):
    peer.on("POST", PATH, status=500, json=rows(row(4)))
    assert client.validate("alice", PASSWORD, "login") == [4]


@pytest.mark.parametrize(
    "answer, error",
    [
        ({"body": "<html>", "status": 502}, requests.JSONDecodeError),
        ({"json": [row(1)]}, TypeError),
        ({"json": {"data": {"results": [row(1)]}}}, KeyError),
        ({"json": {"error": False, "data": {}}}, KeyError),
        ({"json": {"error": False, "data": {"results": {"codest": ACTIVE}}}}, TypeError),
        ({"json": rows(["codest"])}, TypeError),
        ({"json": rows({"id_produto": 1})}, KeyError),
        ({"json": rows({"codest": ACTIVE})}, KeyError),
    ],
    ids=[
        "not-json",
        "not-an-object",
        "no-error",
        "no-results",
        "results-not-a-list",
        "row-not-an-object",
        "row-without-code",
        "active-row-without-product",
    ],
)
def test_unusable_answers_reach_the_caller(client, peer, answer, error):
    peer.on("POST", PATH, **answer)
    with pytest.raises(error):
        client.validate("alice", PASSWORD, "login")


def test_unreachable_system_reaches_the_caller():
    client = IntegratorWebAgent("https://127.0.0.1:9/query", TOKEN)
    with pytest.raises(requests.ConnectionError):
        client.validate("alice", PASSWORD, "login")


@pytest.mark.parametrize("cls", [Integrator, IntegratorCentral])
def test_both_operations_send_the_same_query(client, peer, capsys, caplog, leaks, cls):
    peer.on("POST", PATH, json=rows(row(7), row(8)))
    integration = cls(client)
    assert integration.authenticate("12345678909", PASSWORD) == [7, 8]
    assert integration.authorizate("12345678909", PASSWORD) == [7, 8]
    first, second = peer.requests
    assert first.body == second.body
    assert leaks("api-user", "api-p4ss", "vw_assinantes", PASSWORD) == []
    assert capsys.readouterr().out == "" and caplog.records == []
