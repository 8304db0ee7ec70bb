"""The Halvex adapter against a local Halvex peer: look-ups by login and by CPF/CNPJ, the
sign-in and plan checks, and what reaches the caller when the answer is not usable."""

import logging
from itertools import permutations

import pytest
import requests

from vantix.qel.aaa import halvex
from vantix.qel.aaa.exceptions import UserIsBlockException, WrongPasswordExceptionError
from vantix.qel.aaa.halvex import (
    Customer,
    Halvex,
    HalvexCustomersResponse,
    HalvexWebAgent,
    Plan,
)
from vantix.qel.aaa.interfaces import IntegrationInterface

TOKEN = "halvex-rtoken-7f3a"
PASSWORD = "s3nha-do-assinante"
NO_RECORDS = "No records were returned in the search."
BLOCKED = "O cliente alice não possui um status válido! Status aceitos: Ativo, Avisado."
NO_PLANS = "O cliente alice não possui planos com status válido! Status aceitos: Ativo, Avisado."


def plan(status="Ativo", senha=PASSWORD, plano="A, B", **extra):
    return {
        "id_cliente_plano": 10,
        "login": "alice",
        "senha": senha,
        "status_plano": status,
        "plano": plano,
        **extra,
    }


def customer(status="Ativo", planos=(), cpf_cnpj="123.456.789-09", **extra):
    return {
        "id_cliente": 1,
        "cpf_cnpj": cpf_cnpj,
        "status_cliente": status,
        "planos": list(planos),
        **extra,
    }


@pytest.fixture
def client(peer):
    return HalvexWebAgent(host=peer.url, token=TOKEN)


def errors_logged(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.ERROR]


def test_module_defines_its_classes_in_order():
    public = [name for name in vars(halvex) if not name.startswith("_")]
    assert public == [
        "IntegrationInterface",
        "UserIsBlockException",
        "WrongPasswordExceptionError",
        "Plan",
        "Customer",
        "HalvexCustomersResponse",
        "HalvexWebAgent",
        "Halvex",
    ]
    assert Halvex.__bases__ == (IntegrationInterface,)
    assert HalvexWebAgent.ACCEPTABLE_STATUS == ["Ativo", "Avisado"]
    assert HalvexWebAgent("h", "t").acceptable_status_text() == "Ativo, Avisado"


@pytest.mark.parametrize(
    "cls, fields",
    [
        (Plan, ["id_cliente_plano", "login", "senha", "status_plano", "plano"]),
        (Customer, ["id_cliente", "cpf_cnpj", "status_cliente", "planos"]),
        (HalvexCustomersResponse, ["rows"]),
    ],
)
def test_records_keep_their_fields_and_ignore_other_names(cls, fields):
    values = {name: f"value of {name}" for name in fields}
    record = cls(**values, unknown="dropped", self="dropped too")
    assert vars(record) == values
    assert list(vars(record)) == fields
    with pytest.raises(TypeError):
        cls(**dict(list(values.items())[:-1]))


def test_sign_in_sends_one_login_look_up_with_the_token(client, peer):
    peer.on("GET", "/cpl/alice", json={"rows": [customer(planos=[plan()])]})
    integration = Halvex(client=client)
    assert integration.client is client
    assert integration.authenticate("alice", PASSWORD) is True
    [request] = peer.requests
    assert (request.method, request.path, request.query, request.body) == (
        "GET",
        "/cpl/alice",
        "",
        b"",
    )
    assert request.header("rtoken") == TOKEN


def test_look_up_builds_the_records(client, peer):
    extra_plan = plan(extra_member="x", self="y")
    peer.on("GET", "/cpl/alice", json={"rows": [customer(planos=[extra_plan], other=1)]})
    response = client._halvex_query(client.host, "cpl", "alice")
    assert isinstance(response, HalvexCustomersResponse)
    [row] = response.rows
    assert isinstance(row, Customer)
    assert (row.id_cliente, row.cpf_cnpj, row.status_cliente) == (1, "123.456.789-09", "Ativo")
    [record] = row.planos
    assert isinstance(record, Plan)
    assert vars(record) == {
        k: v for k, v in extra_plan.items() if k not in ("extra_member", "self")
    }


@pytest.mark.parametrize(
    "rows, password, outcome, logged",
    [
        pytest.param([customer(planos=[plan()])], PASSWORD, True, [], id="accepted"),
        pytest.param(
            [customer("Bloqueado", [plan(senha="other")]), customer("Avisado", [plan()])],
            PASSWORD,
            True,
            [],
            id="first-accepted-customer-decides",
        ),
        pytest.param(
            [customer("Avisado", [plan()]), customer("Ativo", [plan(senha="other")])],
            PASSWORD,
            True,
            [],
            id="later-customers-not-examined",
        ),
        pytest.param(
            [customer("ativo", [plan()]), customer("Cancelado", [plan()])],
            PASSWORD,
            UserIsBlockException,
            [BLOCKED],
            id="no-accepted-customer-case-counts",
        ),
        pytest.param(
            [customer(planos=[plan("Suspenso"), plan("ativo")])],
            PASSWORD,
            False,
            [NO_PLANS],
            id="no-accepted-plan",
        ),
        pytest.param(
            [customer(planos=[plan(), plan("Avisado", senha="other")])],
            PASSWORD,
            WrongPasswordExceptionError,
            [],
            id="every-accepted-plan-must-match-first",
        ),
        pytest.param(
            [customer(planos=[plan(), plan("Avisado", senha="other")])],
            "other",
            WrongPasswordExceptionError,
            [],
            id="every-accepted-plan-must-match-second",
        ),
        pytest.param(
            [customer(planos=[plan("Cancelado", senha="old"), plan()])],
            PASSWORD,
            True,
            [],
            id="plan-not-accepted-is-not-compared",
        ),
        pytest.param(
            [customer(planos=[plan(senha=PASSWORD.upper())])],
            PASSWORD,
            WrongPasswordExceptionError,
            [],
            id="password-case-counts",
        ),
    ],
)
def test_validate(client, peer, caplog, leaks, rows, password, outcome, logged):
    peer.on("GET", "/cpl/alice", json={"rows": rows})
    if isinstance(outcome, type):
        with pytest.raises(outcome) as raised:
            client.validate("alice", password)
        assert raised.value.args == ()
    else:
        assert client.validate("alice", password) is outcome
    assert errors_logged(caplog) == logged
    assert leaks(PASSWORD, TOKEN, "other") == []


@pytest.mark.parametrize(
    "answer",
    [{"rows": []}, {}, {"rows": None}, {"rows": False}, {"rows": 0}, {"rows": ""}],
    ids=["empty", "missing", "null", "false", "zero", "empty-text"],
)
@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_no_records_is_a_plain_error_never_false(client, peer, caplog, answer, operation):
    peer.on("GET", "/cpl/alice", json=answer)
    arguments = ("alice", PASSWORD) if operation == "validate" else ("alice",)
    with pytest.raises(Exception) as raised:
        getattr(client, operation)(*arguments)
    assert type(raised.value) is Exception
    assert raised.value.args == ()
    assert errors_logged(caplog) == [NO_RECORDS]


@pytest.mark.parametrize(
    "answer, error",
    [
        ({"status": 500, "json": {"rows": [customer()]}}, requests.HTTPError),
        ({"status": 404, "body": "not here"}, requests.HTTPError),
        ({"body": "<html>"}, requests.JSONDecodeError),
        ({"json": [customer()]}, TypeError),
        ({"json": {"rows": ["alice"]}}, TypeError),
        (
            {"json": {"rows": [{"id_cliente": 1, "status_cliente": "Ativo", "planos": []}]}},
            KeyError,
        ),
        ({"json": {"rows": [customer(planos={"senha": PASSWORD})]}}, TypeError),
        ({"json": {"rows": [customer(planos=[PASSWORD])]}}, TypeError),
        (
            {
                "json": {
                    "rows": [customer(planos=[{k: v for k, v in plan().items() if k != "login"}])]
                }
            },
            KeyError,
        ),
    ],
    ids=[
        "error-status",
        "not-found",
        "not-json",
        "not-an-object",
        "row-not-an-object",
        "row-without-cpf",
        "planos-not-a-list",
        "plan-not-an-object",
        "plan-without-login",
    ],
)
def test_unusable_answers_reach_the_caller(client, peer, caplog, leaks, answer, error):
    peer.on("GET", "/cpl/alice", **answer)
    with pytest.raises(error) as raised:
        client.validate("alice", PASSWORD)
    assert PASSWORD not in str(raised.value)
    assert errors_logged(caplog) == []
    assert leaks(PASSWORD, TOKEN) == []


def test_packages_of_every_accepted_customer_of_the_cpf(client, peer):
    login = customer("Avisado", [plan()], cpf_cnpj="12345678909")
    peer.on("GET", "/cpl/alice", json={"rows": [customer("Inativo"), login]})
    peer.on(
        "GET",
        "/cp/12345678909",
        json={
            "rows": [
                customer(planos=[plan(plano="A, B"), plan("Cancelado", plano="B,C")]),
                customer("Bloqueado", [plan(plano="Z")]),
                customer("Avisado", [plan(plano="A, B"), plan(plano=" D ,E,")]),
            ]
        },
    )
    codes = Halvex(client).authorizate("alice")
    groups = {"A, B": ["A", "B"], "B,C": ["B", "C"], " D ,E,": ["D", "E", ""]}
    # Each distinct text once, its pieces together and in order; the texts in any order.
    assert codes in [sum(order, []) for order in permutations(groups.values())]
    assert [r.path for r in peer.requests] == ["/cpl/alice", "/cp/12345678909"]
    assert all(r.header("rtoken") == TOKEN for r in peer.requests)


@pytest.mark.parametrize(
    "relatives, codes",
    [
        ([customer("Bloqueado", [plan()]), customer("Inativo", [plan()])], []),
        ([customer(planos=[])], []),
        ([customer(planos=[plan(plano="")])], [""]),
        ([customer(planos=[plan(plano="A,")])], ["A", ""]),
        ([customer(planos=[plan(plano="A")]), customer("Avisado", [plan(plano="A")])], ["A"]),
    ],
    ids=["no-accepted-customer", "no-plans", "empty-text", "trailing-comma", "same-text-once"],
)
def test_package_lists(client, peer, relatives, codes):
    peer.on("GET", "/cpl/alice", json={"rows": [customer(planos=[plan()], cpf_cnpj="1")]})
    peer.on("GET", "/cp/1", json={"rows": relatives})
    assert client.get_packages("alice") == codes


@pytest.mark.parametrize(
    "plano, error",
    [(None, TypeError), (["A"], TypeError)],
)
def test_package_text_must_be_text(client, peer, plano, error):
    peer.on("GET", "/cpl/alice", json={"rows": [customer(planos=[plan()], cpf_cnpj="1")]})
    peer.on("GET", "/cp/1", json={"rows": [customer(planos=[plan(plano=plano)])]})
    with pytest.raises(error):
        client.get_packages("alice")


def test_packages_of_a_login_without_accepted_customer(client, peer, caplog):
    peer.on("GET", "/cpl/alice", json={"rows": [customer("Cancelado", [plan()])]})
    with pytest.raises(UserIsBlockException):
        client.get_packages("alice")
    assert errors_logged(caplog) == [BLOCKED]
    assert len(peer.requests) == 1


@pytest.mark.parametrize(
    "cpf_cnpj, path",
    [
        (12345678909, "/cp/12345678909"),
        ("12.345.678/0001-95", "/cp/12.345.678/0001-95"),
        ("123 456\t789é", "/cp/123%20456%09789%C3%A9"),
    ],
)
def test_cpf_look_up_path(client, peer, cpf_cnpj, path):
    peer.on("GET", "/cpl/alice", json={"rows": [customer(planos=[plan()], cpf_cnpj=cpf_cnpj)]})
    peer.on("GET", path, json={"rows": [customer(planos=[plan(plano="A")])]})
    assert client.get_packages("alice") == ["A"]
    assert peer.requests[-1].path == path


@pytest.mark.parametrize(
    "username, path",
    [
        ("a/b", "/cpl/a%2Fb"),
        ("a?b#c", "/cpl/a%3Fb%23c"),
        ("joão silva", "/cpl/jo%C3%A3o%20silva"),
        ("%2e%2e", "/cpl/%252e%252e"),
        ("...", "/cpl/..."),
    ],
)
def test_login_is_one_path_segment(client, peer, username, path):
    peer.on("GET", path, json={"rows": [customer(planos=[plan()])]})
    assert client.validate(username, PASSWORD) is True
    assert [r.path for r in peer.requests] == [path]
    assert peer.requests[0].query == ""


@pytest.mark.parametrize("username", ["", ".", ".."])
@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_dot_logins_are_unknown_without_a_request(client, peer, caplog, username, operation):
    arguments = (username, PASSWORD) if operation == "validate" else (username,)
    with pytest.raises(Exception) as raised:
        getattr(client, operation)(*arguments)
    assert type(raised.value) is Exception
    assert errors_logged(caplog) == [NO_RECORDS]
    assert peer.requests == []


@pytest.mark.parametrize(
    "token", [f" {TOKEN}", f"\t{TOKEN}", f"{TOKEN}\r\nX-Other: 1", f"{TOKEN}\n", "\u00a0" + TOKEN]
)
def test_a_token_that_cannot_be_a_header_is_refused_before_any_request(peer, leaks, token):
    integration = Halvex(HalvexWebAgent(peer.url, token))
    for call in (
        lambda: integration.authenticate("alice", PASSWORD),
        lambda: integration.authorizate("alice"),
    ):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == (
            "the Halvex token cannot be sent in a header: it begins with white space or holds "
            "a line break"
        )
    assert peer.requests == []
    assert leaks(TOKEN) == []


def test_host_is_used_unchanged(peer):
    peer.on("GET", "/api//cpl/alice", json={"rows": [customer(planos=[plan()])]})
    assert HalvexWebAgent(peer.url + "/api/", TOKEN).validate("alice", PASSWORD) is True


def test_token_goes_to_the_halvex_host_only(make_peer):
    origin = make_peer()
    elsewhere = make_peer()
    answer = {"json": {"rows": [customer(planos=[plan()])]}}
    origin.on("GET", "/cpl/alice", status=302, headers={"Location": "/cpl/moved"})
    origin.on("GET", "/cpl/moved", status=302, headers={"Location": "/cpl/away"})
    origin.on(
        "GET",
        "/cpl/away",
        status=302,
        headers={"Location": f"https://localhost:{elsewhere.port}/cpl/alice"},
    )
    elsewhere.on("GET", "/cpl/alice", **answer)
    assert HalvexWebAgent(origin.url, TOKEN).validate("alice", PASSWORD) is True
    assert [r.header("rtoken") for r in origin.requests] == [TOKEN] * 3
    [redirected] = elsewhere.requests
    assert redirected.header("rtoken") is None
