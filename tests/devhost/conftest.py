"""Peers of the development host's sign-in tests: the ISP peer, and the Brimo peer on
127.0.0.1:443."""

import pytest

from support.brimo import brimo, shared_brimo  # noqa: F401
from support.peer import Peer


@pytest.fixture
def isp_peer(peer) -> Peer:
    """The ISP's peer, without routes or recorded requests."""
    return peer
