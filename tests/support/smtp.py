"""A real SMTP server on loopback (aiosmtpd) that requires STARTTLS and then AUTH, and
records each login attempt and each mail as it arrived; fixtures for one server for the run
(`smtp`) whose certificate the test CA signed, which STARTTLS then trusts (`trusted_ca`)."""

from __future__ import annotations

import socket
import ssl
from collections.abc import Iterator
from dataclasses import dataclass
from email import message_from_bytes
from email.message import Message
from typing import Any

import pytest
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

from support import environment


@dataclass
class Received:
    """One mail as the server received it."""

    mail_from: str
    rcpt_tos: list[str]
    content: bytes  # the message's bytes on the wire

    @property
    def message(self) -> Message:
        return message_from_bytes(self.content)

    @property
    def html(self) -> str:
        (part,) = self.message.get_payload()
        return part.get_payload(decode=True).decode(part.get_content_charset())


class MailServer:
    """An SMTP server on 127.0.0.1 with a certificate for `name` from `ca` (None: no TLS at
    all), accepting the login `user`/`password` after STARTTLS only."""

    def __init__(
        self, ca: Any, name: str = "127.0.0.1", user: str = "mailer", password: str = "mail-secret"
    ) -> None:
        self.user, self.password = user, password
        self.logins: list[tuple[str, str]] = []
        self.mails: list[Received] = []
        tls_context = None
        if ca is not None:
            tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ca.issue_cert(name).configure_cert(tls_context)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self._controller = Controller(
            self,
            hostname="127.0.0.1",
            port=self.port,
            server_hostname="mail.test",
            tls_context=tls_context,
            require_starttls=tls_context is not None,
            auth_require_tls=tls_context is not None,
            auth_required=tls_context is not None,
            authenticator=self._check,
        )
        self._controller.start()

    def _check(self, server, session, envelope, mechanism, auth_data) -> AuthResult:
        login, password = auth_data.login.decode(), auth_data.password.decode()
        self.logins.append((login, password))
        return AuthResult(success=(login, password) == (self.user, self.password), handled=False)

    async def handle_DATA(self, server, session, envelope) -> str:
        self.mails.append(
            Received(envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content)
        )
        return "250 OK"

    def reset(self) -> None:
        self.logins.clear()
        self.mails.clear()

    def stop(self) -> None:
        self._controller.stop()


@pytest.fixture(scope="session")
def trusted_ca(ca, tmp_path_factory) -> Iterator:
    """The test CA, trusted by the TLS context of STARTTLS (the system trust store reads
    SSL_CERT_FILE) as requests trusts it."""
    bundle = tmp_path_factory.mktemp("smtp-ca") / "ca.pem"
    ca.cert_pem.write_to_path(str(bundle))
    with environment.variable("SSL_CERT_FILE", str(bundle)):
        yield ca


@pytest.fixture(scope="session")
def shared_mail_server(trusted_ca) -> Iterator[MailServer]:
    server = MailServer(trusted_ca)
    yield server
    server.stop()


@pytest.fixture
def smtp(shared_mail_server) -> MailServer:
    """The organisation's SMTP server (STARTTLS, then AUTH), with nothing recorded."""
    shared_mail_server.reset()
    return shared_mail_server
