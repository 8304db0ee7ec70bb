"""The integration registry's `load` in plain Python, with plain-Python builds of the client
and integration classes it constructs (their constructors only store what they are given)."""

from abc import ABC, abstractmethod
from typing import Any


class IntegrationInterface(ABC):
    @abstractmethod
    def authenticate(self, username: Any, password: Any) -> Any:
        pass

    @abstractmethod
    def authorizate(self) -> Any:
        pass


class IntegrationTypes:
    TARVO_PPPOE_PLANO_VENDA = "tarvo.standard.vd_contrato_produto"
    TARVO_PPPOE_SERVICOS_ADICIONAIS = "tarvo.standard"
    TARVO_CENTRAL_PLANO_AVULSO = "tarvo.standard.vd_contrato_produto.standalone"
    TARVO_CENTRAL_PLANO_VENDA = "tarvo.standard.central.vd_contrato_produto"
    TARVO_CENTRAL_SERVICOS_ADICIONAIS = "tarvo.standard.central"
    TARVO_PPPOE_PLANO_VENDA_RESTRICT = "tarvo.standard.vd_contrato_produto.restrict"
    TARVO_LEGACY = "tarvo"
    API = "aaa.api.v1"
    VOK_CENTRAL = "vok.central"
    RADIUS = "radius"
    HALVEX = "halvex"
    INTEGRATOR = "integrator"
    INTEGRATOR_CENTRAL = "integrator.central"
    PLEXA = "plexa"
    BRIMO = "brimo"
    SALVI = "salvi"
    FOSK = "fosk"
    MURN = "murn"
    DREVO = "drevo"


class Client:
    """Stand-in client: keeps its keyword arguments."""

    def __init__(self, **arguments: Any) -> None:
        self.__dict__.update(arguments)


class Wrapped(IntegrationInterface):
    """Stand-in integration class: keeps its client."""

    def __init__(self, client: Any) -> None:
        self.client = client

    def authenticate(self, username: Any, password: Any) -> Any:
        return self.client.validate(username, password)

    def authorizate(self, username: Any) -> Any:
        return self.client.get_plans(username)


class WebAgent:
    def __init__(self, host: Any, ip: Any = None) -> None:
        self.host = host
        self.ip = ip


class APIIntegration(Wrapped):
    """The generic login's integration class."""


class Integration:
    @staticmethod
    def load(provider: Any, host_ip: Any) -> IntegrationInterface:
        tarvo_rows = (
            IntegrationTypes.TARVO_PPPOE_PLANO_VENDA,
            IntegrationTypes.TARVO_CENTRAL_PLANO_VENDA,
            IntegrationTypes.TARVO_CENTRAL_PLANO_AVULSO,
            IntegrationTypes.TARVO_PPPOE_PLANO_VENDA_RESTRICT,
            IntegrationTypes.TARVO_PPPOE_SERVICOS_ADICIONAIS,
            IntegrationTypes.TARVO_CENTRAL_SERVICOS_ADICIONAIS,
        )
        for member in tarvo_rows:
            if provider["type"] == member:
                return Wrapped(Client(token=provider["secret"], url_base=provider["host"]))
        if provider["type"] == IntegrationTypes.HALVEX:
            return Wrapped(Client(host=provider["host"], token=provider["secret"]))
        if provider["type"] == IntegrationTypes.API:
            return APIIntegration(WebAgent(host=provider["host"], ip=host_ip))
        for member in (
            IntegrationTypes.VOK_CENTRAL,
            IntegrationTypes.INTEGRATOR,
            IntegrationTypes.INTEGRATOR_CENTRAL,
            IntegrationTypes.PLEXA,
            IntegrationTypes.BRIMO,
        ):
            if provider["type"] == member:
                return Wrapped(Client(host=provider["host"], token=provider["secret"]))
        if provider["type"] == IntegrationTypes.SALVI:
            return Wrapped(Client(host=provider["host"]))
        for member in (IntegrationTypes.FOSK, IntegrationTypes.MURN):
            if provider["type"] == member:
                return Wrapped(Client(host=provider["host"], token=provider["secret"]))
        if provider["type"] == IntegrationTypes.DREVO:
            return Wrapped(Client(host=provider["host"], secret=provider["secret"]))
        if provider["type"] == IntegrationTypes.RADIUS:
            nasip = provider["nasip"] if "nasip" in provider else "127.0.0.1"
            return Wrapped(
                Client(
                    host=provider["host"],
                    secret=provider["secret"],
                    port=provider["port"],
                    nasip=nasip,
                )
            )
        raise ValueError(f"no integration for the provider type {provider['type']!r}")
