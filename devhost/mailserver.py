"""python -m devhost.mailserver [--settings FILE] [--port PORT] [--ca FILE]

A local SMTP server for the development host that speaks as an organisation's mail server
must: STARTTLS with a certificate for 127.0.0.1 and localhost, then AUTH. It accepts the
login of the first DEMO_MAIL_CONFIG record of the settings, prints every mail it receives,
and writes the throw-away authority that signed its certificate to the --ca file: start the
development host with SSL_CERT_FILE pointing at that file so that STARTTLS trusts it.
"""

import argparse
import logging
import ssl
import time
import tomllib
from email import message_from_bytes
from pathlib import Path

import trustme
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, TLSSetupException

from devhost.app import DEFAULTS

# aiosmtpd's logger.
log = logging.getLogger("mail.log")


class LoginDataNotice(logging.Filter):
    """aiosmtpd 1.4 itself sets its deprecated `Session.login_data` on every successful AUTH
    and logs a deprecation warning each time; nothing here reads it. Only that record is
    dropped."""

    def filter(self, record: logging.LogRecord) -> bool:
        return not record.getMessage().startswith("Session.login_data is deprecated")


class Printer:
    def __init__(self, user: str, password: str, ca_file: Path) -> None:
        self.login = (user, password)
        self.ca_file = ca_file

    def check(self, server, session, envelope, mechanism, auth_data) -> AuthResult:
        given = (auth_data.login.decode(), auth_data.password.decode())
        return AuthResult(success=given == self.login, handled=False)

    async def handle_DATA(self, server, session, envelope) -> str:
        message = message_from_bytes(envelope.original_content)
        print(f"--- mail from {envelope.mail_from} to {', '.join(envelope.rcpt_tos)}")
        print(f"Subject: {message['Subject']}")
        for part in message.walk():
            if part.get_content_type() == "text/html":
                print(part.get_payload(decode=True).decode(part.get_content_charset()))
        return "250 OK"

    async def handle_exception(self, error: Exception) -> str:
        # A failed STARTTLS handshake (a client that does not trust the CA, say) is one line;
        # anything else is logged with its traceback, as aiosmtpd does by default.
        if isinstance(error, TLSSetupException):
            reason = error.__cause__ or error
            print(f"--- STARTTLS failed: {reason}; a client must trust {self.ca_file}")
        else:
            log.exception("SMTP session exception")
        return f"500 Error: ({type(error).__name__}) {error}"


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost.mailserver", description=__doc__)
    parser.add_argument("--settings", default=str(DEFAULTS), help="TOML settings file")
    parser.add_argument("--port", type=int, default=8025)
    parser.add_argument("--ca", default=".devhost/mail-ca.pem", help="where to write the CA")
    arguments = parser.parse_args()

    with open(arguments.settings, "rb") as file:
        (record, *_) = tomllib.load(file)["DEMO_MAIL_CONFIG"]
    authority = trustme.CA()
    Path(arguments.ca).parent.mkdir(parents=True, exist_ok=True)
    authority.cert_pem.write_to_path(arguments.ca)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    authority.issue_cert("127.0.0.1", "localhost").configure_cert(context)

    ca_file = Path(arguments.ca).resolve()
    printer = Printer(record["user"], record["password"], ca_file)
    log.addFilter(LoginDataNotice())
    controller = Controller(
        printer,
        hostname="127.0.0.1",
        port=arguments.port,
        tls_context=context,
        require_starttls=True,
        auth_require_tls=True,
        auth_required=True,
        authenticator=printer.check,
    )
    controller.start()
    print(f"SMTP with STARTTLS and AUTH on 127.0.0.1:{arguments.port}; CA in {ca_file}")
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        controller.stop()


if __name__ == "__main__":
    main()
