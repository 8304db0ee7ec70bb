"""Integration.load: one row per integration type, record keys read in order, every client
argument passed by keyword, nothing kept between calls."""

import pytest

from vantix.qel.aaa import integration
from vantix.qel.aaa.integration import Integration
from vantix.qel.aaa.interfaces import IntegrationInterface


class Record(dict):
    """A provider record that remembers which keys were read and tested, in order."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.reads = []

    def __getitem__(self, key):
        self.reads.append(key)
        return super().__getitem__(key)

    def __contains__(self, key):
        self.reads.append(("in", key))
        return super().__contains__(key)


TARVO = {"token": "S", "url_base": "H"}
HOST_TOKEN = {"host": "H", "token": "S"}

# (type string, row number, client, integration class, keyword arguments, keys read after type)
ROWS = [
    ("tarvo.standard.vd_contrato_produto", 1, "TarvoWebAgent", "TarvoPPOEPlanoVenda", TARVO),
    (
        "tarvo.standard.central.vd_contrato_produto",
        2,
        "TarvoWebAgent",
        "TarvoCentralPlanoVenda",
        TARVO,
    ),
    (
        "tarvo.standard.vd_contrato_produto.standalone",
        3,
        "TarvoWebAgent",
        "TarvoCentralPlanoAvulsoStandalone",
        TARVO,
    ),
    (
        "tarvo.standard.vd_contrato_produto.restrict",
        4,
        "TarvoWebAgent",
        "TarvoPPOEPlanoVendaRestrict",
        TARVO,
    ),
    ("tarvo.standard", 5, "TarvoWebAgent", "TarvoPPOEServicosAdicionais", TARVO),
    ("tarvo.standard.central", 6, "TarvoWebAgent", "TarvoCentralServicosAdicionais", TARVO),
    ("halvex", 7, "HalvexWebAgent", "Halvex", HOST_TOKEN),
    ("aaa.api.v1", 8, "WebAgent", "APIIntegration", {"host": "H", "ip": "10.1.2.3"}),
    ("vok.central", 9, "VokWebAgent", "VokCentralIntegration", HOST_TOKEN),
    ("integrator", 10, "IntegratorWebAgent", "Integrator", HOST_TOKEN),
    ("integrator.central", 11, "IntegratorWebAgent", "IntegratorCentral", HOST_TOKEN),
    ("plexa", 12, "PlexaWebAgent", "PlexaIntegration", HOST_TOKEN),
    ("brimo", 13, "BrimoWebAgent", "BrimoCentralIntegration", HOST_TOKEN),
    ("salvi", 14, "SalviWebAgent", "SalviIntegration", {"host": "H"}),
    ("fosk", 15, "FoskClient", "FoskIntegration", HOST_TOKEN),
    ("murn", 16, "MurnWebAgent", "MurnIntegration", HOST_TOKEN),
    ("drevo", 17, "DrevoLink", "DrevoIntegration", {"host": "H", "secret": "S"}),
    (
        "radius",
        18,
        "RadiusClient",
        "Radius",
        {"host": "H", "secret": "S", "port": 1812, "nasip": "127.0.0.1"},
    ),
]
KEY_OF = {"token": "secret", "url_base": "host", "ip": None}


@pytest.fixture
def recorded_clients(monkeypatch):
    """Replaces every client class by a stand-in that records how it was called."""
    calls = []

    class StandIn:
        def __init__(self, *args, **kwargs):
            calls.append((args, kwargs))

    for name in {row[2] for row in ROWS}:
        monkeypatch.setattr(integration, name, StandIn)
    return calls


@pytest.mark.parametrize("type_string, row, client, integration_class, keywords", ROWS)
def test_each_type_builds_its_client_by_keyword(
    recorded_clients, type_string, row, client, integration_class, keywords
):
    record = Record(type=type_string, host="H", secret="S", port=1812, other="x")
    built = Integration.load(record, "10.1.2.3")

    assert recorded_clients == [((), keywords)]
    assert type(built).__name__ == integration_class
    assert isinstance(built, IntegrationInterface)
    assert type(built.client).__name__ == "StandIn"
    keys_read = [KEY_OF.get(k, k) for k in keywords if KEY_OF.get(k, k)]
    if type_string == "radius":
        keys_read = ["host", "secret", "port", ("in", "nasip")]
    assert record.reads == ["type"] * row + keys_read


@pytest.mark.parametrize(
    "record, nasip",
    [
        ({}, "127.0.0.1"),
        ({"nasip": "10.0.0.1"}, "10.0.0.1"),
        ({"nasip": ""}, ""),
        ({"nasip": None}, None),
    ],
)
def test_radius_nasip_by_presence_of_the_key(recorded_clients, record, nasip):
    Integration.load({"type": "radius", "host": "H", "secret": "S", "port": "1813", **record}, "")
    assert recorded_clients[0][1]["nasip"] == nasip
    assert recorded_clients[0][1]["port"] == "1813"


@pytest.mark.parametrize(
    "record",
    [
        {"type": "tarvo", "host": "H", "secret": "S"},
        {"type": "HALVEX", "host": "H", "secret": "S"},
        {"type": " halvex", "host": "H", "secret": "S"},
        {"type": "halvex ", "host": "H", "secret": "S"},
        {"type": None, "host": "H", "secret": "S"},
        {"type": 7, "host": "H", "secret": "S"},
    ],
)
def test_types_without_a_row_are_refused(recorded_clients, record):
    with pytest.raises(ValueError):
        Integration.load(record, "")
    assert recorded_clients == []


@pytest.mark.parametrize(
    "record",
    [
        {"host": "H", "secret": "S"},
        {"type": "halvex", "secret": "S"},
        {"type": "halvex", "host": "H"},
        {"type": "tarvo.standard", "host": "H"},
        {"type": "radius", "host": "H", "secret": "S"},
    ],
)
def test_missing_keys_are_refused(recorded_clients, record):
    with pytest.raises(KeyError):
        Integration.load(record, "")
    assert recorded_clients == []


@pytest.mark.parametrize("type_string", ["aaa.api.v1", "salvi"])
def test_types_that_need_no_secret(recorded_clients, type_string):
    Integration.load({"type": type_string, "host": "H"}, "")
    assert "secret" not in str(recorded_clients)


def test_nothing_is_kept_between_calls():
    record = {"type": "halvex", "host": "https://isp.invalid", "secret": "S"}
    first, second = Integration.load(record, ""), Integration.load(record, "")
    assert first is not second and first.client is not second.client


def test_constructor_errors_reach_the_caller_unchanged():
    with pytest.raises(Exception, match="Invalid URL"):
        Integration.load({"type": "fosk", "host": "not a url", "secret": "S"}, "")
    with pytest.raises(Exception, match="Invalid token"):
        Integration.load({"type": "fosk", "host": "https://isp.invalid", "secret": ""}, "")
    with pytest.raises(ValueError, match="unpack"):
        Integration.load({"type": "integrator", "host": "https://isp.invalid", "secret": "a:b"}, "")


def test_every_type_with_an_adapter_builds_a_real_integration(capsys):
    # Brimo asks for its access token while it is built; nothing listens there, the
    # failure is printed and the object is still returned.
    records = {
        "fosk": {"host": "https://isp.invalid", "secret": "token"},
        "integrator": {"host": "https://isp.invalid/q", "secret": "r:u:p"},
        "integrator.central": {"host": "https://isp.invalid/q", "secret": "r:u:p"},
        "brimo": {"host": "https://127.0.0.1:9/", "secret": "user:password"},
        "radius": {"host": "127.0.0.1", "secret": "s", "port": 1812},
    }
    for type_string, _, _, integration_class, _ in ROWS:
        fields = records.get(type_string, {"host": "https://isp.invalid/", "secret": "s"})
        built = Integration.load({"type": type_string, **fields}, "10.0.0.1")
        assert type(built).__name__ == integration_class
        assert built.client is not None


class Folded(str):
    """A type string that equals any spelling of itself."""

    def __eq__(self, other):
        return isinstance(other, str) and self.casefold() == other.casefold()

    __hash__ = str.__hash__


@pytest.mark.parametrize(
    "record, integration_class",
    [
        # A plain dict and a plain text take the quick comparison; the others compare as ==.
        ({"type": "halvex"}, "Halvex"),
        ({"type": Folded("HALVEX")}, "Halvex"),
        (Record(type=Folded("Salvi")), "SalviIntegration"),
    ],
)
def test_the_type_compares_with_equality(recorded_clients, record, integration_class):
    record.update(host="H", secret="S")
    assert type(Integration.load(record, "")).__name__ == integration_class


def test_the_type_table_is_read_at_each_call(recorded_clients, monkeypatch):
    monkeypatch.setattr(integration.IntegrationTypes, "HALVEX", "halvex.v2")
    record = {"type": "halvex.v2", "host": "H", "secret": "S"}
    assert type(Integration.load(record, "")).__name__ == "Halvex"
    with pytest.raises(ValueError):
        Integration.load(dict(record, type="halvex"), "")
