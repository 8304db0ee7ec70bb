"""A demo ISP for the development host: a generic HTTP login endpoint, served on a loopback
port of its own (setting DEMO_ISP_PORT) by a server thread of its own, so that a sign-in never
waits for a worker of the host that is busy with sign-ins itself.

POST /demo/isp (form: username, password, ip) answers 200 for a good login and 401
otherwise; GET /demo/isp?username=... answers the subscriber's plans as comma-separated
text, 401 for an unknown subscriber. Subscribers come from the setting DEMO_ISP_USERS.
"""

import hmac
import threading

from flask import Flask, request
from werkzeug.serving import ThreadedWSGIServer, WSGIRequestHandler

from vantix.qel.aaa.config import Config

DEFAULT_PORT = 8001

app = Flask("demo_isp")


def subscriber(username: str | None) -> dict | None:
    users = Config.get("DEMO_ISP_USERS", {})
    return users.get(username) if username else None


@app.post("/demo/isp")
def login():
    user = subscriber(request.form.get("username"))
    typed = request.form.get("password", "").encode()
    if user is None or not hmac.compare_digest(typed, str(user.get("password", "")).encode()):
        return "", 401
    return "", 200


@app.get("/demo/isp")
def plans():
    user = subscriber(request.args.get("username"))
    if user is None:
        return "", 401
    return ", ".join(user.get("plans", [])), 200


class _Server(ThreadedWSGIServer):
    # Every worker process of a host under a multi-process server binds the port; the kernel
    # spreads the connections over them.
    allow_reuse_port = True


class _Handler(WSGIRequestHandler):
    def log_request(self, *args) -> None:
        """The host logs the sign-ins; a line per ISP request would only repeat them."""


def start() -> ThreadedWSGIServer | None:
    """Serves the demo ISP on 127.0.0.1:DEMO_ISP_PORT from a daemon thread when the settings
    list demo subscribers; the server, or None. `shutdown()` stops it."""
    if not Config.get("DEMO_ISP_USERS"):
        return None
    server = _Server("127.0.0.1", int(Config.get("DEMO_ISP_PORT", DEFAULT_PORT)), app, _Handler)
    threading.Thread(target=server.serve_forever, name="demo-isp", daemon=True).start()
    return server
