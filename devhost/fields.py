"""Fields of a development-host request."""

from typing import Any

from flask import request

from vantix.qel.aaa.utils import json_body


def request_fields() -> Any:
    """The request's JSON object, or its form when the body holds no JSON object."""
    fields = json_body()
    return fields if isinstance(fields, dict) else request.form
