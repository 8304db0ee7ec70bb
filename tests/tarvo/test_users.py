"""Access users by login or by customer, and customers by e-mail address."""

import pytest

from support.tarvo import EMAIL, contract, customer, expect, form, user
from vantix.qel.aaa.exceptions import (
    ClientIsNotActiveError,
    UserByEmailNotFoundError,
    UserIsNotActiveError,
    UserNotFoundError,
)


@pytest.mark.parametrize(
    "answer, outcome",
    [
        ([user(1)], user(1)),
        ({}, UserNotFoundError("alice")),
        ([], UserNotFoundError("alice")),
        ([user(1, ativo="N"), user(2)], UserIsNotActiveError(1)),
        ([user(1, ativo="s")], UserIsNotActiveError(1)),
        ([user(1, ativo="")], UserIsNotActiveError(1)),
        ([{"id": 1, "login": "alice"}], KeyError("ativo")),
        ({"registros": None}, TypeError),
        ({"registros": {"id": 1}}, TypeError),
        (["alice"], TypeError),
    ],
)
def test_get_user(tarvo, client, answer, outcome):
    tarvo.on("radusuarios.login", "alice", answer)
    expect(lambda: client.get_user("alice"), outcome)
    assert tarvo.forms == [form("radusuarios.login", "alice")]


@pytest.mark.parametrize(
    "customers, users, outcome, asked",
    [
        ([customer(5)], [user(1), user(2)], user(1), 2),
        ([customer(5)], {}, UserNotFoundError(5), 2),
        ([customer(5)], [], UserNotFoundError(5), 2),
        ([customer(5)], [user(1, ativo="N")], UserIsNotActiveError(1), 2),
        ({}, [user(1)], UserByEmailNotFoundError(EMAIL), 1),
        ([customer(5, ativo="N")], [user(1)], ClientIsNotActiveError(EMAIL), 1),
    ],
)
def test_get_user_by_email(tarvo, client, customers, users, outcome, asked):
    tarvo.on("cliente.hotsite_email", EMAIL, customers)
    tarvo.on("radusuarios.id_cliente", 5, users)
    expect(lambda: client.get_user_by_email(EMAIL), outcome)
    assert (
        tarvo.forms
        == [
            form("cliente.hotsite_email", EMAIL, "cliente.id"),
            form("radusuarios.id_cliente", 5),
        ][:asked]
    )


@pytest.mark.parametrize(
    "answer, first_active, every_active",
    [
        ({}, UserByEmailNotFoundError(EMAIL), UserByEmailNotFoundError(EMAIL)),
        ([], ClientIsNotActiveError(EMAIL), UserByEmailNotFoundError(EMAIL)),
        ({"registros": None}, TypeError, UserByEmailNotFoundError(EMAIL)),
        (
            [customer(9, "N"), customer(7), customer(5)],
            customer(7),
            [customer(7), customer(5)],
        ),
        ([customer(7), customer(7)], customer(7), [customer(7), customer(7)]),
        ([customer(9, "s")], ClientIsNotActiveError(EMAIL), ClientIsNotActiveError(EMAIL)),
        ([{"id": 9}, customer(7)], KeyError("ativo"), [customer(7)]),
    ],
)
def test_customers_by_email(tarvo, client, answer, first_active, every_active):
    tarvo.on("cliente.hotsite_email", EMAIL, answer)
    expect(lambda: client.get_customer_by_email(EMAIL), first_active)
    expect(lambda: client.get_all_active_customers_by_email(EMAIL), every_active)
    assert tarvo.forms == [form("cliente.hotsite_email", EMAIL, "cliente.id")] * 2


def test_customer_look_up_sends_the_page_size_the_client_holds(tarvo, client):
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(5)])
    tarvo.on("cliente_contrato.id_cliente", 5, [contract(70)])
    client.get_customer_by_email(EMAIL)
    client.get_active_contracts_by_email(EMAIL)
    client.get_customer_by_email(EMAIL)
    assert tarvo.pages == ["10", "10", "50", "50"]
    assert tarvo.forms[3] == form("cliente.hotsite_email", EMAIL, "cliente.id", rp="50")
