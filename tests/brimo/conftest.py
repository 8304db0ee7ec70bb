import pytest

from support.brimo import brimo, shared_brimo  # noqa: F401

PARTNER_TOKEN = "0f4e3c2a-9b1d-4e5f-8a7b-6c5d4e3f2a1b"


@pytest.fixture
def partner(settings):
    """The platform's partner token, as an installation sets it."""
    settings.update(ORVELA_TOKEN=PARTNER_TOKEN)
    return PARTNER_TOKEN
