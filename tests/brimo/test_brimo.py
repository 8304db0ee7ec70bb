"""The Brimo adapter against a local Brimo peer on 127.0.0.1:443: the access token fetched
while the client is built, the client-identification query, and which failures are printed
and which reach the caller."""

import base64

import pytest

from vantix.qel.aaa import brimo as brimo_module
from vantix.qel.aaa.brimo import BrimoCentralIntegration, BrimoWebAgent
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.utils import AAAUtils

BASE_URL = "https://127.0.0.1:8443/ignored"
CREDENTIAL = "api-user:api-p4ss"
ACCESS_TOKEN = "acc-9d8c7b"
PASSWORD = "central-s3nha"
TOKEN_PATH = "/brm-api/v1/token"
QUERY_PATH = "/brm-api/v1/identificacao-cliente"
SECRETS = ("api-user", "api-p4ss", ACCESS_TOKEN, PASSWORD)


def printed(capsys) -> list[str]:
    return capsys.readouterr().out.splitlines()


@pytest.fixture
def client(brimo, capsys):
    """A client whose access token was fetched; the peer's requests start after it."""
    brimo.on("GET", TOKEN_PATH, json={"token_acesso": ACCESS_TOKEN})
    agent = BrimoWebAgent(host=BASE_URL, token=CREDENTIAL)
    brimo.requests.clear()
    assert printed(capsys) == []
    return agent


def answer_with(senha=PASSWORD, contratos=()):
    return {"cliente": {"senha_central": senha, "contratos": list(contratos)}}


def test_module_binds_its_names_in_order():
    public = [name for name in vars(brimo_module) if not name.startswith("_")]
    assert public == [
        "IntegrationInterface",
        "UserNotFoundError",
        "WrongPasswordExceptionError",
        "utils",
        "BrimoWebAgent",
        "BrimoCentralIntegration",
    ]
    assert brimo_module.utils is AAAUtils
    assert BrimoCentralIntegration.__bases__ == (IntegrationInterface,)


def test_construction_fetches_the_access_token(brimo):
    brimo.on("GET", TOKEN_PATH, json={"token_acesso": ACCESS_TOKEN})
    agent = BrimoWebAgent(host=BASE_URL, token=CREDENTIAL)
    assert (agent.host, agent.token) == ("127.0.0.1", CREDENTIAL)
    assert agent.bearer_token == f"Bearer {ACCESS_TOKEN}"
    [request] = brimo.requests
    assert (request.method, request.path, request.query) == ("GET", TOKEN_PATH, "")
    expected = base64.b64encode(CREDENTIAL.encode()).decode()
    assert request.header("Authorization") == f"Basic {expected}"


@pytest.mark.parametrize(
    "configured, host, token_path",
    [
        ("https://127.0.0.1:9000/api/v2", "127.0.0.1", TOKEN_PATH),
        ("http://localhost:8080", "localhost", TOKEN_PATH),
        ("https://127.0.0.1/base", "127.0.0.1/base", "/base" + TOKEN_PATH),
        ("https://127.0.0.1/", "127.0.0.1/", None),
    ],
    ids=["port-dropped", "plain-http-still-https", "path-kept", "trailing-slash-kept"],
)
def test_host_is_cut_from_the_configured_url(brimo, configured, host, token_path):
    if token_path:
        brimo.on("GET", token_path, json={"token_acesso": ACCESS_TOKEN})
    agent = BrimoWebAgent(configured, CREDENTIAL)
    assert agent.host == host
    assert len(brimo.requests) == 1
    if token_path:
        assert agent.bearer_token == f"Bearer {ACCESS_TOKEN}"


def test_configured_url_without_a_colon_fails_construction(brimo):
    with pytest.raises(IndexError):
        BrimoWebAgent("brimo.example", CREDENTIAL)
    assert brimo.requests == []


@pytest.mark.parametrize(
    "credential, answer, line, requests_sent",
    [
        ("api-user", {}, "not enough values to unpack (expected 2, got 1)", 0),
        ("api-user:api-p4ss:x", {}, "too many values to unpack (expected 2)", 0),
        ("api-user:api-p4ss€", {}, "the Brimo credential holds a character outside Latin-1", 0),
        ("api-user:api-p4ss\n", {}, "the Brimo credential holds a line break", 0),
        (None, {}, "the Brimo token must be text", 0),
        (CREDENTIAL, {"json": {"access": ACCESS_TOKEN}}, "'token_acesso'", 1),
        (CREDENTIAL, {"body": "<html>"}, "Expecting value: line 1 column 1 (char 0)", 1),
        (
            CREDENTIAL,
            {"json": {"token_acesso": f"{ACCESS_TOKEN}\r\nX-Other: 1"}},
            "the Brimo access token cannot be sent in a header: it begins with white space or "
            "holds a line break",
            1,
        ),
        (
            CREDENTIAL,
            {"json": {"token_acesso": f"{ACCESS_TOKEN}€"}},
            "the Brimo access token cannot be sent in a header: it holds a character outside "
            "Latin-1",
            1,
        ),
    ],
    ids=[
        "no-colon",
        "two-colons",
        "beyond-latin-1",
        "line-break",
        "not-text",
        "no-token",
        "not-json",
        "line-break-in-token",
        "beyond-latin-1-in-token",
    ],
)
def test_failed_token_fetch_is_printed_and_leaves_a_usable_client(
    brimo, capsys, leaks, credential, answer, line, requests_sent
):
    brimo.on("GET", TOKEN_PATH, **answer)
    agent = BrimoWebAgent(BASE_URL, credential)
    assert agent.bearer_token == ""
    assert len(brimo.requests) == requests_sent
    assert leaks(*SECRETS, "€") == []
    assert printed(capsys) == [line]


def test_token_answer_with_an_error_status_is_used(brimo):
    brimo.on("GET", TOKEN_PATH, status=500, json={"token_acesso": 42})
    assert BrimoWebAgent(BASE_URL, CREDENTIAL).bearer_token == "Bearer 42"


def test_unreachable_brimo_system_is_printed(capsys):
    # Nothing listens on 127.0.0.2:443.
    agent = BrimoWebAgent("https://127.0.0.2:8443", CREDENTIAL)
    assert agent.bearer_token == ""
    [line] = printed(capsys)
    assert "127.0.0.2" in line


@pytest.mark.parametrize("username", ["123.456.789-09", "12345678909"])
def test_identification_query(client, brimo, partner, username):
    brimo.on("POST", QUERY_PATH, json=answer_with())
    assert client.validate(username, PASSWORD) is True
    [request] = brimo.requests
    assert request.body.decode() == (
        '{"cpf_cnpj": "12345678909", "enviar_contratos": "Todos", '
        f'"enviar_servicos": "Todos", "token_parceiro": "{partner}"}}'
    )
    assert request.query == ""
    assert request.header("Content-Type") == "text/plain"
    assert request.header("Authorization") == f"Bearer {ACCESS_TOKEN}"
    names = request.header_names
    assert names.index("Content-Type") < names.index("Authorization")


def test_query_without_access_token_sends_an_empty_authorization(brimo, partner):
    brimo.on("GET", TOKEN_PATH, status=401, body="denied")
    brimo.on("POST", QUERY_PATH, json=answer_with())
    agent = BrimoWebAgent(BASE_URL, CREDENTIAL)
    assert agent.validate("12345678909", PASSWORD) is True
    assert brimo.requests[-1].header("Authorization") == ""


@pytest.mark.parametrize("value", [None, ""], ids=["unset", "empty"])
@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_no_identification_without_the_partner_token(client, brimo, settings, value, operation):
    if value is not None:
        settings.update(ORVELA_TOKEN=value)
    arguments = ("12345678909", PASSWORD) if operation == "validate" else ("12345678909",)
    with pytest.raises(RuntimeError, match="ORVELA_TOKEN is not set"):
        getattr(client, operation)(*arguments)
    assert brimo.requests == []


@pytest.mark.parametrize(
    "answer, password, result, lines",
    [
        (answer_with(), PASSWORD, True, []),
        (answer_with(), "wrong", None, [""]),
        (answer_with(senha=1234), "1234", None, [""]),
        ({"erro": "cpf_cnpj_nao_localizado"}, PASSWORD, None, ["123.456.789-09"]),
        ({"erro": "cliente_inativo", **answer_with()}, PASSWORD, None, []),
        ({"erro": "", **answer_with()}, PASSWORD, None, []),
        ({"clientes": []}, PASSWORD, None, ["'cliente'"]),
        ({"cliente": {}}, PASSWORD, None, ["'senha_central'"]),
    ],
    ids=[
        "match",
        "wrong-password",
        "number-is-not-text",
        "unknown-cpf",
        "other-error",
        "empty-error",
        "no-customer",
        "no-central-password",
    ],
)
def test_validate(client, brimo, partner, capsys, leaks, answer, password, result, lines):
    brimo.on("POST", QUERY_PATH, status=404 if "erro" in answer else 200, json=answer)
    integration = BrimoCentralIntegration(client=client)
    assert integration.client is client
    assert integration.authenticate("12345678909", password) is result
    assert leaks(*SECRETS, partner) == []
    assert printed(capsys) == lines


def test_failed_query_prints_then_answers_nothing(client, brimo, partner, capsys):
    brimo.on("POST", QUERY_PATH, body="upstream down")
    assert client.validate("12345678909", PASSWORD) is None
    assert printed(capsys) == [
        "Expecting value: line 1 column 1 (char 0)",
        "no answer from the Brimo system",
    ]
    with pytest.raises(ValueError, match="no answer from the Brimo system"):
        client.get_packages("12345678909")


@pytest.mark.parametrize("operation", ["validate", "get_packages"])
def test_user_name_errors_reach_the_caller(client, brimo, partner, operation):
    arguments = (None, PASSWORD) if operation == "validate" else (None,)
    with pytest.raises(AttributeError):
        getattr(client, operation)(*arguments)
    assert brimo.requests == []


def contract(status="Ativo", servicos=()):
    return {"status": status, "servicos": list(servicos)}


def service(situacao="Ativo", *products):
    return {"situacao": situacao, "svas": [{"id_produto": p} for p in products]}


@pytest.mark.parametrize(
    "contratos, products",
    [
        (
            [
                contract(servicos=[service("Ativo", 11, "12"), service("Suspenso", 13)]),
                contract("Cancelado", [service("Ativo", 14)]),
                contract(servicos=[service("Ativo", 11), service("Ativo")]),
            ],
            [11, "12", 11],
        ),
        ([contract("ativo", [service("Ativo", 1)])], []),
        ([contract(servicos=[service("Inativo", 1)])], []),
        ([], []),
        # What an inactive contract or service holds is not read.
        ([{"status": "Cancelado"}, contract(servicos=[{"situacao": "Off"}])], []),
    ],
    ids=[
        "active-only-with-duplicates",
        "status-case-counts",
        "inactive-services",
        "none",
        "unread",
    ],
)
def test_get_packages(client, brimo, partner, capsys, contratos, products):
    brimo.on("POST", QUERY_PATH, json=answer_with(contratos=contratos))
    assert BrimoCentralIntegration(client).authorizate("123.456.789-09") == products
    assert printed(capsys) == []


@pytest.mark.parametrize(
    "answer, error",
    [
        ({"erro": "cpf_cnpj_nao_localizado"}, KeyError),
        ({"cliente": {"contratos": [{"status": "Ativo"}]}}, KeyError),
        ({"cliente": {"contratos": [contract(servicos=[{"svas": []}])]}}, KeyError),
        ({"cliente": {"contratos": [contract(servicos=[{"situacao": "Ativo"}])]}}, KeyError),
        (
            {"cliente": {"contratos": [contract(servicos=[service("Ativo") | {"svas": [{}]}])]}},
            KeyError,
        ),
        ({"cliente": {"contratos": None}}, TypeError),
        # An empty text or object is no list either: no empty package list from it.
        ({"cliente": {"contratos": ""}}, TypeError),
        ({"cliente": {"contratos": {}}}, TypeError),
        ({"cliente": {"contratos": [{"status": "Ativo", "servicos": ""}]}}, TypeError),
        ({"cliente": {"contratos": [{"status": "Ativo", "servicos": {}}]}}, TypeError),
        (
            {"cliente": {"contratos": [contract(servicos=[{"situacao": "Ativo", "svas": ""}])]}},
            TypeError,
        ),
        (
            {"cliente": {"contratos": [contract(servicos=[{"situacao": "Ativo", "svas": {}}])]}},
            TypeError,
        ),
    ],
    ids=[
        "error-answer",
        "no-services",
        "no-situation",
        "no-svas",
        "no-product",
        "not-a-list",
        "empty-text-contracts",
        "empty-object-contracts",
        "empty-text-services",
        "empty-object-services",
        "empty-text-svas",
        "empty-object-svas",
    ],
)
def test_get_packages_failures_reach_the_caller(client, brimo, partner, capsys, answer, error):
    brimo.on("POST", QUERY_PATH, json=answer)
    with pytest.raises(error):
        client.get_packages("12345678909")
    assert printed(capsys) == []
