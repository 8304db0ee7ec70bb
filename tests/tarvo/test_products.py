"""Descriptions of the sales-plan products and the contract products of a subscriber."""

import logging

import pytest

from support.peer import Answer
from support.tarvo import contract, described, expect, form
from vantix.qel.aaa.exceptions import UnhauthorizedResourceAPIError, UserIsBlockException

NO_CONTRACT = "Não foi possível encontrar nenhum contrato na tabela cliente_contrato para o id: %s"
NOT_ACTIVE = "Esse cliente não possui nenhum contrato ativo (A, FA)"
NO_PRODUCT = "Não foi possível encontrar nenhum produto"


def warnings(caplog) -> list[str]:
    assert all(record.name == "root" for record in caplog.records)
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


def plan(tarvo, id_vd_contrato, answer):
    tarvo.on("vd_contratos_produtos.id_vd_contrato", id_vd_contrato, answer)


def own(tarvo, id_contrato, answer):
    tarvo.on("vd_contratos_produtos.id_contrato", id_contrato, answer)


def test_products_of_the_customers_active_contracts(tarvo, client, caplog):
    tarvo.on("cliente_contrato.id", 70, [contract(70, "B", customer=5)])
    tarvo.on(
        "cliente_contrato.id_cliente", 5, [contract(70, "B"), contract(71), contract(72, "FA")]
    )
    plan(tarvo, 700, described("Bloqueado"))
    plan(tarvo, 710, described("TV", "Filmes"))
    plan(tarvo, 720, described("TV", "Esportes", "TV"))
    own(tarvo, 70, described("Filmes", "Infantil"))

    assert client.get_vd_contratos_produtos(70) == ["TV", "Filmes", "Esportes", "Infantil"]
    assert tarvo.forms == [
        form("cliente_contrato.id", 70, rp="50"),
        form("cliente_contrato.id_cliente", 5, rp="50"),
        form("vd_contratos_produtos.id_vd_contrato", 710, rp="50"),
        form("vd_contratos_produtos.id_vd_contrato", 720, rp="50"),
        form("vd_contratos_produtos.id_contrato", 70, rp="50"),
    ]
    assert caplog.records == []


@pytest.mark.parametrize(
    "by_id, of_customer, products, outcome",
    [
        ([contract(70)], [contract(70)], {}, UserIsBlockException()),
        ([contract(70)], [contract(70, "B")], [], UserIsBlockException()),
        ({}, [contract(70)], described("TV"), LookupError),
        ([], [contract(70)], described("TV"), LookupError),
        ([contract(70)], {}, described("TV"), KeyError("registros")),
        ([{"id": 70}], [contract(70)], described("TV"), KeyError("id_cliente")),
        ([contract(70)], [contract(70), {"id": 71}], described("TV"), KeyError("status_internet")),
        ([contract(70)], [contract(70)], [{"id": 1}], KeyError("descricao")),
    ],
)
def test_products_of_the_customers_contracts_fail(
    tarvo, client, caplog, by_id, of_customer, products, outcome
):
    tarvo.on("cliente_contrato.id", 70, by_id)
    tarvo.on("cliente_contrato.id_cliente", 5, of_customer)
    plan(tarvo, 700, products)
    own(tarvo, 70, products)
    expect(lambda: client.get_vd_contratos_produtos(70), outcome)
    assert caplog.records == []


def test_products_of_listed_contracts(tarvo, client):
    plan(tarvo, 10, described("TV"))
    own(tarvo, 1, described("Filmes"))
    plan(tarvo, 20, described("TV", "Filmes"))
    contracts = [contract(1, "B", plan=10), contract(2, plan=20)]
    assert client.get_vd_contratos_produtos_by_contracts(contracts) == ["TV", "Filmes"]
    assert tarvo.asked == [
        ("vd_contratos_produtos.id_vd_contrato", "10"),
        ("vd_contratos_produtos.id_contrato", "1"),
        ("vd_contratos_produtos.id_vd_contrato", "20"),
        ("vd_contratos_produtos.id_contrato", "2"),
    ]
    assert tarvo.pages == ["50"] * 4


@pytest.mark.parametrize(
    "contracts, outcome, requests",
    [
        ([], UserIsBlockException(), 0),
        ([contract(1), contract(2)], UserIsBlockException(), 4),
        ([{"id": 1, "status_internet": "A"}], KeyError("id_vd_contrato"), 0),
        ([{"id_vd_contrato": 10}], KeyError("id"), 1),
    ],
)
def test_products_of_listed_contracts_fail(tarvo, client, caplog, contracts, outcome, requests):
    expect(lambda: client.get_vd_contratos_produtos_by_contracts(contracts), outcome)
    assert len(tarvo.asked) == requests
    assert caplog.records == []


def test_restricted_products_of_the_active_contract(tarvo, client, caplog):
    tarvo.on(
        "cliente_contrato.id",
        "123",
        [contract(123, "FA", plan=700), contract(124, "B", plan=710), contract(125, plan=720)],
    )
    plan(tarvo, 700, {})
    plan(tarvo, 710, described("Bloqueado"))
    plan(tarvo, 720, described("TV", "Filmes", "TV"))

    assert client.get_vd_contratos_produtos_restrict("123") == ["TV", "Filmes", "TV"]
    assert tarvo.forms == [
        form("cliente_contrato.id", 123, rp="50"),
        form("vd_contratos_produtos.id_vd_contrato", 700, rp="50"),
        form("vd_contratos_produtos.id_vd_contrato", 720, rp="50"),
    ]
    assert warnings(caplog) == [
        "params: {'qtype': 'cliente_contrato.id', 'query': '123', "
        "'sortname': 'cliente_contrato.id', 'rp': '50'}"
    ]
    assert caplog.records[0].msg == "params: %s"


PARAMS = (
    "params: {'qtype': 'cliente_contrato.id', 'query': 70, "
    "'sortname': 'cliente_contrato.id', 'rp': '50'}"
)


@pytest.mark.parametrize("lookup", ["restrict", "standalone"])
@pytest.mark.parametrize(
    "contracts, outcome, warned",
    [
        ({}, UserIsBlockException(), NO_CONTRACT % 70),
        ([], UserIsBlockException(), NOT_ACTIVE),
        ([contract(70, "a")], UserIsBlockException(), NOT_ACTIVE),
        ([contract(70)], UserIsBlockException(), NO_PRODUCT),
        ([{"id": 70}], KeyError("status_internet"), None),
        (Answer(status=401), UnhauthorizedResourceAPIError(), None),
    ],
)
def test_products_of_the_contract_fail_with_warnings(
    tarvo, client, caplog, lookup, contracts, outcome, warned
):
    tarvo.on("cliente_contrato.id", 70, contracts)
    plan(tarvo, 700, described())
    tarvo.on("get_id", 70, {"registros": [[], [{"vd_contratos_produtos_descricao": ""}]]})
    expect(lambda: getattr(client, f"get_vd_contratos_produtos_{lookup}")(70), outcome)
    assert warnings(caplog) == [PARAMS] + ([warned] if warned else [])


def test_standalone_products_from_the_per_contract_resource(tarvo, client, caplog):
    tarvo.on("cliente_contrato.id", 70, [contract(70), contract(71, "B"), contract(72, "FA")])
    groups = [
        [
            {"vd_contratos_produtos_descricao": "TV"},
            {"vd_contratos_produtos_descricao": ""},
            {"id": 3},
        ],
        [],
        [
            {"vd_contratos_produtos_descricao": None},
            {"vd_contratos_produtos_descricao": 0},
            {"vd_contratos_produtos_descricao": "TV"},
        ],
    ]
    tarvo.on("get_id", 70, {"registros": groups})
    tarvo.on("get_id", 72, {"registros": [[{"vd_contratos_produtos_descricao": "Filmes"}]]})

    assert client.get_vd_contratos_produtos_standalone(70) == ["TV", "TV", "Filmes"]
    assert tarvo.asked == [("cliente_contrato.id", "70"), ("get_id", "70"), ("get_id", "72")]
    assert tarvo.peer.requests[1].path.endswith(
        "/cliente_contrato_retornar_produtos_contrato_28145/"
    )
    assert tarvo.forms[1] == form("cliente_contrato.id", 70, rp="50", get_id=70)
    assert tarvo.forms[2] == form("cliente_contrato.id", 70, rp="50", get_id=72)

    # The per-contract key stays in the client's mapping for every later request.
    client.get_vd_contratos_produtos_standalone(70)
    assert tarvo.forms[3] == form("cliente_contrato.id", 70, rp="50", get_id=72)
    assert warnings(caplog) == [PARAMS, PARAMS]


@pytest.mark.parametrize(
    "groups, outcome",
    [
        ({"registros": [{"vd_contratos_produtos_descricao": "TV"}]}, TypeError),
        ({"registros": [["TV"]]}, TypeError),
        ({"registros": {"TV": 1}}, TypeError),
    ],
)
def test_standalone_products_of_another_shape_fail(tarvo, client, groups, outcome):
    tarvo.on("cliente_contrato.id", 70, [contract(70)])
    tarvo.on("get_id", 70, groups)
    expect(lambda: client.get_vd_contratos_produtos_standalone(70), outcome)
