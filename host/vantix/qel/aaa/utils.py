"""Small utilities of the host: CPF/CNPJ forms, chunking, and reading a request's JSON body."""

from collections.abc import Iterable, Iterator
from itertools import islice
from typing import Any

_MASK = str.maketrans("", "", ".-/ \t")


class AAAUtils:
    """CPF (11 digits, a person) and CNPJ (14 digits, a company) forms; called on the class."""

    @staticmethod
    def unmask_cpf_cnpj(value: str) -> str:
        """The number without its mask: dots, hyphens, slashes and blanks removed."""
        return value.translate(_MASK)

    @staticmethod
    def transform_to_cpf(value: str) -> str:
        """The masked CPF form 000.000.000-00, or the text unchanged when it is no CPF."""
        digits = AAAUtils.unmask_cpf_cnpj(value)
        if len(digits) != 11 or not (digits.isascii() and digits.isdigit()):
            return value
        return f"{digits[:3]}.{digits[3:6]}.{digits[6:9]}-{digits[9:]}"

    @staticmethod
    def transform_to_cnpj(value: str) -> str:
        """The masked CNPJ form 00.000.000/0000-00, or the text unchanged when it is no CNPJ."""
        digits = AAAUtils.unmask_cpf_cnpj(value)
        if len(digits) != 14 or not (digits.isascii() and digits.isdigit()):
            return value
        return f"{digits[:2]}.{digits[2:5]}.{digits[5:8]}/{digits[8:12]}-{digits[12:]}"


def chunk(items: Iterable, size: int) -> Iterator[list]:
    """The items in order, each once, in consecutive lists of at most `size` items."""
    if size < 1:
        raise ValueError("chunk size must be at least 1")
    iterator = iter(items)
    while group := list(islice(iterator, size)):
        yield group


def json_body(request: Any = None) -> Any:
    """The JSON body of `request` (the request being served when None), or None when it is
    not JSON or cannot be read: invalid JSON or UTF-8, or nested too deeply to parse."""
    if request is None:
        from flask import request
    try:
        return request.get_json(silent=True)
    except RecursionError:
        return None
