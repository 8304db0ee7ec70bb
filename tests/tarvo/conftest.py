"""Fixtures of the Tarvo adapter's tests: the Tarvo web service on a local peer and clients
of it."""

import pytest

from support.peer import Peer
from support.tarvo import TOKEN, Tarvo
from vantix.qel.aaa.tarvo import TarvoWebAgent


@pytest.fixture(scope="session")
def shared_peer(ca):
    peer = Peer(ca)
    yield peer
    peer.close()


@pytest.fixture
def peer(shared_peer) -> Peer:
    """One HTTPS peer for all of these tests (stopping a peer takes half a second), with no
    request recorded yet; each test scripts the routes it uses."""
    shared_peer.requests.clear()
    return shared_peer


@pytest.fixture
def tarvo(peer) -> Tarvo:
    return Tarvo(peer)


@pytest.fixture
def new_client(peer):
    """Builds a fresh client of the local Tarvo service, as the integration registry does."""
    return lambda: TarvoWebAgent(token=TOKEN, url_base=peer.url)


@pytest.fixture
def client(new_client) -> TarvoWebAgent:
    return new_client()
