"""The mail resources on the development host, over real HTTP: the demo platform services
answer the organisation's mail record, a confirmation mail reaches the SMTP server, and its
code applies the address through the demo video-on-demand service and storefront."""

import re
import socket
import threading
from collections.abc import Iterator

import pytest
import requests
from werkzeug.serving import make_server

from devhost import demo_platform
from devhost.app import create_app
from vantix.qel.aaa import postdesk
from vantix.qel.aaa.config import Config

TOKEN = "0123456789abcdef" * 8


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def devhost(smtp, host_db, stores, settings, monkeypatch) -> Iterator[str]:
    """The development host and its demo platform services on free loopback ports, the demo
    organisation's mail record naming the test SMTP server; yields the host's address."""
    port, platform = free_port(), free_port()
    demo = f"http://127.0.0.1:{platform}"
    values = {
        "MAILSERVER_API_TOKEN": TOKEN,
        "DEMO_PLATFORM_PORT": platform,
        "MAIL_CONFIG_URL": f"{demo}/mail",
        "VOD_URL": f"{demo}/vod/",
        "STOREFRONT_URL": f"{demo}/store?",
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
        # The session cache of the `stores` fixture: create_app replaces every setting.
        "SESSION_CACHE_URL": Config.get("SESSION_CACHE_URL"),
    }
    monkeypatch.setattr(postdesk, "DB", host_db)
    server = make_server("127.0.0.1", port, create_app(values), threaded=True)
    platform_server = demo_platform.start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"127.0.0.1:{port}"
    server.shutdown()
    platform_server.shutdown()
    platform_server.server_close()


def test_the_demo_mail_service_wants_the_token(devhost):
    url = Config.get("MAIL_CONFIG_URL")
    assert requests.get(url, timeout=5).status_code == 401
    answer = requests.get(url, headers={"Authorization": f"Bearer {TOKEN}"}, timeout=5)
    assert answer.json()[0]["organization"] == "localhost"


def test_an_address_is_confirmed_through_the_development_host(devhost, smtp, host_db):
    base = f"http://{devhost}"
    opened = requests.post(
        f"{base}/demo/session", json={"username": "ana", "email": "ana@old.example"}, timeout=10
    )
    access = opened.json()["t"]

    url = f"{base}/confirmation"
    headers = {"Domain": "localhost"}
    query = {"t": access, "email": "ana@new.example"}
    assert requests.post(url, params=query, headers=headers, timeout=10).json() == {"status": "200"}
    code = re.search(r"hash=([0-9a-f]{128})", smtp.mails[0].html).group(1)
    assert requests.get(url, params={"t": access}, timeout=10).json() == {"status": "404"}
    assert requests.patch(url, params={"hash": code}, headers=headers, timeout=10).json() == 200
    assert requests.get(url, params={"t": access}, timeout=10).json() == 200
    row = host_db.on("Account").query.filter_by(username="ana").first()
    assert (row.email, row.validated_email, row.managerurl) == ("ana@new.example", True, devhost)

    purchase = {
        "providerUrl": base,
        "user": "ana",
        "email": "ana@new.example",
        "movie_name": "O Filme",
        "vantix": "42",
    }
    assert (
        requests.post(f"{base}/purchase", json=purchase, headers=headers, timeout=10).json() == 200
    )
    assert smtp.mails[1].message["Subject"] == "Seu link de compra"
