"""The HTTPS peer stays quiet about a client that hangs up before the exchange ends (during
the TLS handshake, refusing the certificate included, or before the answer), and reports
every other failure of a request."""

import socket
import ssl
import struct
import threading
import time

import pytest
import requests
import trustme

REPORT = "Exception occurred during processing of request"


def hang_up_after_client_hello(peer, ca) -> None:
    """Sends the client's first handshake message, then closes the connection."""
    context = ssl.create_default_context()
    ca.configure_trust(context)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    client = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    with pytest.raises(ssl.SSLWantReadError):
        client.do_handshake()
    with socket.create_connection((peer.host, peer.port)) as connection:
        connection.sendall(outgoing.read())


def hang_up_before_the_answer(peer, ca) -> None:
    """Sends a request and resets the connection while the peer stalls before answering."""
    peer.on("GET", "/slow", body="answer", delay=0.3)
    context = ssl.create_default_context()
    ca.configure_trust(context)
    connection = context.wrap_socket(
        socket.create_connection((peer.host, peer.port)), server_hostname="127.0.0.1"
    )
    connection.sendall(b"GET /slow HTTP/1.1\r\nHost: x\r\n\r\n")
    deadline = time.monotonic() + 10
    while not peer.requests and time.monotonic() < deadline:
        time.sleep(0.01)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def refuse_the_certificate(peer, ca) -> None:
    """A client that trusts another authority ends the handshake with an alert."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    trustme.CA().configure_trust(context)
    with socket.create_connection((peer.host, peer.port)) as connection:
        with pytest.raises(ssl.SSLCertVerificationError):
            context.wrap_socket(connection, server_hostname="127.0.0.1")


def speak_plain_http(peer, ca) -> None:
    with socket.create_connection((peer.host, peer.port)) as connection:
        connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        connection.recv(100)


def fail_in_the_route(peer, ca) -> None:
    def fail(request):
        raise RuntimeError("route failed")

    peer.on("GET", "/fail", fail)
    with pytest.raises(requests.ConnectionError):
        requests.get(f"{peer.url}/fail", timeout=10)


@pytest.mark.parametrize(
    "client, reported",
    [
        (hang_up_after_client_hello, False),
        (hang_up_before_the_answer, False),
        (refuse_the_certificate, False),
        # Not a hang-up: a client that speaks no TLS, a route that fails.
        (speak_plain_http, True),
        (fail_in_the_route, True),
    ],
)
def test_what_the_peer_reports(make_peer, ca, capfd, monkeypatch, client, reported):
    peer = make_peer()
    # The server ends each connection with shutdown_request, after its report.
    served, shutdown_request = threading.Event(), peer._server.shutdown_request
    monkeypatch.setattr(
        peer._server, "shutdown_request", lambda r: (shutdown_request(r), served.set())
    )
    client(peer, ca)
    assert served.wait(timeout=10)
    assert (REPORT in capfd.readouterr().err) is reported
