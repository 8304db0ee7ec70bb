"""The six Tarvo integration classes against the local Tarvo service, and the module."""

import pytest

from support.tarvo import EMAIL, PASSWORD, TOKEN, contract, customer, described, expect, user
from vantix.qel.aaa import tarvo as module
from vantix.qel.aaa.exceptions import (
    ClientContractNotFoundError,
    UserByEmailNotFoundError,
    UserIsBlockException,
    UserNotFoundError,
    WrongPasswordExceptionError,
)
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.tarvo import (
    RadUsuarioDTO,
    TarvoCentralPlanoAvulsoStandalone,
    TarvoCentralPlanoVenda,
    TarvoCentralServicosAdicionais,
    TarvoPPOEPlanoVenda,
    TarvoPPOEPlanoVendaRestrict,
    TarvoPPOEServicosAdicionais,
)

INTEGRATIONS = [
    TarvoPPOEPlanoVenda,
    TarvoPPOEPlanoVendaRestrict,
    TarvoCentralPlanoAvulsoStandalone,
    TarvoCentralPlanoVenda,
    TarvoPPOEServicosAdicionais,
    TarvoCentralServicosAdicionais,
]
BY_LOGIN = [
    TarvoPPOEPlanoVenda,
    TarvoPPOEPlanoVendaRestrict,
    TarvoCentralPlanoAvulsoStandalone,
    TarvoPPOEServicosAdicionais,
]
ALICE = user(1, contract=70)


def test_module_defines_its_classes_in_order():
    classes = [name for name, value in vars(module).items() if isinstance(value, type)]
    assert classes[-8:] == ["TarvoWebAgent"] + [cls.__name__ for cls in INTEGRATIONS] + [
        "RadUsuarioDTO"
    ]
    for cls in INTEGRATIONS:
        assert cls.__bases__ == (IntegrationInterface,)
        assert cls.__module__ == "vantix.qel.aaa.tarvo"
        assert list(cls.__abstractmethods__) == []
    assert module.TarvoWebAgent.__bases__ == RadUsuarioDTO.__bases__ == (object,)


def test_access_user_record_keeps_its_fields():
    record = RadUsuarioDTO(1, "alice", PASSWORD, "S", id_contrato=70)
    assert vars(record) == {
        "id": 1,
        "login": "alice",
        "senha": PASSWORD,
        "ativo": "S",
        "id_contrato": 70,
    }
    assert PASSWORD not in repr(record)


@pytest.fixture
def world(tarvo):
    """Alice: access user 1 on contract 70 of customer 5, whose e-mail is EMAIL."""
    tarvo.on("radusuarios.login", "alice", [ALICE])
    tarvo.on("radusuarios.id_cliente", 5, [ALICE])
    tarvo.on("cliente.hotsite_email", EMAIL, [customer(5)])
    tarvo.on("cliente_contrato.id", 70, [contract(70, plan=700)])
    tarvo.on(
        "cliente_contrato.id_cliente",
        5,
        [contract(70, plan=700), contract(71, "B", plan=710), contract(72, "FA", plan=720)],
    )
    tarvo.on("vd_contratos_produtos.id_vd_contrato", 700, described("TV", "Filmes"))
    tarvo.on("vd_contratos_produtos.id_vd_contrato", 720, described("TV", "Esportes"))
    tarvo.on("vd_contratos_produtos.id_contrato", 70, described("Filmes", "Infantil"))
    tarvo.on("get_id", 70, {"registros": [[{"vd_contratos_produtos_descricao": "TV"}], []]})
    tarvo.on("cliente_contrato_servicos.id_contrato", 70, described("HBO", "Telecine", "HBO"))
    return tarvo


ACTIVE_CONTRACTS = [contract(70, plan=700), contract(72, "FA", plan=720)]


@pytest.mark.parametrize(
    "cls, username, signed_in, packages, asked",
    [
        (
            TarvoPPOEPlanoVenda,
            "alice",
            ALICE,
            ["TV", "Filmes", "Esportes", "Infantil"],
            "radusuarios.login cliente_contrato.id cliente_contrato.id cliente_contrato.id_cliente "
            "vd_contratos_produtos.id_vd_contrato vd_contratos_produtos.id_vd_contrato "
            "vd_contratos_produtos.id_contrato",
        ),
        (
            TarvoPPOEPlanoVendaRestrict,
            "alice",
            ALICE,
            ["TV", "Filmes"],
            "radusuarios.login cliente_contrato.id vd_contratos_produtos.id_vd_contrato",
        ),
        (
            TarvoCentralPlanoAvulsoStandalone,
            "alice",
            ALICE,
            ["TV"],
            "radusuarios.login cliente_contrato.id get_id",
        ),
        (
            TarvoCentralPlanoVenda,
            EMAIL,
            ACTIVE_CONTRACTS,
            ["TV", "Filmes", "Infantil", "Esportes"],
            "cliente.hotsite_email cliente_contrato.id_cliente "
            "vd_contratos_produtos.id_vd_contrato vd_contratos_produtos.id_contrato "
            "vd_contratos_produtos.id_vd_contrato vd_contratos_produtos.id_contrato",
        ),
        (
            TarvoPPOEServicosAdicionais,
            "alice",
            ALICE,
            ["HBO", "Telecine", "HBO"],
            "radusuarios.login cliente_contrato.id radusuarios.login "
            "cliente_contrato_servicos.id_contrato",
        ),
        (
            TarvoCentralServicosAdicionais,
            EMAIL,
            ACTIVE_CONTRACTS,
            ["HBO", "Telecine", "HBO"],
            "cliente.hotsite_email cliente_contrato.id_cliente cliente.hotsite_email "
            "radusuarios.id_cliente cliente_contrato_servicos.id_contrato",
        ),
    ],
)
def test_signs_in_and_lists_packages(
    world, new_client, capsys, cls, username, signed_in, packages, asked
):
    # authorizate alone, on a fresh object, finds the subscriber again.
    fresh = cls(new_client())
    assert vars(fresh) == {"client": fresh.client}
    assert fresh.authorizate(username) == packages
    assert " ".join(qtype for qtype, _ in world.asked) == asked
    fresh_pages = world.pages

    world.clear()
    integration = cls(new_client())
    assert integration.authenticate(username, PASSWORD) == signed_in
    signing_in = len(world.asked)
    assert integration.authorizate(username=username) == packages
    after_sign_in = world.pages[signing_in:]
    assert capsys.readouterr().out == ""

    # Only the page size of the client's one mapping carries over from sign-in.
    if cls in (TarvoCentralPlanoVenda, TarvoCentralServicosAdicionais):
        assert after_sign_in == ["50"] * len(after_sign_in)
        assert fresh_pages[0] == "10"
    else:
        assert after_sign_in == fresh_pages
    if cls is TarvoPPOEServicosAdicionais:
        assert fresh_pages == ["10"] * 4


@pytest.mark.parametrize("cls", [TarvoPPOEPlanoVenda, TarvoPPOEServicosAdicionais])
def test_a_blocked_contract_lists_nothing(world, client, capsys, cls):
    world.on("cliente_contrato.id", 70, [contract(70, "B")])
    expect(lambda: cls(client).authorizate("alice"), UserIsBlockException())
    assert capsys.readouterr().out == "User is blocked\n"
    assert world.asked == [("radusuarios.login", "alice"), ("cliente_contrato.id", "70")]


@pytest.mark.parametrize(
    "cls", [TarvoPPOEPlanoVendaRestrict, TarvoCentralPlanoAvulsoStandalone, TarvoCentralPlanoVenda]
)
def test_blocked_contracts_fail_in_the_product_look_up(world, client, capsys, cls):
    world.on("cliente_contrato.id", 70, [contract(70, "B")])
    world.on("cliente_contrato.id_cliente", 5, [contract(70, "B")])
    username = EMAIL if cls is TarvoCentralPlanoVenda else "alice"
    expect(lambda: cls(client).authorizate(username), UserIsBlockException())
    assert capsys.readouterr().out == ""


def test_additional_services_by_email_check_the_contracts_first(world, client):
    world.on("cliente_contrato.id_cliente", 5, [contract(70, "B"), contract(71, "C")])
    expect(
        lambda: TarvoCentralServicosAdicionais(client).authorizate(EMAIL), UserIsBlockException()
    )
    assert [qtype for qtype, _ in world.asked] == [
        "cliente.hotsite_email",
        "cliente_contrato.id_cliente",
    ]

    world.on("cliente_contrato.id_cliente", 5, {})
    expect(
        lambda: TarvoCentralServicosAdicionais(client).authorizate(EMAIL),
        ClientContractNotFoundError(5),
    )

    # A customer without any contract still gets the services of his access users.
    world.on("cliente_contrato.id_cliente", 5, [])
    assert TarvoCentralServicosAdicionais(client).authorizate(EMAIL) == ["HBO", "Telecine", "HBO"]


@pytest.mark.parametrize("cls", BY_LOGIN)
def test_unknown_login(world, client, cls):
    expect(lambda: cls(client).authorizate("bob"), UserNotFoundError("bob"))
    expect(lambda: cls(client).authenticate("bob", PASSWORD), UserNotFoundError("bob"))
    assert world.asked == [("radusuarios.login", "bob")] * 2


@pytest.mark.parametrize("cls", INTEGRATIONS)
def test_wrong_password(world, client, cls):
    username = "alice" if cls in BY_LOGIN else EMAIL
    expect(lambda: cls(client).authenticate(username, PASSWORD[:-1]), WrongPasswordExceptionError())


@pytest.mark.parametrize("cls", [TarvoCentralPlanoVenda, TarvoCentralServicosAdicionais])
def test_unknown_email(world, client, cls):
    expect(lambda: cls(client).authenticate("bob@x", PASSWORD), UserByEmailNotFoundError("bob@x"))


@pytest.mark.parametrize("cls", BY_LOGIN)
def test_an_access_user_without_contract_fails(world, client, cls):
    world.on("radusuarios.login", "alice", [{"id": 1, "ativo": "S"}])
    expect(lambda: cls(client).authorizate("alice"), KeyError("id_contrato"))


def test_a_service_without_description_fails(world, client):
    world.on("cliente_contrato_servicos.id_contrato", 70, [{"descricao": "HBO"}, {"id": 2}])
    expect(lambda: TarvoPPOEServicosAdicionais(client).authorizate("alice"), KeyError("descricao"))


def test_nothing_secret_is_printed_or_logged(world, client, leaks):
    for cls in INTEGRATIONS:
        username = "alice" if cls in BY_LOGIN else EMAIL
        cls(client).authenticate(username, PASSWORD)
        cls(client).authorizate(username)
    world.on("cliente_contrato.id", 70, [contract(70, "B")])
    for cls in BY_LOGIN:
        with pytest.raises(UserIsBlockException):
            cls(client).authorizate("alice")
    assert leaks(TOKEN, PASSWORD, client.auth.split()[1]) == []
