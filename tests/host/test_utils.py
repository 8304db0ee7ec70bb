"""The host's utilities that the modules rely on."""

import flask
import pytest

from vantix.qel.aaa.utils import AAAUtils, chunk, json_body

# Nested deeper than the interpreter's recursion limit lets the JSON parser go.
DEEP = b"[" * 100_000 + b"]" * 100_000


@pytest.mark.parametrize(
    "typed, unmasked, cpf, cnpj",
    [
        ("123.456.789-09", "12345678909", "123.456.789-09", "123.456.789-09"),
        ("12345678909", "12345678909", "123.456.789-09", "12345678909"),
        ("12.345.678/0001-95", "12345678000195", "12.345.678/0001-95", "12.345.678/0001-95"),
        ("12345678000195", "12345678000195", "12345678000195", "12.345.678/0001-95"),
        ("alice", "alice", "alice", "alice"),
        ("", "", "", ""),
    ],
)
def test_cpf_cnpj_forms(typed, unmasked, cpf, cnpj):
    assert AAAUtils.unmask_cpf_cnpj(typed) == unmasked
    assert AAAUtils.transform_to_cpf(typed) == cpf
    assert AAAUtils.transform_to_cnpj(typed) == cnpj
    assert len(AAAUtils.unmask_cpf_cnpj(AAAUtils.transform_to_cpf("12345678909"))) == 11


@pytest.mark.parametrize(
    "items, size, groups",
    [
        ([], 3, []),
        ([1, 2, 3], 3, [[1, 2, 3]]),
        ([1, 2, 3, 4], 3, [[1, 2, 3], [4]]),
        (iter(range(5)), 2, [[0, 1], [2, 3], [4]]),
    ],
)
def test_chunk(items, size, groups):
    assert list(chunk(items, size)) == groups


def test_chunk_refuses_sizes_below_one():
    with pytest.raises(ValueError):
        list(chunk([1], 0))


@pytest.mark.parametrize(
    "body, content_type, parsed",
    [
        (b'{"username": "alice"}', "application/json", {"username": "alice"}),
        (b"[1, [2, [3]]]", "application/json; charset=utf-8", [1, [2, [3]]]),
        (b'{"username": "alice"}', "application/x-www-form-urlencoded", None),
        (b'{"username": ', "application/json", None),
        (b'{"username": "\xff"}', "application/json", None),
        (b"", "application/json", None),
        (DEEP, "application/json", None),
        (b'{"a": ' * 50_000 + b"1" + b"}" * 50_000, "application/json", None),
    ],
    ids=[
        "object",
        "array",
        "form",
        "truncated",
        "bad-utf8",
        "empty",
        "deep-arrays",
        "deep-objects",
    ],
)
def test_json_body(body, content_type, parsed):
    app = flask.Flask("test")
    with app.test_request_context("/", method="POST", data=body, content_type=content_type):
        assert json_body() == parsed
        assert json_body(flask.request) == parsed
