"""The Fosk adapter: construction checks, the customer look-up, and its results and failures."""

import logging

import pytest
import requests

from support.peer import Answer
from vantix.qel.aaa.exceptions import UserIsBlockException, WrongPasswordExceptionError
from vantix.qel.aaa.fosk import FoskClient, FoskIntegration
from vantix.qel.aaa.interfaces import IntegrationInterface

TOKEN = "f0sk-api-t0ken"
PASSWORD = "s3nha-typed"
NO_ACTIVE = "There are no active users"


def customer(active=True, senha=PASSWORD, planos=("basic",)):
    return {"is_ativo": active, "senha": senha, "planos": list(planos), "nome": "Alice"}


@pytest.fixture
def fosk(peer):
    """The integration built as the registry builds it, against the local peer."""
    return FoskIntegration(client=FoskClient(host=peer.url, token=TOKEN))


def errors_logged(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.ERROR]


def plain_error(call, text):
    """call() fails with a plain error: Exception itself, with the one text."""
    with pytest.raises(Exception) as raised:
        call()
    assert type(raised.value) is Exception
    assert raised.value.args == (text,)


@pytest.mark.parametrize(
    "url, valid",
    [
        ("http://ab", True),
        ("https://ab", True),
        ("ftp://ab", True),
        ("https://isp.example/api/v1", True),
        ("http://a b", True),  # the second character after the slashes may be anything
        ("http://ab\n", True),  # the end also matches before one final line feed
        ("http://a", False),
        ("http://.ab", False),
        ("http:///ab", False),
        ("http://$ab", False),
        ("HTTP://ab", False),
        ("isp.example", False),
        ("http://ab c", False),
        ("http://abc\t", False),
        ("http://a\nb", False),
        ("http://ab\n\n", False),
        ("http://ab\x1c", False),  # Unicode white space, as Python's re counts it
        ("http://ab\u00a0", False),
        ("http://ab\u2028", False),
        (" http://ab", False),
        ("", False),
    ],
)
def test_url_check(url, valid):
    assert FoskClient._is_valid_url(url) is valid
    if valid:
        assert FoskClient(url, TOKEN).host == url
    else:
        plain_error(lambda: FoskClient(url, TOKEN), "Invalid URL")


@pytest.mark.parametrize(
    "host, token, message",
    [
        ("https://ab", "", "Invalid token"),
        ("https://ab", None, "Invalid token"),
        ("ab", "", "Invalid URL"),
        ("ab", None, "Invalid URL"),
    ],
)
def test_construction_failures(host, token, message):
    plain_error(lambda: FoskClient(host=host, token=token), message)


def test_construction_keeps_host_token_and_headers():
    client = FoskClient("https://isp.example/", TOKEN)
    assert client.host == "https://isp.example/"
    assert client.token == TOKEN
    assert list(client.headers.items()) == [
        ("Authorization", f"token {TOKEN}"),
        ("Accept", "application/json"),
    ]
    assert isinstance(FoskIntegration(client), IntegrationInterface)
    assert FoskIntegration(client).client is client


def test_sign_in_and_plans(fosk, peer, caplog, leaks):
    peer.on("GET", "/alice", json={"clientes": [customer(planos=["basic", "sports"])]})
    assert fosk.authenticate("alice", PASSWORD) is True
    assert fosk.authorizate("alice") == ["basic", "sports"]
    assert len(peer.requests) == 2  # nothing is kept between the two
    for request in peer.requests:
        assert (request.method, request.path, request.query, request.body) == (
            "GET",
            "/alice",
            "",
            b"",
        )
        assert request.header("Authorization") == f"token {TOKEN}"
        assert request.header("Accept") == "application/json"
    assert errors_logged(caplog) == []
    assert leaks(TOKEN, PASSWORD) == []


@pytest.mark.parametrize(
    "username, path",
    [
        ("a/b", "/a%2Fb"),
        ("a?b#c", "/a%3Fb%23c"),
        ("100%", "/100%25"),
        ("a b&c=d", "/a%20b%26c%3Dd"),
        ("joão", "/jo%C3%A3o"),
        ("user.name-_~", "/user.name-_~"),
        ("...", "/..."),
    ],
)
def test_user_name_is_one_path_segment(fosk, peer, username, path):
    peer.on("GET", path, json={"clientes": [customer()]})
    assert fosk.authenticate(username, PASSWORD) is True
    assert [(r.path, r.query) for r in peer.requests] == [(path, "")]


@pytest.mark.parametrize("base, path", [("/api/", "/api//alice"), ("/api/v2", "/api/v2/alice")])
def test_host_is_used_as_given(peer, base, path):
    peer.on("GET", path, json={"clientes": [customer()]})
    assert FoskClient(peer.url + base, TOKEN).get_plans("alice") == ["basic"]
    assert [r.path for r in peer.requests] == [path]


@pytest.mark.parametrize("username", ["", ".", ".."])
def test_user_names_that_address_no_customer_send_nothing(fosk, peer, caplog, username):
    for operation in (
        lambda: fosk.authenticate(username, username),
        lambda: fosk.authorizate(username),
    ):
        with pytest.raises(UserIsBlockException) as raised:
            operation()
        assert raised.value.args == (NO_ACTIVE,)
    assert peer.requests == []
    assert errors_logged(caplog) == [NO_ACTIVE, NO_ACTIVE]


@pytest.mark.parametrize(
    "clientes, authenticated, plans",
    [
        ([customer()], True, ["basic"]),
        ([customer(active="N")], True, ["basic"]),  # any non-empty text counts as true
        ([customer(active=1)], True, ["basic"]),
        (
            [customer(senha="other", planos=["first"]), customer(planos=["second"])],
            WrongPasswordExceptionError("Invalid password"),
            ["first"],
        ),
        (
            [customer(active=False, planos=["old"]), customer(senha="other", planos=["new"])],
            WrongPasswordExceptionError("Invalid password"),
            ["new"],
        ),
        (
            [customer(active=0), customer(active=""), customer(active=None), customer(active=[])],
            UserIsBlockException(NO_ACTIVE),
            UserIsBlockException(NO_ACTIVE),
        ),
        ([], UserIsBlockException(NO_ACTIVE), UserIsBlockException(NO_ACTIVE)),
        (
            [customer(senha=PASSWORD.upper())],
            WrongPasswordExceptionError("Invalid password"),
            ["basic"],
        ),
        (
            [customer(senha=PASSWORD + " ", planos=[])],
            WrongPasswordExceptionError("Invalid password"),
            [],
        ),
        ([customer(planos=[])], True, []),
        ([{"is_ativo": True, "senha": PASSWORD, "planos": {"id": 7}}], True, {"id": 7}),
    ],
)
def test_first_active_customer_decides(fosk, peer, leaks, clientes, authenticated, plans):
    peer.on("GET", "/alice", json={"clientes": clientes})
    for outcome, operation in (
        (authenticated, lambda: fosk.authenticate("alice", PASSWORD)),
        (plans, lambda: fosk.authorizate("alice")),
    ):
        if isinstance(outcome, Exception):
            with pytest.raises(type(outcome)) as raised:
                operation()
            assert raised.value.args == outcome.args
        else:
            assert operation() == outcome
    assert leaks(TOKEN, PASSWORD) == []


def test_password_as_a_number_never_matches(fosk, peer, caplog):
    peer.on("GET", "/alice", json={"clientes": [customer(senha=1234)]})
    with pytest.raises(WrongPasswordExceptionError) as raised:
        fosk.authenticate("alice", "1234")
    assert raised.value.args == ("Invalid password",)
    assert errors_logged(caplog) == ["Invalid password"]


@pytest.mark.parametrize("status", [201, 203])
def test_other_success_status_fails(fosk, peer, caplog, status):
    peer.on("GET", "/alice", status=status, json={"clientes": [customer()]})
    text = f"Invalid response status code ({status})"
    plain_error(lambda: fosk.authenticate("alice", PASSWORD), "Invalid response status code")
    plain_error(lambda: fosk.authorizate("alice"), text)
    assert errors_logged(caplog) == [text, text]


@pytest.mark.parametrize("answer", [{"total": 0}, [customer()], "clientes"])
def test_answer_without_customers(fosk, peer, caplog, answer):
    peer.on("GET", "/alice", json=answer)
    plain_error(lambda: fosk.authenticate("alice", PASSWORD), "Invalid response")
    with pytest.raises(UserIsBlockException) as raised:
        fosk.authorizate("alice")
    assert raised.value.args == ("Invalid response",)
    assert errors_logged(caplog) == [NO_ACTIVE, NO_ACTIVE]


@pytest.mark.parametrize(
    "answer, error",
    [
        (Answer(status=404, json={"clientes": [customer()]}), requests.HTTPError),
        (Answer(status=503, body="down"), requests.HTTPError),
        (Answer(body="<html>"), requests.JSONDecodeError),
    ],
)
def test_http_client_errors_pass_unchanged(fosk, peer, caplog, answer, error):
    peer.on("GET", "/alice", answer)
    with pytest.raises(error):
        fosk.authenticate("alice", PASSWORD)
    with pytest.raises(error):
        fosk.authorizate("alice")
    assert errors_logged(caplog) == []


@pytest.mark.parametrize(
    "clientes",
    [
        {"0": customer()},
        "customers",
        [["is_ativo", True]],
        [{"senha": PASSWORD}],  # a customer without is_ativo
        [{"is_ativo": True}],  # the chosen one without senha and planos
    ],
)
def test_malformed_answers_fail(fosk, peer, clientes):
    peer.on("GET", "/alice", json={"clientes": clientes})
    with pytest.raises((TypeError, KeyError)):
        fosk.authenticate("alice", PASSWORD)
    with pytest.raises((TypeError, KeyError)):
        fosk.authorizate("alice")


@pytest.mark.parametrize("token", [f"{TOKEN}\r\nX-Other: 1", f"{TOKEN}\n", f"\r{TOKEN}"])
def test_a_token_that_cannot_be_a_header_is_refused_before_any_request(peer, leaks, token):
    fosk = FoskIntegration(FoskClient(peer.url, token))
    for call in (lambda: fosk.authenticate("alice", PASSWORD), lambda: fosk.authorizate("alice")):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == (
            "the Fosk token cannot be sent in a header: it begins with white space or holds "
            "a line break"
        )
    assert peer.requests == []
    assert leaks(TOKEN) == []


def test_time_out_is_a_setting_read_at_call_time(fosk, peer, settings):
    peer.on("GET", "/alice", delay=2, json={"clientes": [customer()]})
    settings.update(FOSK_TIMEOUT=0.2)
    with pytest.raises(requests.Timeout):
        fosk.authenticate("alice", PASSWORD)
    settings.update(FOSK_TIMEOUT=0)
    with pytest.raises(ValueError, match="FOSK_TIMEOUT"):
        fosk.authorizate("alice")


def test_token_does_not_follow_a_redirect_to_another_host(make_peer):
    origin = make_peer()
    other = make_peer(host="127.0.0.1", server_name="localhost")
    target = f"https://localhost:{other.port}/moved/alice"
    origin.on("GET", "/alice", status=302, headers={"Location": target})
    other.on("GET", "/moved/alice", json={"clientes": [customer(planos=["moved"])]})
    assert FoskClient(origin.url, TOKEN).get_plans("alice") == ["moved"]
    assert origin.requests[0].header("Authorization") == f"token {TOKEN}"
    assert other.requests[0].header("Authorization") is None
