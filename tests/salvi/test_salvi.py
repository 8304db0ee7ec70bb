"""The Salvi adapter against a local peer that plays the Salvi TV-plan query."""

import base64

import pytest

from support.peer import closed_port
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.salvi import SalviIntegration, SalviWebAgent

PATH = "/app/aplicativo/api.php"


@pytest.fixture
def agent(peer) -> SalviWebAgent:
    return SalviWebAgent(host=peer.url)


@pytest.mark.parametrize("suffix, expected", [("", "/app"), ("/", "//app")])
def test_request_url_is_the_host_and_the_fixed_query(suffix, expected):
    agent = SalviWebAgent("https://isp.example" + suffix)
    assert agent.host == "https://isp.example" + suffix
    assert agent.req_url == f"https://isp.example{expected}/aplicativo/api.php?acao=planotv"


@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_both_operations_post_the_credentials_as_basic_auth_only(peer, agent, operation):
    peer.on("POST", PATH, status=200, body="TV1")
    getattr(agent, operation)("ana.souza", "p@ss word")

    [request] = peer.requests
    assert (request.method, request.path, request.query) == ("POST", PATH, "acao=planotv")
    assert request.body == b""
    expected = base64.b64encode(b"ana.souza:p@ss word").decode()
    assert request.header("Authorization") == f"Basic {expected}"
    assert "ana.souza" not in request.query and "word" not in request.query


@pytest.mark.parametrize(
    "status, body, result, printed",
    [
        (200, "TV1,TV2", True, ""),
        (200, "acesso negado", True, ""),
        (200, "\nTV1", True, ""),
        # The host's exceptions are caught by the handler like any other error: the blank
        # answer and 401 print their empty text, 404 the user name.
        (200, " \r\n\t\n ", None, "\n"),
        (404, "not found", None, "ana.souza\n"),
        (401, "unauthorized", None, "\n"),
        (403, "", None, ""),
        (500, "TV1", None, ""),
        (204, "", None, ""),
    ],
)
def test_validate_answers_by_status(peer, agent, capsys, status, body, result, printed):
    peer.on("POST", PATH, status=status, body=body)
    assert SalviIntegration(agent).authenticate("ana.souza", "secret") is result
    assert capsys.readouterr().out == printed


@pytest.mark.parametrize(
    "body, plans",
    [
        ("TV1,TV2", ["TV1", "TV2"]),
        ("TV1, TV2", ["TV1", " TV2"]),
        ("TV1,TV2\nTV3,TV4\n", ["TV1", "TV2"]),
        ("TV1,TV2\r\nTV3\r\n", ["TV1", "TV2\r"]),
        ("TV1,,TV2,", ["TV1", "TV2"]),
        ("TV1, ,TV1", ["TV1", " ", "TV1"]),
        ("", []),
        (",,,", []),
        ("\nTV1,TV2", []),
        ("Pacote Família", ["Pacote Família"]),
    ],
)
def test_packages_are_the_fields_of_the_first_line(peer, agent, capsys, body, plans):
    peer.on(
        "POST",
        PATH,
        status=200,
        body=body.encode(),
        headers={"Content-Type": "text/plain; charset=utf-8"},
    )
    assert SalviIntegration(agent).authorizate("ana.souza", "secret") == plans
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("status", [401, 404, 500, 204])
def test_packages_of_an_answer_that_is_not_200_are_none(peer, agent, capsys, status):
    # An error page is not a plan list.
    peer.on("POST", PATH, status=status, body="Erro, acesso negado")
    assert agent.get_packages("ana.souza", "secret") is None
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_connection_failure_prints_its_text_and_answers_none(capsys, leaks, operation):
    agent = SalviWebAgent(f"https://127.0.0.1:{closed_port()}")
    assert getattr(agent, operation)("ana.souza", "secret-pw") is None
    out = capsys.readouterr().out
    assert out.count("\n") == 1 and "Connection refused" in out
    assert leaks("secret-pw") == []


@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_wait_is_bounded_by_a_setting(peer, agent, settings, capsys, operation):
    settings.update(SALVI_TIMEOUT=0.3)
    peer.on("POST", PATH, status=200, body="TV1", delay=5)
    assert getattr(agent, operation)("ana.souza", "secret") is None
    assert "timed out" in capsys.readouterr().out


@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_credentials_outside_latin1_are_never_printed(peer, agent, leaks, operation):
    # Basic authentication encodes them as Latin-1; the encoding error would quote them.
    peer.on("POST", PATH, status=200, body="TV1")
    assert getattr(agent, operation)("ana.souza", "senha€") is None
    assert leaks("€", "\\u20ac", "position") == []
    assert peer.requests == []


def test_integration_keeps_its_client_and_passes_results_unchanged(peer, agent):
    integration = SalviIntegration(client=agent)
    assert isinstance(integration, IntegrationInterface)
    assert integration.client is agent
    peer.on("POST", PATH, status=200, body="TV1,TV2")
    assert integration.authenticate("ana.souza", "secret") is True
    assert integration.authorizate(username="ana.souza", password="secret") == ["TV1", "TV2"]
    assert len(peer.requests) == 2
