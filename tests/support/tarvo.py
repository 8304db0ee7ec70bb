"""A stand-in for the Tarvo web service on a local peer, and Tarvo records to script it."""

from __future__ import annotations

from typing import Any

import pytest

from support.peer import Answer, Peer, Recorded

TOKEN = "tarvo-api-token"
PASSWORD = "s3nha-Secreta"
EMAIL = "alice@example.com"
CONTRACT_PRODUCTS = "cliente_contrato_retornar_produtos_contrato_28145"
RESOURCES = [
    "radusuarios",
    "cliente",
    "cliente_contrato",
    "vd_contratos_produtos",
    "cliente_contrato_servicos",
    CONTRACT_PRODUCTS,
]


class Tarvo:
    """Answers every listing of the web service from the answers scripted for its search:
    the resource and the form's `qtype` and `query`, or `get_id` for the per-contract
    product resource. An unscripted search is answered `{}` (no `registros`)."""

    def __init__(self, peer: Peer):
        self.peer = peer
        self._answers: dict[tuple[str, str, str], Any] = {}
        for resource in RESOURCES:
            peer.on("POST", f"/webservice/v1/{resource}/", self._answer)

    def on(self, qtype: str, query: Any, answer: Any) -> None:
        """Scripts the answer to one search: a list of records (answered as `registros`), a
        JSON object, or an Answer. `qtype` "get_id" is the per-contract product resource."""
        resource = CONTRACT_PRODUCTS if qtype == "get_id" else qtype.split(".")[0]
        self._answers[(resource, qtype, str(query))] = answer

    @staticmethod
    def _search(request: Recorded) -> tuple[str, str, str]:
        resource = request.path.split("/")[3]
        form = dict(request.form)
        if resource == CONTRACT_PRODUCTS:
            return resource, "get_id", form.get("get_id", "")
        return resource, form.get("qtype", ""), form.get("query", "")

    def _answer(self, request: Recorded) -> Answer:
        answer = self._answers.get(self._search(request), {})
        if isinstance(answer, Answer):
            return answer
        if isinstance(answer, list):
            answer = {"registros": answer}
        return Answer(json=answer)

    @property
    def asked(self) -> list[tuple[str, str]]:
        """(`qtype`, `query`) of every request, in order; ("get_id", id) for the per-contract
        product resource. A resource that differs from the `qtype`'s shows in front of it."""
        searches = []
        for request in self.peer.requests:
            resource, qtype, query = self._search(request)
            if qtype != "get_id" and qtype.split(".")[0] != resource:
                qtype = f"{resource}?{qtype}"
            searches.append((qtype, query))
        return searches

    @property
    def forms(self) -> list[list[tuple[str, str]]]:
        return [request.form for request in self.peer.requests]

    @property
    def pages(self) -> list[str]:
        """The `rp` of every request, in order."""
        return [dict(form)["rp"] for form in self.forms]

    def clear(self) -> None:
        """Forgets the requests so far; the scripted answers stay."""
        self.peer.requests.clear()


def form(qtype: str, query: Any, sortname: str | None = None, rp: str = "10", **more: Any):
    """The form body of a listing request: the three search keys, the defaults, then more."""
    fields = [
        ("qtype", qtype),
        ("query", str(query)),
        ("sortname", sortname or qtype),
        ("oper", "="),
        ("page", "1"),
        ("rp", rp),
        ("sortorder", "desc"),
    ]
    return fields + [(key, str(value)) for key, value in more.items()]


def user(id: int, contract: Any = 70, ativo: str = "S", login: str = "alice") -> dict:
    return {"id": id, "login": login, "senha": PASSWORD, "ativo": ativo, "id_contrato": contract}


def customer(id: int, ativo: str = "S", senha: str = PASSWORD) -> dict:
    return {"id": id, "hotsite_email": EMAIL, "ativo": ativo, "senha": senha}


def contract(id: int, status: str = "A", customer: int = 5, plan: int | None = None) -> dict:
    return {
        "id": id,
        "id_cliente": customer,
        "status_internet": status,
        "id_vd_contrato": id * 10 if plan is None else plan,
    }


def described(*descriptions: Any) -> list[dict]:
    """Product or service records with these descriptions."""
    return [{"id": index, "descricao": text} for index, text in enumerate(descriptions, 1)]


def expect(call, outcome: Any) -> None:
    """Runs call(). `outcome` is its answer, an exception class, or an exception whose exact
    class and arguments the raised one must have."""
    if isinstance(outcome, BaseException):
        with pytest.raises(type(outcome)) as raised:
            call()
        assert type(raised.value) is type(outcome)
        assert raised.value.args == outcome.args
    elif isinstance(outcome, type) and issubclass(outcome, BaseException):
        with pytest.raises(outcome):
            call()
    else:
        assert call() == outcome
