"""The integration contract: the abstract integration and the table of integration types."""

import abc

import pytest

from vantix.qel.aaa import interfaces
from vantix.qel.aaa.interfaces import IntegrationInterface, IntegrationTypes

TYPES = [
    ("TARVO_PPPOE_PLANO_VENDA", "tarvo.standard.vd_contrato_produto"),
    ("TARVO_PPPOE_SERVICOS_ADICIONAIS", "tarvo.standard"),
    ("TARVO_CENTRAL_PLANO_AVULSO", "tarvo.standard.vd_contrato_produto.standalone"),
    ("TARVO_CENTRAL_PLANO_VENDA", "tarvo.standard.central.vd_contrato_produto"),
    ("TARVO_CENTRAL_SERVICOS_ADICIONAIS", "tarvo.standard.central"),
    ("TARVO_PPPOE_PLANO_VENDA_RESTRICT", "tarvo.standard.vd_contrato_produto.restrict"),
    ("TARVO_LEGACY", "tarvo"),
    ("API", "aaa.api.v1"),
    ("VOK_CENTRAL", "vok.central"),
    ("RADIUS", "radius"),
    ("HALVEX", "halvex"),
    ("INTEGRATOR", "integrator"),
    ("INTEGRATOR_CENTRAL", "integrator.central"),
    ("PLEXA", "plexa"),
    ("BRIMO", "brimo"),
    ("SALVI", "salvi"),
    ("FOSK", "fosk"),
    ("MURN", "murn"),
    ("DREVO", "drevo"),
]


def test_module_defines_the_two_classes_and_nothing_else():
    public = [name for name in vars(interfaces) if not name.startswith("_")]
    assert public == ["IntegrationInterface", "IntegrationTypes"]
    for cls in (IntegrationInterface, IntegrationTypes):
        assert cls.__module__ == "vantix.qel.aaa.interfaces"
        assert cls.__qualname__ == cls.__name__


def test_integration_types_members_in_order():
    members = [(k, v) for k, v in vars(IntegrationTypes).items() if not k.startswith("_")]
    assert members == TYPES
    assert len({v for _, v in members}) == 19
    assert IntegrationTypes().TARVO_LEGACY == "tarvo"
    assert IntegrationTypes.__bases__ == (object,)


def test_interface_is_abstract_in_both_operations():
    assert isinstance(IntegrationInterface, abc.ABCMeta)
    assert IntegrationInterface.__abstractmethods__ == {"authenticate", "authorizate"}
    with pytest.raises(TypeError):
        IntegrationInterface()


@pytest.mark.parametrize(
    "operations, instantiable",
    [
        ({}, False),
        ({"authenticate": lambda self, username, password: True}, False),
        ({"authorizate": lambda self, username: []}, False),
        (
            {
                "authenticate": lambda self, username, password: True,
                "authorizate": lambda self, username: [],
            },
            True,
        ),
    ],
)
def test_subclass_needs_both_operations(operations, instantiable):
    cls = type("Integration", (IntegrationInterface,), operations)
    if instantiable:
        assert cls().authorizate("alice") == []
    else:
        with pytest.raises(TypeError):
            cls()


def test_base_operations_do_nothing():
    class Integration(IntegrationInterface):
        def authenticate(self, username, password):
            return super().authenticate(username, password)

        def authorizate(self):
            return super().authorizate()

    integration = Integration()
    assert integration.authenticate("alice", "secret") is None
    assert integration.authorizate() is None
