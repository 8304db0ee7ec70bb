import pytest

from support.peer import Peer

PARTNER_TOKEN = "0f4e3c2a-9b1d-4e5f-8a7b-6c5d4e3f2a1b"


@pytest.fixture(scope="module")
def shared_brimo(ca):
    """The Brimo peer: the client always calls HTTPS on the default port of the host name."""
    try:
        server = Peer(ca, host="127.0.0.1", port=443)
    except OSError as error:
        pytest.skip(f"the Brimo peer needs to listen on 127.0.0.1:443: {error}")
    yield server
    server.close()


@pytest.fixture
def brimo(shared_brimo):
    """The Brimo peer, without routes or recorded requests."""
    shared_brimo._routes.clear()
    shared_brimo.requests.clear()
    return shared_brimo


@pytest.fixture
def partner(settings):
    """The platform's partner token, as an installation sets it."""
    settings.update(ORVELA_TOKEN=PARTNER_TOKEN)
    return PARTNER_TOKEN
