"""The Plexa adapter against a local Plexa peer."""

from urllib.parse import quote_plus

import pytest
import requests

from support.peer import closed_port
from vantix.qel.aaa import plexa
from vantix.qel.aaa.exceptions import UserIsBlockException
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.plexa import PlexaIntegration, PlexaWebAgent

TOKEN = "plexa-api-token"

CONTRACTS = {
    "access": True,
    "contracts": [
        {"authorized": False, "services": [{"integrationCode": "X"}]},
        {"authorized": True, "services": [{"integrationCode": "A"}, {"integrationCode": "B"}]},
    ],
}


@pytest.fixture
def client(peer) -> PlexaWebAgent:
    return PlexaWebAgent(host=peer.url, token=TOKEN)


def test_module_binds_its_imports_and_defines_two_classes():
    assert plexa.IntegrationInterface is IntegrationInterface
    assert plexa.UserIsBlockException is UserIsBlockException
    assert issubclass(PlexaIntegration, IntegrationInterface)
    assert PlexaWebAgent.__bases__ == (object,)
    assert PlexaWebAgent.__module__ == "vantix.qel.aaa.plexa"


def test_client_fields():
    client = PlexaWebAgent("https://plexa.example/api", TOKEN)
    assert client.host == "https://plexa.example/api"
    assert client.token == TOKEN
    assert client.headers == {"Authorization": TOKEN, "Content-Type": "application/json"}
    assert client.packages == []
    assert not hasattr(client, "subscriberId")


def test_sign_in_and_package_list(peer, client, leaks):
    peer.on("GET", "/authentication", json={"access": True, "subscriberId": 4711})
    peer.on("GET", "/infocontracts", json=CONTRACTS)
    integration = PlexaIntegration(client)
    assert integration.client is client

    subscriber_id = integration.authenticate("alice", "s3cret")
    assert subscriber_id == 4711 and isinstance(subscriber_id, int)
    assert client.subscriberId == 4711
    packages = integration.authorizate(subscriber_id)
    assert packages == ["A", "B"]
    assert packages is client.packages

    sign_in, listing = peer.requests
    assert (sign_in.method, sign_in.path) == ("GET", "/authentication")
    assert sign_in.query_pairs == [("username", "alice"), ("password", "s3cret")]
    assert (listing.method, listing.path, listing.query) == (
        "GET",
        "/infocontracts",
        "subscriber_id=4711",
    )
    for request in peer.requests:
        assert request.header("Authorization") == TOKEN
        assert "Authorization" in request.header_names
        assert request.header("Content-Type") == "application/json"
        assert request.body == b""
    assert leaks("s3cret", TOKEN) == []


def test_credentials_reach_plexa_exactly_as_typed(peer, client):
    peer.on("GET", "/authentication", json={"access": False})
    username, password = "ana & bia=1", "pão de açúcar?#%"
    assert client.validate(username, password) is False
    assert peer.requests[0].query_pairs == [("username", username), ("password", password)]


@pytest.mark.parametrize(
    "answer, outcome",
    [
        ({"access": False}, False),
        ({"access": 0, "subscriberId": 9}, False),
        ({"access": True, "subscriberId": "abc-9"}, "abc-9"),
    ],
)
def test_validate_answers(peer, client, answer, outcome):
    peer.on("GET", "/authentication", json=answer)
    assert client.validate("alice", "pw") == outcome
    if outcome is False:
        assert not hasattr(client, "subscriberId")
    else:
        assert client.subscriberId == outcome


@pytest.mark.parametrize(
    "status, answer, error, text",
    [
        (
            200,
            {"error": {"details": "Senha incorreta"}, "access": True},
            Exception,
            "Senha incorreta",
        ),
        (200, {"error": {}, "access": True}, KeyError, "details"),
        (200, {"subscriberId": 1}, KeyError, "access"),
        (200, {"access": True}, KeyError, "subscriberId"),
        (401, {"access": True, "subscriberId": 1}, requests.HTTPError, "401"),
    ],
)
def test_validate_failures(peer, client, status, answer, error, text):
    peer.on("GET", "/authentication", status=status, json=answer)
    with pytest.raises(error) as caught:
        client.validate("alice", "pw")
    assert text in str(caught.value)
    assert not hasattr(client, "subscriberId")


SECRET = "pão de açúcar?#%&password=x"


def without_the_password(error: Exception) -> None:
    """The error shows the password field masked, in its text and its request's URL."""
    urls = [error.request.url]
    if error.response is not None:
        urls += [error.response.url, error.response.request.url]
    assert all(url.endswith("/authentication?username=alice&password=***") for url in urls)
    for text in [str(error), *urls]:
        assert SECRET not in text and quote_plus(SECRET) not in text and "a%C3%A7" not in text
    assert error.__cause__ is None and error.__context__ is None


def test_an_error_status_of_the_sign_in_masks_the_password(peer, client):
    peer.on("GET", "/authentication", status=401, json={"access": False})
    with pytest.raises(requests.HTTPError) as raised:
        client.validate("alice", SECRET)
    error = raised.value
    assert type(error) is requests.HTTPError
    assert str(error) == (
        f"401 Client Error: Unauthorized for url: {peer.url}/authentication"
        "?username=alice&password=***"
    )
    assert error.response.status_code == 401
    without_the_password(error)
    # What was sent is what the Plexa system requires.
    assert peer.requests[0].query_pairs == [("username", "alice"), ("password", SECRET)]


def test_a_refused_connection_masks_the_password():
    client = PlexaWebAgent(f"https://127.0.0.1:{closed_port()}", TOKEN)
    with pytest.raises(requests.ConnectionError) as raised:
        client.validate("alice", SECRET)
    assert type(raised.value) is requests.ConnectionError
    assert "Max retries exceeded with url: /authentication?username=alice&password=*** " in str(
        raised.value
    )
    without_the_password(raised.value)


def test_a_time_out_masks_the_password_of_its_request(peer, client, settings):
    settings.update(PLEXA_TIMEOUT=0.2)
    peer.on("GET", "/authentication", json={"access": False}, delay=5)
    with pytest.raises(requests.Timeout) as raised:
        client.validate("alice", SECRET)
    assert type(raised.value) is requests.ReadTimeout
    assert "Read timed out" in str(raised.value)
    without_the_password(raised.value)


def test_body_that_is_not_json(peer, client):
    peer.on("GET", "/authentication", body="<html>maintenance</html>")
    with pytest.raises(requests.JSONDecodeError):
        client.validate("alice", "pw")


def test_every_call_starts_a_fresh_package_list(peer, client):
    peer.on("GET", "/infocontracts", json=CONTRACTS)
    first = client.get_plans(1)
    second = client.get_plans(1)
    assert first == ["A", "B"] and second == ["A", "B"]
    assert first is not second and client.packages is second

    # The next subscriber, without access, gets nothing of the one before.
    peer.on("GET", "/infocontracts", json={"access": False})
    assert client.get_plans(2) == []
    assert first == ["A", "B"]


@pytest.mark.parametrize(
    "contracts",
    [[], [{"authorized": False, "services": [{"integrationCode": "X"}]}, {"authorized": 0}]],
    ids=["no contracts", "none authorized"],
)
def test_subscriber_without_authorized_contract_is_blocked(peer, client, contracts):
    peer.on("GET", "/infocontracts", json=CONTRACTS)
    client.get_plans(1)
    peer.on("GET", "/infocontracts", json={"access": True, "contracts": contracts})
    with pytest.raises(UserIsBlockException) as caught:
        client.get_plans(1)
    assert caught.value.args == ()
    assert client.packages == []


@pytest.mark.parametrize(
    "answer, member",
    [
        ({"contracts": []}, "access"),
        ({"access": True}, "contracts"),
        ({"access": True, "contracts": [{"authorized": True, "services": []}, {}]}, "authorized"),
        ({"access": True, "contracts": [{"authorized": True}]}, "services"),
        (
            {"access": True, "contracts": [{"authorized": True, "services": [{}]}]},
            "integrationCode",
        ),
    ],
)
def test_contracts_answer_without_a_member(peer, client, answer, member):
    peer.on("GET", "/infocontracts", json=answer)
    with pytest.raises(KeyError, match=member):
        client.get_plans(1)


@pytest.mark.parametrize(
    "answer",
    [
        {"access": True, "contracts": ""},
        {"access": True, "contracts": {}},
        {"access": True, "contracts": 7},
        {"access": True, "contracts": [{"authorized": True, "services": ""}]},
        {"access": True, "contracts": [{"authorized": True, "services": {}}]},
        {"access": True, "contracts": [{"authorized": True, "services": "AB"}]},
        {"access": True, "contracts": [{"authorized": True, "services": None}]},
    ],
)
def test_contracts_or_services_that_are_no_list(peer, client, answer):
    # An empty text or object fails as any other value, never as an empty package list.
    peer.on("GET", "/infocontracts", json=answer)
    with pytest.raises(TypeError):
        client.get_plans(1)


def test_contracts_error_status(peer, client):
    peer.on("GET", "/infocontracts", status=503, json=CONTRACTS)
    with pytest.raises(requests.HTTPError, match="503"):
        client.get_plans(1)


@pytest.mark.parametrize("prefix", ["/api/v2", "/api/v2/"])
def test_host_path_is_kept(peer, prefix):
    client = PlexaWebAgent(host=peer.url + prefix, token=TOKEN)
    peer.on("GET", prefix + "/authentication", json={"access": True, "subscriberId": 7})
    peer.on("GET", prefix + "/infocontracts", json=CONTRACTS)
    assert client.validate("alice", "pw") == 7
    assert client.get_plans(7) == ["A", "B"]
    assert [request.path for request in peer.requests] == [
        prefix + "/authentication",
        prefix + "/infocontracts",
    ]


@pytest.mark.parametrize("call", ["validate", "get_plans"])
def test_stalled_plexa_is_bounded_by_the_setting(peer, client, settings, call):
    settings.update(PLEXA_TIMEOUT=0.2)
    peer.on("GET", "/authentication", json={"access": False}, delay=5)
    peer.on("GET", "/infocontracts", json={"access": False}, delay=5)
    arguments = ("alice", "pw") if call == "validate" else (1,)
    with pytest.raises(requests.Timeout):
        getattr(client, call)(*arguments)
