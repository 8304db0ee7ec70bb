"""One local HTTPS peer for the module's tests: starting and stopping a peer per test costs
half a second each."""

from collections.abc import Iterator

import pytest

from support.peer import Peer


@pytest.fixture(scope="module")
def module_peer(ca) -> Iterator[Peer]:
    peer = Peer(ca)
    yield peer
    peer.close()


@pytest.fixture
def peer(module_peer) -> Peer:
    """The module's peer with no requests recorded yet; each test scripts the answers it uses."""
    module_peer.requests.clear()
    return module_peer
