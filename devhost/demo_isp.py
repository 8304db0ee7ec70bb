"""A demo ISP for the development host: a generic HTTP login endpoint on this host.

POST /demo/isp (form: username, password, ip) answers 200 for a good login and 401
otherwise; GET /demo/isp?username=... answers the subscriber's plans as comma-separated
text, 401 for an unknown subscriber. Subscribers come from the setting DEMO_ISP_USERS.
"""

import hmac

from flask import Blueprint, request

from vantix.qel.aaa.config import Config

blueprint = Blueprint("demo_isp", __name__)


def subscriber(username: str | None) -> dict | None:
    users = Config.get("DEMO_ISP_USERS", {})
    return users.get(username) if username else None


@blueprint.post("/demo/isp")
def login():
    user = subscriber(request.form.get("username"))
    typed = request.form.get("password", "").encode()
    if user is None or not hmac.compare_digest(typed, str(user.get("password", "")).encode()):
        return "", 401
    return "", 200


@blueprint.get("/demo/isp")
def plans():
    user = subscriber(request.args.get("username"))
    if user is None:
        return "", 401
    return ", ".join(user.get("plans", [])), 200
