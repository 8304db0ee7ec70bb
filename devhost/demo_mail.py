"""Stand-ins of the platform services that the mail resources call, for the development host.

GET /demo/mail answers the mail configuration records of the setting DEMO_MAIL_CONFIG to a
request that carries the mail service token (MAILSERVER_API_TOKEN) as its bearer token, and
401 otherwise. PUT /demo/vod/profile-vod/<address> and PUT /demo/store answer 200: the
video-on-demand service and the storefront hearing of a changed address.
"""

import hmac
import logging

from flask import Blueprint, jsonify, request

from vantix.qel.aaa.config import Config

logger = logging.getLogger(__name__)
blueprint = Blueprint("demo_mail", __name__)


@blueprint.get("/demo/mail")
def mail_configuration():
    token = Config.get("MAILSERVER_API_TOKEN")
    given = request.headers.get("Authorization", "").encode()
    if not token or not hmac.compare_digest(given, f"Bearer {token}".encode()):
        return "", 401
    return jsonify(Config.get("DEMO_MAIL_CONFIG", []))


@blueprint.put("/demo/vod/profile-vod/<path:address>")
def vod_profile(address: str):
    logger.info("demo video-on-demand service: profile moves to %s", address)
    return "", 200


@blueprint.put("/demo/store")
def storefront():
    logger.info("demo storefront: e-mail change %s", dict(request.args))
    return "", 200
