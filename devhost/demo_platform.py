"""Demo stand-ins of the platform services that the mail resources call, for the development
host, served on a loopback port of their own (setting DEMO_PLATFORM_PORT) by a server thread
of their own, so that a mail request never waits for a worker of the host that is busy with
mail requests itself.

GET /mail answers the mail configuration records of the setting DEMO_MAIL_CONFIG to a request
that carries the mail service token (MAILSERVER_API_TOKEN) as its bearer token, and 401
otherwise. PUT /vod/profile-vod/<address> and PUT /store answer 200: the video-on-demand
service and the storefront hearing of a changed address.
"""

import hmac
import logging
import threading

from flask import Flask, jsonify, request
from werkzeug.serving import ThreadedWSGIServer, WSGIRequestHandler

from vantix.qel.aaa.config import Config

DEFAULT_PORT = 8002

logger = logging.getLogger(__name__)
app = Flask("demo_platform")


@app.get("/mail")
def mail_configuration():
    token = Config.get("MAILSERVER_API_TOKEN")
    given = request.headers.get("Authorization", "").encode()
    if not token or not hmac.compare_digest(given, f"Bearer {token}".encode()):
        return "", 401
    return jsonify(Config.get("DEMO_MAIL_CONFIG", []))


@app.put("/vod/profile-vod/<path:address>")
def vod_profile(address: str):
    logger.info("demo video-on-demand service: a profile moves to %s", address)
    return "", 200


@app.put("/store")
def storefront():
    logger.info("demo storefront: e-mail change to %s", request.args.get("newmail"))
    return "", 200


class _Server(ThreadedWSGIServer):
    # Every worker process of a host under a multi-process server binds the port.
    allow_reuse_port = True


class _Handler(WSGIRequestHandler):
    def log_request(self, *args) -> None:
        """The host logs the mail requests; a line per platform request would repeat them."""


def start() -> ThreadedWSGIServer | None:
    """Serves the stand-ins on 127.0.0.1:DEMO_PLATFORM_PORT from a daemon thread when the
    settings hold demo mail records; the server, or None. `shutdown()` stops it."""
    if not Config.get("DEMO_MAIL_CONFIG"):
        return None
    port = int(Config.get("DEMO_PLATFORM_PORT", DEFAULT_PORT))
    server = _Server("127.0.0.1", port, app, _Handler)
    threading.Thread(target=server.serve_forever, name="demo-platform", daemon=True).start()
    return server
