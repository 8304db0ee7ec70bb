"""The Murn adapter against a local Murn peer."""

import logging

import pytest
import requests

from support.peer import Answer
from support.secrets import parts_in_error
from vantix.qel.aaa import murn
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.murn import MurnIntegration, MurnWebAgent

TOKEN = "murn-integration-token"
BEARER = "murn-bearer-token"
AUTH = "/api/integradores/auth"
WEBHOOK = "/api/integradores/webhook"
ITEMS = [
    {"ativo": True, "descricao": "A"},
    {"ativo": False, "descricao": "B"},
    {"ativo": 1, "descricao": "C"},
]


@pytest.fixture
def client(peer) -> MurnWebAgent:
    peer.on("POST", AUTH, json={"token": BEARER})
    return MurnWebAgent(host=peer.url, token=TOKEN)


@pytest.fixture
def integration(client) -> MurnIntegration:
    return MurnIntegration(client)


def warnings(caplog) -> list[logging.LogRecord]:
    return [record for record in caplog.records if record.levelno == logging.WARNING]


def test_module_and_client_shape():
    assert murn.IntegrationInterface is IntegrationInterface
    assert issubclass(MurnIntegration, IntegrationInterface)
    first, second = MurnWebAgent("https://a", "t1"), MurnWebAgent(host="https://b", token="t2")
    assert (first.host, first.token) == ("https://a", "t1")
    assert first.headers == {"Content-Type": "application/json", "accept": "application/json"}
    assert first.headers is not second.headers
    assert MurnIntegration(first).client is first


def test_sign_in_and_item_list(peer, integration, leaks):
    peer.on("POST", WEBHOOK, json={"erro": False, "itens": ITEMS})
    assert integration.authenticate("alice", "s3cret") is True
    assert integration.authorizate("alice", "s3cret") == ["A", "C"]

    assert [request.path for request in peer.requests] == [AUTH, WEBHOOK, AUTH, WEBHOOK]
    token_request, webhook_request = peer.requests[:2]
    assert token_request.method == webhook_request.method == "POST"
    assert token_request.json() == {"token": TOKEN}
    assert token_request.header("Content-Type") == "application/json"
    assert "accept" in token_request.header_names
    assert "Accept" not in token_request.header_names
    assert token_request.header("accept") == "application/json"
    assert token_request.header("Authorization") is None

    for request in peer.requests[1::2]:
        assert list(request.json().items()) == [("login", "alice"), ("senha", "s3cret")]
        assert "Accept" in request.header_names
        assert request.header("Accept") == "application/json"
        assert request.header("Content-Type") == "application/json"
        assert request.header("Authorization") == f"Bearer {BEARER}"
    assert leaks("s3cret", TOKEN, BEARER) == []


def test_numeric_bearer_token_is_sent_as_its_text(peer, client):
    peer.on("POST", AUTH, json={"token": 12345})
    peer.on("POST", WEBHOOK, json={"erro": False, "itens": []})
    assert client.validate("alice", "pw") is True
    assert client.get_plans("alice", "pw") == []
    assert peer.requests[1].header("Authorization") == "Bearer 12345"


@pytest.mark.parametrize("status", [401, 201, 500])
def test_webhook_status_other_than_200_answers_false(peer, integration, caplog, status):
    peer.on("POST", WEBHOOK, status=status, json={"erro": False, "itens": ITEMS})
    for call in (integration.authenticate, integration.authorizate):
        caplog.clear()
        assert call("alice", "pw") is False
        (record,) = warnings(caplog)
        assert record.name == "root"
        assert record.msg == "An error occourred! Status: (%s)"
        assert record.getMessage() == f"An error occourred! Status: ({status})"


@pytest.mark.parametrize(
    "answer, error, text",
    [
        ({"erro": "credenciais invalidas", "itens": ITEMS}, Exception, "User not found"),
        ({"erro": True}, Exception, "User not found"),
        ({"itens": ITEMS}, KeyError, "erro"),
    ],
)
@pytest.mark.parametrize("call", ["validate", "get_plans"])
def test_webhook_failures(peer, client, call, answer, error, text):
    peer.on("POST", WEBHOOK, json=answer)
    with pytest.raises(error) as caught:
        getattr(client, call)("alice", "pw")
    assert str(caught.value).strip("'") == text


@pytest.mark.parametrize(
    "answer, member",
    [
        ({"erro": False}, "itens"),
        ({"erro": False, "itens": [{"descricao": "A"}]}, "ativo"),
        ({"erro": False, "itens": [{"ativo": False}, {"ativo": True}]}, "descricao"),
    ],
)
def test_item_list_without_a_member(peer, client, answer, member):
    peer.on("POST", WEBHOOK, json=answer)
    assert client.validate("alice", "pw") is True
    with pytest.raises(KeyError, match=member):
        client.get_plans("alice", "pw")


@pytest.mark.parametrize("itens", ["", {}, {"ativo": True, "descricao": "A"}, "AB", 7, None])
def test_item_list_that_is_no_list(peer, client, itens):
    # An empty text or object fails as any other value, never as an empty list of plans.
    peer.on("POST", WEBHOOK, json={"erro": False, "itens": itens})
    assert client.validate("alice", "pw") is True
    with pytest.raises(TypeError):
        client.get_plans("alice", "pw")


@pytest.mark.parametrize(
    "token_answer, error",
    [
        (Answer(status=403, json={"token": BEARER}), requests.HTTPError),
        (Answer(json={"bearer": BEARER}), KeyError),
        (Answer(body="not json"), requests.JSONDecodeError),
    ],
)
@pytest.mark.parametrize("call", ["validate", "get_plans"])
def test_token_failure_sends_no_webhook_request(peer, client, call, token_answer, error):
    peer.on("POST", AUTH, token_answer)
    peer.on("POST", WEBHOOK, json={"erro": False, "itens": []})
    with pytest.raises(error):
        getattr(client, call)("alice", "pw")
    assert [request.path for request in peer.requests] == [AUTH]


@pytest.mark.parametrize(
    "bearer, reason",
    [
        ("Qv8mWz3rKt€Qv8mWz3rKt", "holds a character outside Latin-1"),
        ("Qv8mWz3rKt\r\nZq9: 1", "begins with white space or holds a line break"),
    ],
)
@pytest.mark.parametrize("call", ["validate", "get_plans"])
def test_an_access_token_that_cannot_be_a_header_is_refused(
    peer, client, leaks, call, bearer, reason
):
    peer.on("POST", AUTH, json={"token": bearer})
    with pytest.raises(ValueError) as raised:
        getattr(client, call)("alice", "pw")
    assert str(raised.value) == f"the Murn access token cannot be sent in a header: it {reason}"
    assert parts_in_error(raised.value, bearer) == [] and leaks("Qv8mWz3rKt") == []
    assert [request.path for request in peer.requests] == [AUTH]


def test_stalled_token_request_of_the_sign_in_is_bounded_by_the_setting(peer, client, settings):
    settings.update(MURN_TOKEN_TIMEOUT=0.2)
    peer.on("POST", AUTH, json={"token": BEARER}, delay=5)
    with pytest.raises(requests.Timeout):
        client.validate("alice", "pw")
