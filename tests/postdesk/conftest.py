"""Fixtures of the mail resources: SMTP servers that require STARTTLS and AUTH, one HTTPS
peer playing the platform's mail configuration service, the video-on-demand service and the
storefront, the session cache, an SQLite database through the host's handle, and a Flask app
serving both resources with the host's templates."""

import json
from datetime import UTC, datetime, timedelta
from importlib.resources import files

import pytest
from flask import Flask
from flask_restful import Api

from support.peer import Peer
from support.smtp import MailServer
from vantix.qel.aaa import database, postdesk

DOMAIN = "isp.example"
PUBLIC_HOST = "portal.isp.example:8443"
MAIL_TOKEN = "Mt0" * 42 + "xy"  # 128 letters and digits
# Mail service tokens that cannot be sent in a header as they stand, around a distinctive core.
TOKEN_CORE = "Vq7ZtK2wXr9LmB4nHs6JdP8cFy3GkW5e"
MALFORMED_TOKENS = [
    f"{TOKEN_CORE}\n",
    f"\r\nX: {TOKEN_CORE}",
    f"{TOKEN_CORE}\r\nX-Extra: {TOKEN_CORE}",
    f" {TOKEN_CORE}",
    f"\t{TOKEN_CORE}",
    f"{TOKEN_CORE} ",
    f"{TOKEN_CORE}\u2603{TOKEN_CORE}",
]
ACCESS_TOKEN = "access-ana"
TEMPLATES = str(files("vantix.qel.aaa") / "templates")


def mail_record(server: MailServer, organization: str = DOMAIN, **changes) -> dict:
    record = {
        "organization": organization,
        "provider": "127.0.0.1",
        "port": server.port,
        "user": server.user,
        "password": server.password,
        "namesender": "ISP Exemplo",
        "emailsender": "noreply@isp.example",
    }
    record.update(changes)
    return record


@pytest.fixture
def services(peer, settings, smtp) -> Peer:
    """The peer as mail configuration service (answering the organisation's record),
    video-on-demand service (under /vod/) and storefront (/store), and the settings that
    name them."""
    settings.update(
        MAILSERVER_API_TOKEN=MAIL_TOKEN,
        MAIL_CONFIG_URL=f"{peer.url}/mail",
        VOD_URL=f"{peer.url}/vod/",
        STOREFRONT_URL=f"{peer.url}/store?",
        ORGANISATIONS={DOMAIN: {"public_hosts": [PUBLIC_HOST]}},
        POSTDESK_TIMEOUT=5,
    )
    peer.on("GET", "/mail", json=[mail_record(smtp)])
    return peer


@pytest.fixture
def db(host_db, monkeypatch):
    """The host's handle (also the module's own, which GET uses) with the account "ana",
    her session and its access-token record in the session cache."""
    monkeypatch.setattr(postdesk, "DB", host_db)
    now = datetime.now(UTC).replace(tzinfo=None)
    host_db.session.add_all(
        [
            host_db.Account(id=1, username="ana", name="Ana Souza", email="ana@old.example"),
            host_db.Account(id=2, username="rui", name="Rui", email="rui@isp.example"),
            host_db.RefreshToken(
                token="rt-ana", acc_id=1, created_at=now, expires_at=now + timedelta(hours=1)
            ),
        ]
    )
    host_db.session.commit()
    host_db.end_session()
    return host_db


@pytest.fixture
def cache(stores):
    session_cache, _ = stores
    session_cache.set(ACCESS_TOKEN, json.dumps({"rt": "rt-ana", "chgids": "*"}))
    return session_cache


@pytest.fixture
def client(services, db, cache):
    app = Flask("postdesk-tests", template_folder=TEMPLATES)
    database.init_app(app)
    api = Api(app)
    api.add_resource(postdesk.APIEmailConfirmation, "/confirmation")
    api.add_resource(postdesk.APIEmailPurchase, "/purchase")
    return app.test_client()


@pytest.fixture
def mailer_domains(monkeypatch) -> list:
    """The domains the resources build their mailers with."""
    domains = []
    mailer = postdesk.Email

    def build(domain):
        domains.append(domain)
        return mailer(domain=domain)

    monkeypatch.setattr(postdesk, "Email", build)
    return domains


def rows(db, model: str, **filters) -> list:
    """The rows of `model` as stored now (read in a session of their own)."""
    try:
        return db.on(model).query.filter_by(**filters).all()
    finally:
        db.end_session()
