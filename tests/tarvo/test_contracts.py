"""Contracts by identifier or by customer, and the two sign-in checks."""

import pytest

from support.peer import Answer
from support.tarvo import EMAIL, PASSWORD, contract, customer, expect, form, user
from vantix.qel.aaa.exceptions import (
    ClientContractNotFoundError,
    ClientIsNotActiveError,
    ContractsNotFoundByIdError,
    UnhauthorizedResourceAPIError,
    UserByEmailNotFoundError,
    UserIsBlockException,
    WrongPasswordExceptionError,
)

BLOCKED = "User is blocked\n"


@pytest.mark.parametrize(
    "answer, blocked",
    [
        ([contract(1, "B"), contract(2, "FA")], False),
        ([contract(1, "A"), {"id": 2}], False),
        ([contract(1, "a")], True),
        ([contract(1, "")], True),
        ([], True),
        ({}, ContractsNotFoundByIdError(70)),
        ([{"id": 1}], KeyError("status_internet")),
    ],
)
def test_is_user_blocked(tarvo, client, capsys, answer, blocked):
    tarvo.on("cliente_contrato.id", 70, answer)
    expect(lambda: client.is_user_blocked(70), blocked)
    assert capsys.readouterr().out == (BLOCKED if blocked is True else "")
    assert tarvo.forms == [form("cliente_contrato.id", 70)]


def test_get_contracts_by_id_answers_the_records(tarvo, client):
    tarvo.on("cliente_contrato.id", "70", [contract(70, "B"), contract(70)])
    assert client.get_contracts_by_id("70") == [contract(70, "B"), contract(70)]
    tarvo.on("cliente_contrato.id", "71", [])
    assert client.get_contracts_by_id("71") == []


@pytest.mark.parametrize(
    "contracts, outcome",
    [
        ([], []),
        (
            [contract(1, "A"), contract(2, "B"), contract(3, "FA")],
            [contract(1, "A"), contract(3, "FA")],
        ),
        ([contract(1, "B"), contract(2, "a")], UserIsBlockException()),
        ({}, ClientContractNotFoundError(5)),
    ],
)
def test_get_active_contracts_by_email(tarvo, client, contracts, outcome):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(9, "N"), customer(5)])
    tarvo.on("cliente_contrato.id_cliente", 5, contracts)
    expect(lambda: client.get_active_contracts_by_email(EMAIL), outcome)
    assert tarvo.forms == [
        form("cliente.hotsite_email", EMAIL, "cliente.id"),
        form("cliente_contrato.id_cliente", 5, rp="50"),
    ]


def test_contract_look_up_by_id_keeps_the_page_size_of_an_earlier_one(tarvo, client):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(5)])
    tarvo.on("cliente_contrato.id_cliente", 5, [])
    tarvo.on("cliente_contrato.id", 70, [])
    client.get_active_contracts_by_email(EMAIL)
    client.get_contracts_by_id(70)
    assert tarvo.forms[-1] == form("cliente_contrato.id", 70, rp="50")


def test_get_all_active_contracts_by_email_asks_each_active_customer(tarvo, client):
    tarvo.on(
        "cliente.hotsite_email", EMAIL, [customer(1), customer(9, "N"), customer(2), customer(3)]
    )
    tarvo.on("cliente_contrato.id_cliente", 1, {})
    tarvo.on("cliente_contrato.id_cliente", 2, [contract(20, "FA"), contract(21, "B"), {"id": 22}])
    tarvo.on("cliente_contrato.id_cliente", 3, [contract(30), contract(20, "FA")])
    assert client.get_all_active_contracts_by_email(EMAIL) == [
        contract(20, "FA"),
        contract(30),
        contract(20, "FA"),
    ]
    assert tarvo.asked == [
        ("cliente.hotsite_email", EMAIL),
        ("cliente_contrato.id_cliente", "1"),
        ("cliente_contrato.id_cliente", "2"),
        ("cliente_contrato.id_cliente", "3"),
    ]
    assert tarvo.pages == ["10", "50", "50", "50"]


@pytest.mark.parametrize(
    "customers, contracts, outcome",
    [
        (
            [customer(1), customer(2)],
            [[contract(10, "B")], {"registros": None}],
            UserIsBlockException(),
        ),
        ([customer(1)], [[]], UserIsBlockException()),
        (
            [customer(1), customer(2)],
            [[contract(10)], Answer(status=401)],
            UnhauthorizedResourceAPIError,
        ),
        ([], [], UserByEmailNotFoundError(EMAIL)),
        ([customer(1, "N")], [], ClientIsNotActiveError(EMAIL)),
    ],
)
def test_get_all_active_contracts_by_email_fails(tarvo, client, customers, contracts, outcome):
    tarvo.on("cliente.hotsite_email", EMAIL, customers)
    for owner, answer in zip(customers, contracts, strict=False):
        tarvo.on("cliente_contrato.id_cliente", owner["id"], answer)
    expect(lambda: client.get_all_active_contracts_by_email(EMAIL), outcome)


@pytest.mark.parametrize(
    "status, typed, outcome, printed",
    [
        ("A", PASSWORD, user(1), ""),
        ("FA", PASSWORD.upper(), WrongPasswordExceptionError(), ""),
        ("A", PASSWORD + " ", WrongPasswordExceptionError(), ""),
        ("B", "wrong", UserIsBlockException(), BLOCKED),
        ("B", PASSWORD, UserIsBlockException(), BLOCKED),
    ],
)
def test_validate_standard(tarvo, client, capsys, status, typed, outcome, printed):
    tarvo.on("radusuarios.login", "alice", [user(1)])
    tarvo.on("cliente_contrato.id", 70, [contract(70, status)])
    expect(lambda: client.validate_standard("alice", typed), outcome)
    assert capsys.readouterr().out == printed
    assert tarvo.asked == [("radusuarios.login", "alice"), ("cliente_contrato.id", "70")]


@pytest.mark.parametrize(
    "typed, contracts, outcome, asked",
    [
        (PASSWORD, [contract(1), contract(2, "B")], [contract(1)], 3),
        ("s3nha-secreta", [contract(1)], WrongPasswordExceptionError(), 1),
        (PASSWORD, [], ClientContractNotFoundError(), 3),
        (PASSWORD, {}, ClientContractNotFoundError(5), 3),
        (PASSWORD, [contract(1, "B")], UserIsBlockException(), 3),
    ],
)
def test_validate_email(tarvo, client, typed, contracts, outcome, asked):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(5)])
    tarvo.on("cliente_contrato.id_cliente", 5, contracts)
    expect(lambda: client.validate_email(EMAIL, typed), outcome)
    assert (
        tarvo.asked
        == [
            ("cliente.hotsite_email", EMAIL),
            ("cliente.hotsite_email", EMAIL),
            ("cliente_contrato.id_cliente", "5"),
        ][:asked]
    )
