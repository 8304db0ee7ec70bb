"""Additional services of an access user's contract and of a customer's access users."""

import pytest

from support.tarvo import EMAIL, contract, customer, described, expect, form, user
from vantix.qel.aaa.exceptions import ClientContractsServicesExceptionError, UserNotFoundError


def test_services_of_the_access_users_contract(tarvo, client):
    tarvo.on("radusuarios.login", "alice", [user(1, contract=70)])
    services = described("HBO", "", "HBO")
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, services)
    assert client.get_plans("alice") == services
    assert tarvo.forms == [
        form("radusuarios.login", "alice"),
        form("cliente_contrato_servicos.id_contrato", 70),
    ]


def test_services_look_up_keeps_the_page_size_of_a_contract_look_up(tarvo, client):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(5)])
    tarvo.on("cliente_contrato.id_cliente", 5, [contract(70)])
    tarvo.on("radusuarios.login", "alice", [user(1, contract=70)])
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, [])
    client.get_active_contracts_by_email(EMAIL)
    assert client.get_plans("alice") == []
    assert tarvo.pages == ["10", "50", "50", "50"]


@pytest.mark.parametrize(
    "users, services, outcome, requests",
    [
        ({}, described("HBO"), UserNotFoundError("alice"), 1),
        ([user(1, contract=70)], {}, ClientContractsServicesExceptionError(70), 2),
        ([user(1, contract="70")], {}, ClientContractsServicesExceptionError("70"), 2),
        ([{"id": 1, "ativo": "S"}], described("HBO"), KeyError("id_contrato"), 1),
    ],
)
def test_services_of_the_access_users_contract_fail(
    tarvo, client, users, services, outcome, requests
):
    tarvo.on("radusuarios.login", "alice", users)
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, services)
    expect(lambda: client.get_plans("alice"), outcome)
    assert len(tarvo.asked) == requests


def test_services_of_the_first_customers_access_users(tarvo, client):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(9, "N"), customer(5)])
    tarvo.on(
        "radusuarios.id_cliente",
        9,
        [user(1, contract=70), user(2, contract=70), user(3, contract=71, ativo="N")],
    )
    tarvo.on("radusuarios.id_cliente", 5, [user(4, contract=72)])
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, described("HBO", "Premiere"))
    tarvo.on("cliente_contrato_servicos.id_contrato", 72, described("Telecine"))

    assert client.get_plans_contract(EMAIL) == ["HBO", "Premiere", "HBO", "Premiere"]
    assert tarvo.forms == [
        form("cliente.hotsite_email", EMAIL, "cliente.id"),
        form("radusuarios.id_cliente", 9),
        form("cliente_contrato_servicos.id_contrato", 70),
        form("cliente_contrato_servicos.id_contrato", 70),
        form("cliente_contrato_servicos.id_contrato", 71),
    ]


@pytest.mark.parametrize(
    "customers, users, services, outcome",
    [
        ([customer(5)], [user(1)], {}, []),
        ([customer(5)], [], described("HBO"), []),
        ([customer(5)], {}, described("HBO"), KeyError("registros")),
        ([], [user(1)], described("HBO"), LookupError),
        ({}, [user(1)], described("HBO"), LookupError),
        ([{"ativo": "S"}], [user(1)], described("HBO"), KeyError("id")),
        ([customer(5)], [{"id": 1}], described("HBO"), KeyError("id_contrato")),
        ([customer(5)], [user(1)], [{"id": 1}], KeyError("descricao")),
    ],
)
def test_services_of_the_customers_access_users_end(
    tarvo, client, customers, users, services, outcome
):
    tarvo.on("cliente.hotsite_email", EMAIL, customers)
    tarvo.on("radusuarios.id_cliente", 5, users)
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, services)
    expect(lambda: client.get_plans_contract(EMAIL), outcome)
