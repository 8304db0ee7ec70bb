"""The integration-type listing and its resource."""

import pytest
from flask import Flask
from flask_restful import Api

from vantix.qel.aaa import integration
from vantix.qel.aaa.integration import APIIntegrationList, IntegrationList
from vantix.qel.aaa.interfaces import IntegrationTypes

ORDER = [
    "API",
    "BRIMO",
    "DREVO",
    "FOSK",
    "HALVEX",
    "INTEGRATOR",
    "INTEGRATOR_CENTRAL",
    "MURN",
    "PLEXA",
    "RADIUS",
    "SALVI",
    "TARVO_CENTRAL_PLANO_AVULSO",
    "TARVO_CENTRAL_PLANO_VENDA",
    "TARVO_CENTRAL_SERVICOS_ADICIONAIS",
    "TARVO_LEGACY",
    "TARVO_PPPOE_PLANO_VENDA",
    "TARVO_PPPOE_PLANO_VENDA_RESTRICT",
    "TARVO_PPPOE_SERVICOS_ADICIONAIS",
    "VOK_CENTRAL",
]


@pytest.fixture
def client():
    app = Flask(__name__)
    Api(app).add_resource(APIIntegrationList, "/integrations")
    return app.test_client()


def test_listing_is_sorted_by_member_name_with_every_type():
    listing = IntegrationList().get_integration_list()
    assert list(listing) == ORDER
    assert listing == {name: getattr(IntegrationTypes, name) for name in ORDER}
    assert isinstance(IntegrationList().integration_list, IntegrationTypes)


def test_listing_follows_the_table_and_skips_private_members_and_operations(monkeypatch):
    monkeypatch.setattr(IntegrationTypes, "ZETA", "zeta", raising=False)
    monkeypatch.setattr(IntegrationTypes, "_HIDDEN", "hidden", raising=False)
    monkeypatch.setattr(IntegrationTypes, "describe", lambda self: "op", raising=False)
    listing = IntegrationList().get_integration_list()
    assert list(listing)[-1] == "ZETA"
    assert "_HIDDEN" not in listing and "describe" not in listing


def test_resource_answers_the_listing_as_json(client):
    first = client.get("/integrations?x=1", headers={"Domain": "a"}, data="ignored")
    second = client.get("/integrations")
    assert first.status_code == 200 and first.is_json
    assert list(first.get_json()) == ORDER
    assert first.data == second.data
    assert first.data.index(b'"INTEGRATOR"') < first.data.index(b'"INTEGRATOR_CENTRAL"')


def test_resource_answers_null_when_the_listing_fails(client, monkeypatch):
    class Broken:
        def get_integration_list(self):
            raise RuntimeError("broken")

    monkeypatch.setattr(integration, "IntegrationList", Broken)
    answer = client.get("/integrations")
    assert answer.status_code == 200
    assert answer.get_json() is None and answer.data.strip() == b"null"
