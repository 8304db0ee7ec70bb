"""The demo mail server (`python -m devhost.mailserver`): it prints each mail it receives and
nothing else per mail, and a client that does not trust its CA costs one line."""

import re
import signal
import smtplib
import ssl
import subprocess
import sys
from email.message import EmailMessage
from pathlib import Path

import pytest

from support.peer import closed_port

ROOT = Path(__file__).parent.parent.parent


def mail(n: int) -> EmailMessage:
    message = EmailMessage()
    message["From"], message["To"], message["Subject"] = "a@x.example", "b@y.example", f"mail {n}"
    message.set_content(f"<p>body {n}</p>", subtype="html")
    return message


def test_mails_and_a_failed_handshake(tmp_path):
    port, ca = closed_port(), tmp_path / "mail-ca.pem"
    server = subprocess.Popen(
        [sys.executable, "-u", "-m", "devhost.mailserver", "--port", str(port), "--ca", str(ca)],
        cwd=ROOT,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        started = server.stdout.readline()
        assert started.startswith(f"SMTP with STARTTLS and AUTH on 127.0.0.1:{port}")
        trusting = ssl.create_default_context(cafile=str(ca))
        for n in (1, 2):
            with smtplib.SMTP("127.0.0.1", port, timeout=10) as client:
                client.starttls(context=trusting)
                client.login("demo", "demo-mail-password")
                client.send_message(mail(n))
        with smtplib.SMTP("127.0.0.1", port, timeout=10) as client:
            with pytest.raises(ssl.SSLCertVerificationError):
                client.starttls(context=ssl.create_default_context())
    finally:
        server.send_signal(signal.SIGINT)
        out, err = server.communicate(timeout=10)
    *mails, refused = out.splitlines()
    assert mails == [
        "--- mail from a@x.example to b@y.example",
        "Subject: mail 1",
        "<p>body 1</p>",
        "",
        "--- mail from a@x.example to b@y.example",
        "Subject: mail 2",
        "<p>body 2</p>",
        "",
    ]
    assert re.fullmatch(
        rf"--- STARTTLS failed: .*unknown ca.*; a client must trust {re.escape(str(ca))}", refused
    )
    assert err == ""
