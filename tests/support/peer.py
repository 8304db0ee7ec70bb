"""A local HTTPS server that plays a remote system (an ISP system, a platform service).

It answers scripted statuses and bodies per method and path and records every request as
it arrived: method, path, raw query, header names in their own case and order, and body.
"""

from __future__ import annotations

import json as jsonlib
import socket
import ssl
import sys
import threading
from collections.abc import Callable
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any
from urllib.parse import parse_qsl, urlsplit

_UNSET = object()


@dataclass
class Recorded:
    """One request as the peer received it."""

    method: str
    path: str
    query: str
    headers: list[tuple[str, str]]
    body: bytes

    def header(self, name: str) -> str | None:
        """The value of a header, by case-insensitive name; None when absent."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def header_names(self) -> list[str]:
        return [key for key, _ in self.headers]

    @property
    def form(self) -> list[tuple[str, str]]:
        """The body as form fields, in order."""
        return parse_qsl(self.body.decode(), keep_blank_values=True)

    @property
    def query_pairs(self) -> list[tuple[str, str]]:
        return parse_qsl(self.query, keep_blank_values=True)

    def json(self) -> Any:
        return jsonlib.loads(self.body)


@dataclass
class Answer:
    """What the peer answers: a JSON value or a raw body, after an optional stall. With
    `body_delay`, the headers and the first half of the body go out at once and the rest
    after that stall."""

    status: int = 200
    json: Any = _UNSET
    body: bytes | str = b""
    headers: dict[str, str] = field(default_factory=dict)
    delay: float = 0.0
    body_delay: float = 0.0

    def encoded(self) -> tuple[bytes, dict[str, str]]:
        headers = dict(self.headers)
        if self.json is not _UNSET:
            headers.setdefault("Content-Type", "application/json")
            return jsonlib.dumps(self.json).encode(), headers
        body = self.body.encode() if isinstance(self.body, str) else self.body
        return body, headers


Handler = Answer | Callable[[Recorded], Answer]


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address) -> None:
        # A client that hung up before the exchange ended is gone: nothing to report. Any
        # other failure is reported.
        if not _hung_up(sys.exception()):
            super().handle_error(request, client_address)


def _hung_up(error: BaseException | None) -> bool:
    """Whether the client ended the exchange: it closed or reset the connection (during the
    TLS handshake, or before the answer was out), or ended the handshake with an alert (it
    does not trust the certificate, say)."""
    if isinstance(error, ssl.SSLEOFError | ConnectionError):
        return True
    return isinstance(error, ssl.SSLError) and "_ALERT_" in (error.reason or "")


class Peer:
    """An HTTPS (or plain HTTP) server on a loopback address, started at construction."""

    def __init__(
        self,
        ca: Any = None,
        host: str = "127.0.0.1",
        port: int = 0,
        server_name: str | None = None,
    ):
        self.requests: list[Recorded] = []
        self._routes: dict[tuple[str, str], Handler] = {}
        self._closing = threading.Event()
        self._server = _Server((host, port), self._handler_class())
        self.tls = ca is not None
        if self.tls:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ca.issue_cert(server_name or host, "localhost", "127.0.0.1", "::1").configure_cert(
                context
            )
            # The handshake runs in the request's thread, so a stalled client stalls nobody else.
            self._server.socket = context.wrap_socket(
                self._server.socket, server_side=True, do_handshake_on_connect=False
            )
        self.host = host
        self.port = self._server.server_address[1]
        # A short poll interval keeps close() quick.
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True
        )
        self._thread.start()

    @property
    def url(self) -> str:
        """Base URL without a trailing slash."""
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{self.host}:{self.port}"

    def on(self, method: str, path: str, answer: Handler | None = None, **fields: Any) -> None:
        """Answers `method` on `path` (exact, without query) with `answer`, or with an Answer
        built from `fields` (status, json, body, headers, delay). A callable answer gets the
        Recorded request and returns the Answer."""
        self._routes[(method.upper(), path)] = answer if answer is not None else Answer(**fields)

    def reset(self) -> None:
        """Forgets every route and every recorded request."""
        self._routes.clear()
        self.requests.clear()

    def close(self) -> None:
        self._closing.set()
        self._server.shutdown()
        self._server.server_close()

    def _answer(self, request: Recorded) -> Answer:
        handler = self._routes.get((request.method, request.path))
        if handler is None:
            return Answer(status=404, body=f"no route for {request.method} {request.path}")
        return handler(request) if callable(handler) else handler

    def _handler_class(self) -> type[BaseHTTPRequestHandler]:
        peer = self

        class RequestHandler(BaseHTTPRequestHandler):
            def _serve(self) -> None:
                target = urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                recorded = Recorded(
                    method=self.command,
                    path=target.path,
                    query=target.query,
                    headers=list(self.headers.items()),
                    body=self.rfile.read(length) if length else b"",
                )
                peer.requests.append(recorded)
                answer = peer._answer(recorded)
                if answer.delay and peer._closing.wait(answer.delay):
                    return
                body, headers = answer.encoded()
                self.send_response(answer.status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if answer.body_delay:
                    half = len(body) // 2
                    self.wfile.write(body[:half])
                    self.wfile.flush()
                    if peer._closing.wait(answer.body_delay):
                        return
                    body = body[half:]
                self.wfile.write(body)

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _serve

            def log_message(self, format: str, *args: Any) -> None:
                pass

        return RequestHandler


def closed_port() -> int:
    """A loopback TCP port that nothing listens on: connecting to it is refused at once."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
