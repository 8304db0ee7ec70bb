"""Peers of the development host's sign-in tests: one ISP peer for the module, and the Brimo
peer on 127.0.0.1:443."""

from collections.abc import Iterator

import pytest

from support.brimo import brimo, shared_brimo  # noqa: F401
from support.peer import Peer


@pytest.fixture(scope="module")
def shared_isp(ca) -> Iterator[Peer]:
    peer = Peer(ca)
    yield peer
    peer.close()


@pytest.fixture
def isp_peer(shared_isp) -> Peer:
    """The module's ISP peer, without routes or recorded requests."""
    shared_isp._routes.clear()
    shared_isp.requests.clear()
    return shared_isp
