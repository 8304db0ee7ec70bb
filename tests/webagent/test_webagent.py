"""The generic HTTP login adapter against a local peer that plays an ISP's login endpoint."""

import flask
import pytest
import requests

from support.peer import closed_port
from vantix.qel.aaa.exceptions import UserIsBlockException
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.webagent import APIIntegration, WebAgent

PATH = "/aaa/login"
REMOTE = "203.0.113.7"
app = flask.Flask(__name__)


@pytest.fixture
def serving():
    """A web request from REMOTE being served on this thread."""
    with app.test_request_context(environ_base={"REMOTE_ADDR": REMOTE}):
        yield


def test_client_keeps_what_it_is_given():
    assert (WebAgent("https://isp.example/login").ip) is None
    agent = WebAgent(host="https://isp.example/login", ip="198.51.100.4")
    assert (agent.host, agent.ip) == ("https://isp.example/login", "198.51.100.4")


@pytest.mark.parametrize(
    "ip, sent", [("198.51.100.4", "198.51.100.4"), (None, REMOTE), ("", REMOTE)]
)
def test_login_posts_the_form_with_the_address(peer, serving, ip, sent):
    peer.on("POST", PATH, status=200)
    assert WebAgent(host=peer.url + PATH, ip=ip).validate("ana.souza", "p@ss&word") is True

    [login] = peer.requests
    assert (login.method, login.path, login.query) == ("POST", PATH, "")
    assert login.form == [("username", "ana.souza"), ("password", "p@ss&word"), ("ip", sent)]
    assert login.header("Content-Type") == "application/x-www-form-urlencoded"
    assert login.header("User-Agent") == "Orvela Engine"
    assert {"Content-Type", "User-Agent"} <= set(login.header_names)
    assert login.header("Authorization") is None


@pytest.mark.parametrize(
    "ip, sent", [("198.51.100.4", "198.51.100.4"), (None, REMOTE), ("", REMOTE)]
)
def test_plan_query_sends_user_name_and_address_only(peer, serving, ip, sent):
    peer.on("GET", PATH, status=200, body="TV1")
    assert WebAgent(host=peer.url + PATH, ip=ip).get_plans("ana.souza") == ["TV1"]

    [query] = peer.requests
    assert (query.method, query.path, query.body) == ("GET", PATH, b"")
    assert query.query_pairs == [("username", "ana.souza"), ("ip", sent)]
    assert query.header("Content-Type") == "application/x-www-form-urlencoded"
    assert query.header("User-Agent") == "Orvela Media Engine"
    assert {"Content-Type", "User-Agent"} <= set(query.header_names)
    assert query.header("Authorization") is None


def test_address_is_taken_from_the_request_being_served_at_each_call(peer):
    peer.on("POST", PATH, status=200)
    agent = WebAgent(host=peer.url + PATH)
    for address in ("192.0.2.1", "192.0.2.2"):
        with app.test_request_context(environ_base={"REMOTE_ADDR": address}):
            agent.validate("ana.souza", "secret")
    assert [dict(login.form)["ip"] for login in peer.requests] == ["192.0.2.1", "192.0.2.2"]


def test_both_requests_are_bounded(monkeypatch, peer):
    # A silent endpoint would hold the caller 20 s; the bound itself is what is checked.
    timeouts = []
    real_request = requests.request

    def spy(method, url, **options):
        timeouts.append(options.get("timeout"))
        return real_request(method, url, **options)

    monkeypatch.setattr(requests, "request", spy)
    peer.on("POST", PATH, status=200)
    peer.on("GET", PATH, status=200, body="TV1")
    agent = WebAgent(peer.url + PATH, "198.51.100.4")
    agent.validate("ana.souza", "secret")
    agent.get_plans("ana.souza")
    assert timeouts == [(3.05, 20), (3.05, 20)]


@pytest.mark.parametrize(
    "status, body, result",
    [
        (200, "denied", True),
        (200, "", True),
        (201, "", False),
        (204, "", False),
        (401, "ok", False),
        (403, "", False),
        (500, "", False),
    ],
)
def test_login_answers_by_status_alone(peer, capsys, status, body, result):
    peer.on("POST", PATH, status=status, body=body)
    agent = WebAgent(peer.url + PATH, "198.51.100.4")
    assert APIIntegration(agent).authenticate("ana.souza", "secret") is result
    assert capsys.readouterr().out == ""


def test_login_that_cannot_reach_the_endpoint_prints_and_answers_none(capsys, leaks):
    agent = WebAgent(f"https://127.0.0.1:{closed_port()}/login", "198.51.100.4")
    assert agent.validate("ana.souza", "secret-pw") is None
    out = capsys.readouterr().out
    assert out.count("\n") == 1 and "Connection refused" in out
    assert leaks("secret-pw") == []


def test_login_without_an_address_outside_a_web_request_prints_and_answers_none(peer, capsys):
    with pytest.raises(RuntimeError) as outside:
        flask.request.remote_addr  # noqa: B018
    assert WebAgent(peer.url + PATH).validate("ana.souza", "secret") is None
    assert capsys.readouterr().out == f"{outside.value}\n"
    assert peer.requests == []


@pytest.mark.parametrize(
    "body, plans",
    [
        ("TV1,TV2", ["TV1", "TV2"]),
        ("  \n TV1 ,\tTV Kids , TV2\r\n", ["TV1", "TV Kids", "TV2"]),
        ("TV1,,TV2", ["TV1", "", "TV2"]),
        ("TV1, ,TV2,", ["TV1", "", "TV2", ""]),
        ("TV1", ["TV1"]),
        ("TV1;TV2\nTV3", ["TV1;TV2\nTV3"]),
        ("TV1,TV1", ["TV1", "TV1"]),
    ],
)
def test_plans_are_the_trimmed_fields_of_the_answer(peer, body, plans):
    peer.on("GET", PATH, status=200, body=body)
    agent = WebAgent(peer.url + PATH, "198.51.100.4")
    assert APIIntegration(agent).authorizate("ana.souza") == plans


@pytest.mark.parametrize("status, body", [(200, ""), (200, " \r\n\t "), (204, ""), (401, "TV1")])
def test_plan_query_of_a_blocked_subscriber(peer, status, body):
    peer.on("GET", PATH, status=status, body=body)
    with pytest.raises(UserIsBlockException) as blocked:
        WebAgent(peer.url + PATH, "198.51.100.4").get_plans("ana.souza")
    assert blocked.value.args == ()


@pytest.mark.parametrize("status", [400, 403, 404, 500, 503])
def test_plan_query_error_status_is_the_clients_error(peer, status):
    peer.on("GET", PATH, status=status, body="TV1")
    with pytest.raises(requests.HTTPError) as failed:
        WebAgent(peer.url + PATH, "198.51.100.4").get_plans("ana.souza")
    assert failed.value.response.status_code == status


def test_plan_query_errors_reach_the_caller(peer, capsys):
    agent = WebAgent(f"https://127.0.0.1:{closed_port()}/login", "198.51.100.4")
    with pytest.raises(requests.ConnectionError):
        APIIntegration(agent).authorizate("ana.souza")
    with pytest.raises(RuntimeError, match="request context"):
        WebAgent(peer.url + PATH).get_plans("ana.souza")
    assert peer.requests == []
    assert capsys.readouterr().out == ""


def test_integration_keeps_its_client_and_passes_results_unchanged(peer):
    agent = WebAgent(peer.url + PATH, "198.51.100.4")
    integration = APIIntegration(client=agent)
    assert isinstance(integration, IntegrationInterface)
    assert integration.client is agent
    peer.on("POST", PATH, status=401)
    peer.on("GET", PATH, status=200, body="TV1")
    assert integration.authenticate(username="ana.souza", password="secret") is False
    assert integration.authorizate(username="ana.souza") == ["TV1"]
