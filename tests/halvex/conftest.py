import pytest

from support.peer import Peer


@pytest.fixture(scope="module")
def shared_peer(ca):
    """One Halvex peer for the module: stopping a peer takes half a second."""
    server = Peer(ca)
    yield server
    server.close()


@pytest.fixture
def peer(shared_peer):
    """The module's peer, without routes or recorded requests."""
    shared_peer._routes.clear()
    shared_peer.requests.clear()
    return shared_peer
