"""The Drevo adapter: the client record, sign-in by CPF/CNPJ, the plan list and their failures."""

import json

import pytest
import requests

from support.peer import Answer
from vantix.qel.aaa.drevolink import DrevoIntegration, DrevoLink
from vantix.qel.aaa.exceptions import WrongPasswordExceptionError
from vantix.qel.aaa.interfaces import IntegrationInterface

USER, PASSWORD, TOKEN = "orvela-api", "dr3vo-pass", "dr3vo-t0ken"
SECRET = f"{USER}:{PASSWORD}:{TOKEN}"
CPF = "123.456.789-09"


@pytest.fixture
def drevo(peer):
    """The integration built as the registry builds it, against the local peer."""
    return DrevoIntegration(client=DrevoLink(host=peer.url, secret=SECRET))


def test_record_and_integration():
    link = DrevoLink("https://drevo.example/", SECRET)
    assert (link.host, link.secret) == ("https://drevo.example/", SECRET)
    assert link == DrevoLink(host="https://drevo.example/", secret=SECRET)
    assert SECRET not in repr(link) and PASSWORD not in repr(link)
    assert link._decode_secret() == {"user": USER, "password": PASSWORD, "token": TOKEN}
    assert list(link._decode_secret()) == ["user", "password", "token"]
    with pytest.raises(TypeError):
        DrevoLink("https://drevo.example/")
    integration = DrevoIntegration(link)
    assert isinstance(integration, IntegrationInterface)
    assert integration.client is link


def test_sign_in_and_plans(drevo, peer, caplog, leaks):
    peer.on("POST", "/GetList", json={"data": [{"status": "Ativo", "id": 42, "nome": "Alice"}]})
    peer.on("POST", "/FindById", json={"data": {"planos": [{"status": 2, "descricao": "Fibra"}]}})
    subscriber = drevo.authenticate(CPF, CPF)
    assert subscriber == 42
    assert drevo.authorizate(subscriber) == ["Fibra"]

    sign_in, plans = peer.requests
    assert sign_in.body.decode() == (
        '{"cpfCnpj": "123.456.789-09", "settings": '
        f'{{"user": "{USER}", "password": "{PASSWORD}", "token": "{TOKEN}"}}}}'
    )
    assert plans.body.decode() == (
        f'{{"id": 42, "user": "{USER}", "password": "{PASSWORD}", "token": "{TOKEN}"}}'
    )
    for request in (sign_in, plans):
        assert request.query == ""
        assert request.header("Content-Type") == "application/json"
        assert request.header("Accept") == "application/json"
        assert request.header("User-Agent") == "Orvela Engine"
        assert request.header("Authorization") is None
    assert caplog.records == []
    assert leaks(USER, PASSWORD, TOKEN, CPF) == []


@pytest.mark.parametrize(
    "username, password",
    [(CPF, "123.456.789-9"), ("Alice", "alice"), (CPF, CPF + " "), (CPF, "")],
)
@pytest.mark.parametrize("secret", [SECRET, "broken"])
def test_password_must_repeat_the_user_name(peer, username, password, secret):
    link = DrevoLink(peer.url, secret)
    with pytest.raises(WrongPasswordExceptionError) as raised:
        DrevoIntegration(link).authenticate(username, password)
    assert raised.value.args == ("Invalid password",)
    assert peer.requests == []


@pytest.mark.parametrize(
    "secret, message",
    [
        (f"{USER}:{PASSWORD}", "not enough values to unpack (expected 3, got 2)"),
        ("", "not enough values to unpack (expected 3, got 1)"),
        (f"{USER}:{PASSWORD}:{TOKEN}:extra", "too many values to unpack (expected 3)"),
    ],
)
def test_secret_must_have_three_parts(peer, secret, message):
    integration = DrevoIntegration(DrevoLink(peer.url, secret))
    for operation in (
        lambda: integration.authenticate(CPF, CPF),
        lambda: integration.authorizate(1),
    ):
        with pytest.raises(ValueError) as raised:
            operation()
        assert str(raised.value) == message
    assert peer.requests == []


def test_empty_secret_part_is_sent_empty(peer):
    peer.on("POST", "/FindById", json={"data": None})
    assert DrevoLink(peer.url, f"{USER}::{TOKEN}").get_plans(7) == []
    assert peer.requests[0].json() == {"id": 7, "user": USER, "password": "", "token": TOKEN}


@pytest.mark.parametrize(
    "answer, result",
    [
        (Answer(status=404, json={"data": [{"status": "Ativo", "id": 42}]}), False),
        (Answer(status=201, json={"data": [{"status": "Ativo", "id": 42}]}), False),
        (Answer(status=500, body="<html>"), False),
        (Answer(json={"data": []}), False),
        (Answer(json={"data": None}), False),
        (Answer(json={"data": [None, {"status": "Ativo", "id": 42}]}), False),
        (Answer(json={"data": [{}]}), False),
        (Answer(json={"data": [{"status": "Ativo", "id": 42}]}), 42),
        (Answer(json={"data": [{"status": "Ativo", "id": "A-42"}, {"status": "x"}]}), "A-42"),
        (Answer(json={"data": [{"status": "ativo", "id": 42}]}), False),
        (
            Answer(json={"data": [{"status": "Inativo", "id": 1}, {"status": "Ativo", "id": 2}]}),
            False,
        ),
    ],
)
def test_sign_in_answers(drevo, peer, answer, result):
    peer.on("POST", "/GetList", answer)
    answered = drevo.authenticate(CPF, CPF)
    assert answered == result
    assert type(answered) is type(result)  # False, not 0


@pytest.mark.parametrize(
    "answer, plans",
    [
        (
            Answer(
                json={
                    "data": {
                        "planos": [
                            {"status": 2, "descricao": "d1"},
                            {"status": 1, "descricao": "d2"},
                            {"status": 2, "descricao": "d1"},
                        ]
                    }
                }
            ),
            ["d1", "d1"],
        ),
        (Answer(json={"data": {"planos": [{"status": "2", "descricao": "d1"}]}}), []),
        (Answer(json={"data": {"planos": [{"status": 2.0, "descricao": "d1"}]}}), ["d1"]),
        (Answer(json={"data": {"planos": [{"status": 1}]}}), []),
        (Answer(json={"data": {"planos": []}}), []),
        (Answer(json={"data": {"planos": None}}), []),
        (Answer(json={"data": None}), []),
        (Answer(json={"data": {}}), []),
        (Answer(status=500, json={"data": {"planos": [{"status": 2, "descricao": "d1"}]}}), []),
        (Answer(status=404, body="missing"), []),
    ],
)
def test_plan_answers(drevo, peer, answer, plans):
    peer.on("POST", "/FindById", answer)
    assert drevo.authorizate(42) == plans


@pytest.mark.parametrize("identifier", [42, "42", "A-42"])
def test_identifier_is_sent_as_received(drevo, peer, identifier):
    peer.on("POST", "/FindById", json={"data": None})
    drevo.authorizate(identifier)
    assert peer.requests[0].json()["id"] == identifier
    assert type(peer.requests[0].json()["id"]) is type(identifier)


def test_host_is_used_as_given(peer):
    peer.on("POST", "/api//GetList", json={"data": [{"status": "Ativo", "id": 5}]})
    peer.on("POST", "/api//FindById", json={"data": {"planos": []}})
    link = DrevoLink(peer.url + "/api/", SECRET)
    assert link.validate(CPF, CPF) == 5
    assert link.get_plans(5) == []
    assert [r.path for r in peer.requests] == ["/api//GetList", "/api//FindById"]


@pytest.mark.parametrize(
    "answer",
    [
        Answer(body="<html>"),
        Answer(json=[{"status": "Ativo", "id": 1}]),
        Answer(json={"dados": []}),
        Answer(json={"data": {"status": "Ativo", "id": 1}}),
        Answer(json={"data": "Ativo"}),
        Answer(json={"data": [["Ativo", 1]]}),
        Answer(json={"data": [{"id": 1}]}),
        Answer(json={"data": [{"status": "Ativo"}]}),
    ],
)
def test_malformed_sign_in_answers_fail(drevo, peer, answer):
    peer.on("POST", "/GetList", answer)
    with pytest.raises((TypeError, KeyError, IndexError, json.JSONDecodeError)):
        drevo.authenticate(CPF, CPF)


@pytest.mark.parametrize(
    "answer",
    [
        Answer(body="not json"),
        Answer(json={"dados": {}}),
        Answer(json={"data": [{"planos": []}]}),
        Answer(json={"data": {"plans": []}}),
        Answer(json={"data": {"planos": {"status": 2}}}),
        Answer(json={"data": {"planos": "d1"}}),
        Answer(json={"data": {"planos": [{"status": 2, "descricao": "d1"}, {"descricao": "d2"}]}}),
        Answer(json={"data": {"planos": [{"status": 2, "descricao": "d1"}, {"status": 2}]}}),
    ],
)
def test_malformed_plan_answers_fail(drevo, peer, answer):
    peer.on("POST", "/FindById", answer)
    with pytest.raises((TypeError, KeyError, json.JSONDecodeError)):
        drevo.authorizate(42)


def test_http_client_errors_pass_unchanged():
    link = DrevoLink("https://127.0.0.1:1", SECRET)
    with pytest.raises(requests.ConnectionError):
        link.validate(CPF, CPF)
    with pytest.raises(requests.exceptions.MissingSchema):
        DrevoLink("drevo.example", SECRET).get_plans(1)
