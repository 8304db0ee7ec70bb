"""The mail resources on the development host, over real HTTP: the demo mail configuration
service answers the organisation's record, a confirmation mail reaches the SMTP server, and
its code applies the address through the host's demo video-on-demand service and
storefront."""

import re
import socket
import threading
from collections.abc import Iterator

import pytest
import requests
from werkzeug.serving import make_server

from devhost.app import create_app
from vantix.qel.aaa import postdesk
from vantix.qel.aaa.auth import Auth
from vantix.qel.aaa.config import Config

TOKEN = "0123456789abcdef" * 8


@pytest.fixture
def devhost(smtp, host_db, stores, monkeypatch) -> Iterator[str]:
    """The development host on a free loopback port, its demo organisation's mail record
    naming the test SMTP server; yields its address (host and port)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    base = f"http://127.0.0.1:{port}"
    settings = {
        "MAILSERVER_API_TOKEN": TOKEN,
        "MAIL_CONFIG_URL": f"{base}/demo/mail",
        "VOD_URL": f"{base}/demo/vod/",
        "STOREFRONT_URL": f"{base}/demo/store?",
        "ORGANISATIONS": {"localhost": {"public_hosts": [f"127.0.0.1:{port}"]}},
        "DEMO_MAIL_CONFIG": [
            {
                "organization": "localhost",
                "provider": "127.0.0.1",
                "port": smtp.port,
                "user": smtp.user,
                "password": smtp.password,
                "namesender": "Orvela Demo",
                "emailsender": "noreply@localhost",
            }
        ],
    }
    # The session cache of the `stores` fixture: create_app replaces every setting.
    settings["SESSION_CACHE_URL"] = Config.get("SESSION_CACHE_URL")
    monkeypatch.setattr(postdesk, "DB", host_db)
    server = make_server("127.0.0.1", port, create_app(settings), threaded=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"127.0.0.1:{port}"
    server.shutdown()


def test_the_demo_mail_service_wants_the_token(devhost):
    url = f"http://{devhost}/demo/mail"
    assert requests.get(url, timeout=5).status_code == 401
    answer = requests.get(url, headers={"Authorization": f"Bearer {TOKEN}"}, timeout=5)
    assert answer.json()[0]["organization"] == "localhost"


def test_an_address_is_confirmed_through_the_development_host(devhost, smtp, host_db):
    account = host_db.Account(username="ana", name="Ana", email="ana@old.example")
    host_db.session.add(account)
    host_db.session.commit()
    access = Auth.auth_account(host_db, account)["data"]["token"]
    host_db.end_session()

    url = f"http://{devhost}/confirmation"
    headers = {"Domain": "localhost"}
    query = {"t": access, "email": "ana@new.example"}
    assert requests.post(url, params=query, headers=headers, timeout=10).json() == {"status": "200"}
    code = re.search(r"hash=([0-9a-f]{128})", smtp.mails[0].html).group(1)
    assert requests.patch(url, params={"hash": code}, headers=headers, timeout=10).json() == 200
    assert requests.get(url, params={"t": access}, timeout=10).json() == 200
    row = host_db.on("Account").query.filter_by(username="ana").first()
    assert (row.email, row.validated_email, row.managerurl) == ("ana@new.example", True, devhost)
