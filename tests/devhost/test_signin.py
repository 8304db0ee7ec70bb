"""POST /signin end to end: the host loads the organisation's provider, signs the subscriber in
against the adapter's local peer (or the session's FreeRADIUS server) and lists his packages;
what each failure of the ISP becomes; and that nothing secret reaches an answer or a log."""

import base64
from collections.abc import Callable
from dataclasses import dataclass
from typing import NamedTuple

import pytest

from devhost.app import create_app
from support.peer import Answer, Peer, Recorded, closed_port
from support.tarvo import Tarvo, contract, described, user

DOMAIN = "isp.example.net"
# The address the subscriber signs in from, as the host sees it.
REMOTE = "203.0.113.7"
PARTNER_TOKEN = "5b0c7d1e-2f3a-4b5c-9d8e-7f6a5b4c3d2e"
PASSWORD = "s3nha-Do-Assinante"
WRONG = "s3nha-Errada"
# Sits in the records the ISPs answer: the host must hand none of it on.
RECORD = "isp-record-4d7e"
CPF = "123.456.789-09"


def host(organisations: dict):
    """A test client of the host with these organisations; DOMAIN is the default one."""
    app = create_app(
        {
            "DEFAULT_DOMAIN": DOMAIN,
            "ORGANISATIONS": organisations,
            "ORVELA_TOKEN": PARTNER_TOKEN,
        }
    )
    return app.test_client()


def post(client, fields=None, form=False, domain=None):
    return client.post(
        "/signin",
        data=fields if form else None,
        json=None if form else fields,
        headers={"Domain": domain} if domain else {},
        environ_base={"REMOTE_ADDR": REMOTE},
    )


@pytest.fixture
def sign_in(settings):
    """sign_in(provider, username, password) through a host whose default organisation
    has `provider`."""

    def sign_in(provider, username, password):
        client = host({DOMAIN: {"provider": provider}})
        return post(client, {"username": username, "password": password})

    return sign_in


class Refused(NamedTuple):
    """The host refuses the sign-in."""

    status: int
    message: str

    def answer(self, username: str) -> tuple[int, dict]:
        return self.status, {"status": str(self.status), "message": self.message}


class Listed(NamedTuple):
    """The subscriber signs in with these packages."""

    packages: tuple

    def answer(self, username: str) -> tuple[int, dict]:
        return 200, {"username": username, "packages": list(self.packages)}


WRONG_PASSWORD = Refused(401, "Wrong password")
SIGN_IN_REFUSED = Refused(401, "Sign-in refused")
BLOCKED = Refused(403, "User blocked")
UNREACHABLE = Refused(502, "ISP unreachable")


# Each script puts one subscriber on the peer, with PASSWORD, active or blocked. Where the ISP
# itself checks the credentials, the script answers as the ISP does for any others.


def tarvo(peer: Peer, active: bool) -> None:
    fake = Tarvo(peer)
    status = "A" if active else "B"
    alice = user(1, contract=70) | {"senha": PASSWORD, "nome": RECORD}
    fake.on("radusuarios.login", "alice", [alice])
    fake.on("cliente_contrato.id", 70, [contract(70, status, plan=700)])
    fake.on("cliente_contrato.id_cliente", 5, [contract(70, status, plan=700)])
    fake.on("vd_contratos_produtos.id_vd_contrato", 700, described("TV", "Filmes"))
    fake.on("vd_contratos_produtos.id_contrato", 70, described("Filmes", "Infantil"))


def halvex(peer: Peer, active: bool) -> None:
    plan = {
        "id_cliente_plano": 10,
        "login": "alice",
        "senha": PASSWORD,
        "status_plano": "Ativo",
        "plano": "TV, Filmes",
    }
    customer = {
        "id_cliente": 1,
        "cpf_cnpj": "12345678909",
        "status_cliente": "Ativo" if active else "Bloqueado",
        "planos": [plan],
        "nome": RECORD,
    }
    peer.on("GET", "/cpl/alice", json={"rows": [customer]})
    peer.on("GET", "/cp/12345678909", json={"rows": [customer]})


BRIMO_ACCESS = "brimo-access-9d8c"


def brimo(peer: Peer, active: bool) -> None:
    service = {"situacao": "Ativo", "svas": [{"id_produto": 11}, {"id_produto": "12"}]}
    contracts = [{"status": "Ativo" if active else "Cancelado", "servicos": [service]}]
    peer.on("GET", "/brm-api/v1/token", json={"token_acesso": BRIMO_ACCESS})
    peer.on(
        "POST",
        "/brm-api/v1/identificacao-cliente",
        json={"cliente": {"senha_central": PASSWORD, "nome": RECORD, "contratos": contracts}},
    )


def integrator(peer: Peer, active: bool) -> None:
    code = "020IF0JLW9" if active else "0BLOQUEADO"

    def answer(request: Recorded) -> Answer:
        params = request.json()["request"]["params"]
        if (params.get("login"), params.get("senha")) != ("alice", PASSWORD):
            return Answer(json={"error": False, "data": {"results": []}})
        rows = [{"codest": code, "id_produto": product, "nome": RECORD} for product in (7, 8)]
        return Answer(json={"error": False, "data": {"results": rows}})

    peer.on("POST", "/integrator/query", answer)


def fosk(peer: Peer, active: bool) -> None:
    customer = {"is_ativo": active, "senha": PASSWORD, "planos": ["basic", "sports"]}
    peer.on("GET", "/alice", json={"clientes": [customer | {"nome": RECORD}]})


def drevo(peer: Peer, active: bool, identifier=42) -> None:
    record = {"status": "Ativo" if active else "Inativo", "id": identifier, "nome": RECORD}
    peer.on("POST", "/GetList", json={"data": [record]})

    def plans(request: Recorded) -> Answer:
        if request.json()["id"] != identifier:
            return Answer(json={"data": None})
        return Answer(json={"data": {"planos": [{"status": 2, "descricao": "Fibra TV"}]}})

    peer.on("POST", "/FindById", plans)


def plexa(peer: Peer, active: bool, identifier=4711) -> None:
    def authentication(request: Recorded) -> Answer:
        if request.query_pairs != [("username", "alice"), ("password", PASSWORD)]:
            return Answer(json={"access": False})
        return Answer(json={"access": True, "subscriberId": identifier, "nome": RECORD})

    def contracts(request: Recorded) -> Answer:
        if request.query_pairs != [("subscriber_id", str(identifier))]:
            return Answer(json={"access": False})
        services = [{"integrationCode": "PX1"}, {"integrationCode": "PX2"}]
        return Answer(
            json={"access": True, "contracts": [{"authorized": active, "services": services}]}
        )

    peer.on("GET", "/authentication", authentication)
    peer.on("GET", "/infocontracts", contracts)


MURN_BEARER = "murn-bearer-5e6f"


def murn(peer: Peer, active: bool) -> None:
    def webhook(request: Recorded) -> Answer:
        if request.header("Authorization") != f"Bearer {MURN_BEARER}":
            return Answer(status=403)
        if request.json() != {"login": "alice", "senha": PASSWORD}:
            return Answer(status=401, json={"erro": True})
        items = [{"ativo": active, "descricao": "Canais"}, {"ativo": False, "descricao": "Old"}]
        return Answer(json={"erro": False, "itens": items, "nome": RECORD})

    peer.on("POST", "/api/integradores/auth", json={"token": MURN_BEARER})
    peer.on("POST", "/api/integradores/webhook", webhook)


def vok(peer: Peer, active: bool) -> None:
    parameters = {"Item": [{"Valor": "VK1"}, {"Valor": "VK2"}]}
    peer.on(
        "GET",
        "/main.php/api/vok-manager/CDA/fetch",
        json={"result": [{"SenhaCDA": PASSWORD, "Nome": RECORD}]},
    )
    peer.on(
        "GET",
        "/main.php/api/vok-manager/Contrato/fetch",
        json={"result": [{"IdStatus": 200 if active else 100, "Parametro": parameters}]},
    )


def basic(username: str, password: str) -> str:
    return "Basic " + base64.b64encode(f"{username}:{password}".encode()).decode()


def salvi(peer: Peer, active: bool) -> None:
    def plans(request: Recorded) -> Answer:
        if request.header("Authorization") != basic("alice", PASSWORD):
            return Answer(status=401, body="acesso negado")
        return Answer(body="TV1,TV2")

    peer.on("POST", "/app/aplicativo/api.php", plans)


def webagent(peer: Peer, active: bool) -> None:
    def login(request: Recorded) -> Answer:
        fields = dict(request.form)
        good = (fields.get("username"), fields.get("password")) == ("alice", PASSWORD)
        return Answer(status=200 if good else 401)

    peer.on("POST", "/aaa/login", login)
    peer.on("GET", "/aaa/login", body="TV1, TV Kids" if active else "")


@dataclass(frozen=True)
class Isp:
    """One integration type against its adapter's peer, and what the host answers."""

    type: str
    script: Callable[[Peer, bool], None]
    packages: list
    # The provider's secret, and anything derived from it that the adapter sends.
    secret: str | None = None
    derived: tuple[str, ...] = ()
    # Appended to the peer's URL to give the provider's host.
    path: str = ""
    username: str = "alice"
    password: str = PASSWORD
    wrong: Refused = WRONG_PASSWORD
    blocked: Refused | Listed | None = BLOCKED
    unreachable: Refused = UNREACHABLE
    # The Brimo client calls port 443 of the host name, whatever the configured URL says.
    peer: str = "isp_peer"

    def provider(self, base: str) -> dict:
        record = {"type": self.type, "host": base + self.path}
        if self.secret is not None:
            record["secret"] = self.secret
        return record

    @property
    def secrets(self) -> tuple[str, ...]:
        parts = self.secret.split(":") if self.secret else []
        return (self.password, PASSWORD, RECORD, *parts, *self.derived)


TARVO_TOKEN = "tarvo-api-token-1a2b"
ISPS = {
    "tarvo": Isp(
        "tarvo.standard.vd_contrato_produto",
        tarvo,
        ["TV", "Filmes", "Infantil"],
        secret=TARVO_TOKEN,
        derived=(base64.b64encode(TARVO_TOKEN.encode()).decode(),),
    ),
    "halvex": Isp("halvex", halvex, ["TV", "Filmes"], secret="halvex-rtoken-7f3a"),
    "brimo": Isp(
        "brimo",
        brimo,
        [11, "12"],
        secret="brimo-user:brimo-p4ss",
        derived=(BRIMO_ACCESS, base64.b64encode(b"brimo-user:brimo-p4ss").decode()),
        username=CPF,
        wrong=SIGN_IN_REFUSED,
        # Inactive contracts list nothing; the client still signs in.
        blocked=Listed(()),
        unreachable=SIGN_IN_REFUSED,
        peer="brimo",
    ),
    # The ISP's query finds no row for a wrong password: the adapter calls that blocked.
    "integrator": Isp(
        "integrator",
        integrator,
        [7, 8],
        secret="vw_assinantes:api-user:api-p4ss",
        path="/integrator/query",
        wrong=BLOCKED,
    ),
    "fosk": Isp("fosk", fosk, ["basic", "sports"], secret="f0sk-api-t0ken"),
    "drevolink": Isp(
        "drevo",
        drevo,
        ["Fibra TV"],
        secret="orvela-api:dr3vo-pass:dr3vo-t0ken",
        # The subscriber types his CPF twice.
        username=CPF,
        password=CPF,
        blocked=SIGN_IN_REFUSED,
    ),
    "plexa": Isp("plexa", plexa, ["PX1", "PX2"], secret="plexa-api-token", wrong=SIGN_IN_REFUSED),
    "murn": Isp(
        "murn",
        murn,
        ["Canais"],
        secret="murn-integration-token",
        derived=(MURN_BEARER,),
        wrong=SIGN_IN_REFUSED,
        blocked=Listed(()),
    ),
    "vok": Isp(
        "vok.central",
        vok,
        ["VK1", "VK2"],
        secret="vok-api-token",
        derived=(base64.b64encode(b"api:vok-api-token").decode(),),
        username=CPF,
    ),
    # Salvi and the generic login print what went wrong and answer nothing.
    "salvi": Isp(
        "salvi",
        salvi,
        ["TV1", "TV2"],
        derived=(basic("alice", PASSWORD).split()[1],),
        wrong=SIGN_IN_REFUSED,
        blocked=None,
        unreachable=SIGN_IN_REFUSED,
    ),
    "webagent": Isp(
        "aaa.api.v1",
        webagent,
        ["TV1", "TV Kids"],
        path="/aaa/login",
        wrong=SIGN_IN_REFUSED,
        unreachable=SIGN_IN_REFUSED,
    ),
}
BLOCKABLE = {name: isp for name, isp in ISPS.items() if isp.blocked is not None}


# The Brimo client takes the host name of this URL and calls its port 443.
BRIMO_URL = "https://127.0.0.1:8443/ignored"


@pytest.fixture
def sign_in_to(request, sign_in):
    """sign_in_to(isp, active=True, password=None): puts the ISP's subscriber, active or
    blocked, on its peer and signs him in, with his password unless another is given."""

    def run(isp: Isp, active: bool = True, password: str | None = None):
        peer = request.getfixturevalue(isp.peer)
        isp.script(peer, active)
        base = BRIMO_URL if isp.peer == "brimo" else peer.url
        return sign_in(isp.provider(base), isp.username, password or isp.password)

    return run


def unordered(packages: list) -> list:
    return sorted(packages, key=repr)


def assert_nothing_secret(answer, leaks, secrets, named: str = "") -> None:
    """Neither the answer nor anything printed or logged holds one of `secrets`. The answer
    may name the subscriber (`named`): a Drevo subscriber's password is his user name."""
    text = answer.get_data(as_text=True)
    assert [secret for secret in secrets if secret in text and secret != named] == []
    assert leaks(*secrets) == []


@pytest.mark.parametrize("isp", ISPS.values(), ids=ISPS.keys())
def test_good_sign_in_lists_the_packages(sign_in_to, leaks, isp):
    answer = sign_in_to(isp)
    assert answer.status_code == 200, answer.get_json()
    body = answer.get_json()
    assert set(body) == {"username", "packages"}
    assert body["username"] == isp.username
    assert unordered(body["packages"]) == unordered(isp.packages)
    assert_nothing_secret(answer, leaks, isp.secrets, named=isp.username)


@pytest.mark.parametrize("isp", ISPS.values(), ids=ISPS.keys())
def test_wrong_password(sign_in_to, leaks, isp):
    answer = sign_in_to(isp, password=WRONG)
    assert (answer.status_code, answer.get_json()) == isp.wrong.answer(isp.username)
    assert_nothing_secret(answer, leaks, (WRONG, *isp.secrets))


@pytest.mark.parametrize("isp", BLOCKABLE.values(), ids=BLOCKABLE.keys())
def test_blocked_subscriber(sign_in_to, leaks, isp):
    answer = sign_in_to(isp, active=False)
    assert (answer.status_code, answer.get_json()) == isp.blocked.answer(isp.username)
    assert_nothing_secret(answer, leaks, isp.secrets, named=isp.username)


@pytest.mark.parametrize("isp", ISPS.values(), ids=ISPS.keys())
def test_unreachable_isp(sign_in, leaks, isp):
    # Nothing listens on 127.0.0.2:443 for Brimo, nor on the closed port for the others.
    base = "https://127.0.0.2:8443" if isp.peer == "brimo" else f"https://127.0.0.1:{closed_port()}"
    answer = sign_in(isp.provider(base), isp.username, isp.password)
    assert (answer.status_code, answer.get_json()) == isp.unreachable.answer(isp.username)
    assert_nothing_secret(answer, leaks, isp.secrets)


# RADIUS lists no packages. A silent or closed RADIUS port is only given up after 6 s: the
# adapter's own tests cover it.
@pytest.mark.parametrize(
    "username, password, outcome",
    [
        ("alice", "wonder", Listed(())),
        ("carla", "-n $HOME 'q' `id`", Listed(())),
        ("alice", "wonderland", SIGN_IN_REFUSED),
        ("dave", "wonder", SIGN_IN_REFUSED),
    ],
)
def test_radius_sign_in(sign_in, radius_server, leaks, username, password, outcome):
    provider = {
        "type": "radius",
        "host": radius_server.host,
        "secret": radius_server.secret,
        "port": radius_server.port,
    }
    answer = sign_in(provider, username, password)
    assert (answer.status_code, answer.get_json()) == outcome.answer(username)
    assert_nothing_secret(answer, leaks, (radius_server.secret, password))


def api(path: str, base: str) -> dict:
    return {"type": "aaa.api.v1", "host": base + path}


@pytest.mark.parametrize(
    "domain, form, outcome",
    [
        (None, False, Listed(("A1",))),
        (DOMAIN, True, Listed(("A1",))),
        ("other.example.org", False, Listed(("B1",))),
        ("other.example.org", True, Listed(("B1",))),
        ("unknown.example.org", False, Refused(404, "Unknown organisation")),
        ("no-provider.example.org", False, Refused(404, "Unknown organisation")),
    ],
)
def test_the_domain_header_chooses_the_organisation(settings, isp_peer, domain, form, outcome):
    for path, plans in (("/a/login", "A1"), ("/b/login", "B1")):
        isp_peer.on("POST", path, status=200)
        isp_peer.on("GET", path, body=plans)
    client = host(
        {
            DOMAIN: {"provider": api("/a/login", isp_peer.url)},
            "other.example.org": {"provider": api("/b/login", isp_peer.url)},
            "no-provider.example.org": {},
        }
    )
    answer = post(client, {"username": "alice", "password": PASSWORD}, form=form, domain=domain)
    assert (answer.status_code, answer.get_json()) == outcome.answer("alice")
    if isinstance(outcome, Refused):
        assert isp_peer.requests == []


def test_the_subscribers_address_reaches_the_isp(sign_in, isp_peer):
    webagent(isp_peer, True)
    assert sign_in(api("/aaa/login", isp_peer.url), "alice", PASSWORD).status_code == 200
    login, plans = isp_peer.requests
    assert dict(login.form)["ip"] == dict(plans.query_pairs)["ip"] == REMOTE


@pytest.mark.parametrize(
    "fields, form",
    [
        ({}, False),
        ({"username": "alice"}, False),
        ({"password": PASSWORD}, True),
        ({"username": "", "password": PASSWORD}, False),
        ({"username": ["alice"], "password": PASSWORD}, False),
        ({"username": "alice", "password": None}, False),
        (None, False),
    ],
)
def test_user_name_and_password_are_required(settings, isp_peer, fields, form):
    webagent(isp_peer, True)
    client = host({DOMAIN: {"provider": api("/aaa/login", isp_peer.url)}})
    answer = post(client, fields, form=form)
    assert answer.status_code == 400
    assert answer.get_json() == {"status": "400", "message": "username and password are required"}
    assert isp_peer.requests == []


PROVIDER_SECRET = "pr0vider-s3cret"


@pytest.mark.parametrize(
    "provider",
    [
        {"type": "tarvo", "host": "https://127.0.0.1:9/", "secret": PROVIDER_SECRET},
        {"type": "Halvex", "host": "https://127.0.0.1:9/", "secret": PROVIDER_SECRET},
        {"type": "halvex", "host": "https://127.0.0.1:9/"},
        {"type": "integrator", "host": "https://127.0.0.1:9/q", "secret": f"u:{PROVIDER_SECRET}"},
        {"type": "fosk", "host": PROVIDER_SECRET, "secret": PROVIDER_SECRET},
        {"type": "radius", "host": "127.0.0.1", "secret": PROVIDER_SECRET},
        {"host": "https://127.0.0.1:9/", "secret": PROVIDER_SECRET},
    ],
    ids=["legacy-type", "type-case", "no-secret", "secret-parts", "bad-url", "no-port", "no-type"],
)
def test_a_provider_that_cannot_be_loaded(sign_in, leaks, provider):
    answer = sign_in(provider, "alice", PASSWORD)
    assert answer.status_code == 500
    assert answer.get_json() == {"status": "500", "message": "Provider not configured"}
    assert_nothing_secret(answer, leaks, (PROVIDER_SECRET, PASSWORD))


def tarvo_answers(**answer):
    def script(peer):
        tarvo(peer, True)
        peer.on("POST", "/webservice/v1/radusuarios/", **answer)

    return script


def halvex_answers(**answer):
    def script(peer):
        peer.on("GET", "/cpl/alice", **answer)

    return script


def integrator_reports_an_error(peer):
    peer.on("POST", "/integrator/query", json={"error": f"login {RECORD} inválido", "data": None})


@pytest.mark.parametrize(
    "name, script, outcome",
    [
        (
            "tarvo",
            tarvo_answers(status=401, json={"registros": [{"nome": RECORD}]}),
            Refused(502, "ISP refused the platform's credentials"),
        ),
        (
            "tarvo",
            tarvo_answers(json={"type": "error", "message": RECORD}),
            Refused(502, "ISP refused the platform's credentials"),
        ),
        ("tarvo", tarvo_answers(json={"total": 0}), Refused(404, "Subscriber not found")),
        (
            "halvex",
            halvex_answers(status=500, body=f"<html>{RECORD}</html>"),
            Refused(502, "ISP answered with an error"),
        ),
        (
            "halvex",
            halvex_answers(body=f"<html>{RECORD}</html>"),
            Refused(502, "ISP answer could not be read"),
        ),
        # The error report is a plain error carrying the ISP's answer.
        ("integrator", integrator_reports_an_error, Refused(500, "Sign-in failed")),
    ],
    ids=[
        "credentials-refused",
        "error-answer",
        "unknown-login",
        "error-status",
        "not-json",
        "report",
    ],
)
def test_what_isp_failures_become(sign_in, isp_peer, leaks, name, script, outcome):
    isp = ISPS[name]
    script(isp_peer)
    answer = sign_in(isp.provider(isp_peer.url), isp.username, isp.password)
    assert (answer.status_code, answer.get_json()) == outcome.answer(isp.username)
    assert_nothing_secret(answer, leaks, isp.secrets)


@pytest.mark.parametrize(
    "name, script",
    [
        ("drevolink", lambda peer: drevo(peer, True, identifier=0)),
        ("plexa", lambda peer: plexa(peer, True, identifier=0)),
        ("plexa", lambda peer: plexa(peer, True, identifier="")),
    ],
    ids=["drevo-0", "plexa-0", "plexa-empty"],
)
def test_any_subscriber_identifier_signs_in(sign_in, isp_peer, name, script):
    # Only false or nothing refuses; the identifier goes on to the package query.
    isp = ISPS[name]
    script(isp_peer)
    answer = sign_in(isp.provider(isp_peer.url), isp.username, isp.password)
    listed = Listed(tuple(isp.packages))
    assert (answer.status_code, answer.get_json()) == listed.answer(isp.username)


def in_turn(peer: Peer, method: str, path: str, *answers: Answer) -> None:
    """Answers `method` on `path` with each of `answers` in turn, then always with the last."""
    queue = list(answers)
    peer.on(method, path, lambda request: queue.pop(0) if len(queue) > 1 else queue[0])


def murn_fails_the_listing(peer):
    murn(peer, True)
    signed_in = Answer(json={"erro": False, "itens": []})
    in_turn(peer, "POST", "/api/integradores/webhook", signed_in, Answer(status=500))


def salvi_fails_the_listing(peer):
    in_turn(peer, "POST", "/app/aplicativo/api.php", Answer(body="TV1"), Answer(status=500))


def fosk_plans_are_a_mapping(peer):
    customer = {"is_ativo": True, "senha": PASSWORD, "planos": {"id": 7}}
    peer.on("GET", "/alice", json={"clientes": [customer]})


@pytest.mark.parametrize(
    "name, script",
    [
        # The sign-in passes, then the package query answers an error status.
        ("murn", murn_fails_the_listing),
        ("salvi", salvi_fails_the_listing),
        ("fosk", fosk_plans_are_a_mapping),
    ],
)
def test_an_answer_that_is_no_package_list(sign_in, isp_peer, leaks, name, script):
    isp = ISPS[name]
    script(isp_peer)
    answer = sign_in(isp.provider(isp_peer.url), isp.username, isp.password)
    not_listed = Refused(502, "ISP did not list the packages")
    assert (answer.status_code, answer.get_json()) == not_listed.answer(isp.username)
    assert_nothing_secret(answer, leaks, isp.secrets)


# A fresh interpreter that imports only the registry, then signs in through every HTTP adapter
# at once, three sign-ins each: the modules bound their imports when they loaded, so no first
# call imports anything.
FIRST_SIGN_INS = r"""
import json, sys, threading
from vantix.qel.aaa.config import Config
from vantix.qel.aaa.integration import Integration

attempts, settings = json.load(sys.stdin)
Config.update(**settings)
start = threading.Barrier(len(attempts))
outcomes = [None] * len(attempts)

def sign_in(at, provider, username, password):
    start.wait()
    try:
        integration = Integration.load(provider, "203.0.113.7")
        outcomes[at] = ["ok", bool(integration.authenticate(username, password))]
    except BaseException as error:
        outcomes[at] = ["error", f"{type(error).__name__}: {error}"]

threads = [threading.Thread(target=sign_in, args=(at, *attempt))
           for at, attempt in enumerate(attempts)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
# After whatever the adapters printed.
print()
print(json.dumps(outcomes))
"""


@pytest.mark.parametrize("run", range(2))
def test_concurrent_first_sign_ins_in_a_fresh_process(request, make_peer, run):
    import json
    import subprocess
    import sys

    attempts, names = [], []
    for name, isp in ISPS.items():
        if isp.peer == "brimo":
            try:  # port 443, when no other test run holds it
                peer, base = request.getfixturevalue("brimo"), BRIMO_URL
            except pytest.skip.Exception:
                continue
        else:
            peer = make_peer()
            base = peer.url
        isp.script(peer, True)
        for _ in range(3):
            attempts.append([isp.provider(base), isp.username, isp.password])
            names.append(name)
    child = subprocess.run(
        [sys.executable, "-c", FIRST_SIGN_INS],
        input=json.dumps([attempts, {"ORVELA_TOKEN": PARTNER_TOKEN}]),
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr
    outcomes = json.loads(child.stdout.splitlines()[-1])
    failed = [(name, outcome) for name, outcome in zip(names, outcomes, strict=True)]
    assert [(name, outcome) for name, outcome in failed if outcome != ["ok", True]] == []
