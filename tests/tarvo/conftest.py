"""Fixtures of the Tarvo adapter's tests: the Tarvo web service on a local peer and clients
of it."""

import pytest

from support.tarvo import TOKEN, Tarvo
from vantix.qel.aaa.tarvo import TarvoWebAgent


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
