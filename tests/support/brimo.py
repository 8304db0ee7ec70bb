"""The Brimo peer: the Brimo client always calls HTTPS on port 443 of the configured host
name, so its peer listens on 127.0.0.1:443, one per test module."""

import pytest

from support.peer import Peer


@pytest.fixture(scope="module")
def shared_brimo(ca):
    try:
        server = Peer(ca, host="127.0.0.1", port=443)
    except OSError as error:
        pytest.skip(f"the Brimo peer needs to listen on 127.0.0.1:443: {error}")
    yield server
    server.close()


@pytest.fixture
def brimo(shared_brimo):
    """The Brimo peer, without routes or recorded requests."""
    shared_brimo.reset()
    return shared_brimo
