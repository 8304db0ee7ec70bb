"""One Fosk peer for the whole module: closing a peer waits for its serving loop."""

import pytest

from support.peer import Peer


@pytest.fixture(scope="module")
def shared_peer(ca):
    peer = Peer(ca)
    yield peer
    peer.close()


@pytest.fixture
def peer(shared_peer):
    """The module's peer, with no routes and no recorded requests."""
    shared_peer._routes.clear()
    shared_peer.requests.clear()
    return shared_peer
