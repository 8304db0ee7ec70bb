"""A configured secret that cannot go out in a header or as a basic-auth password is refused
before any request, by an error that shows no piece of it (text, arguments, chained errors)."""

import pytest

from support.secrets import parts_in_error
from vantix.qel.aaa.fosk import FoskClient, FoskIntegration
from vantix.qel.aaa.halvex import Halvex, HalvexWebAgent
from vantix.qel.aaa.plexa import PlexaIntegration, PlexaWebAgent
from vantix.qel.aaa.vok import VokCentralIntegration, VokWebAgent

CORE = "Zk4pQ8wRt2Lm"

# (adapter, how its integration is built from host and secret, the subject of the error)
ADAPTERS = {
    "fosk": (lambda host, secret: FoskIntegration(FoskClient(host, secret)), "the Fosk token"),
    "halvex": (lambda host, secret: Halvex(HalvexWebAgent(host, secret)), "the Halvex token"),
    "plexa": (
        lambda host, secret: PlexaIntegration(PlexaWebAgent(host, secret)),
        "the Plexa token",
    ),
    "vok": (
        lambda host, secret: VokCentralIntegration(VokWebAgent(host, secret)),
        "the Vok token",
    ),
}

OUTSIDE_LATIN_1 = ["€", "\u0100", "\U0001f600", "\u2028"]
LINE_BREAKS = ["\r", "\n", "\r\nZq9: 1"]


def refusal(adapter: str, character: str) -> str:
    subject = ADAPTERS[adapter][1]
    line_break = character in LINE_BREAKS
    if adapter == "vok":
        return f"{subject} holds a " + ("line break" if line_break else "character outside Latin-1")
    if line_break:
        reason = "begins with white space or holds a line break"
    else:
        reason = "holds a character outside Latin-1"
    return f"{subject} cannot be sent in a header: it {reason}"


@pytest.mark.parametrize("adapter", ADAPTERS)
@pytest.mark.parametrize("character", OUTSIDE_LATIN_1 + LINE_BREAKS)
def test_an_unsendable_secret_is_refused_before_any_request(peer, leaks, adapter, character):
    secret = f"{CORE}{character}{CORE[::-1]}"
    integration = ADAPTERS[adapter][0](peer.url, secret)
    for call in (
        lambda: integration.authenticate("123.456.789-09", "pw"),
        lambda: integration.authorizate("123.456.789-09"),
    ):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == refusal(adapter, character)
        assert parts_in_error(raised.value, secret) == []
    assert peer.requests == []
    assert leaks(CORE, CORE[::-1]) == []


@pytest.mark.parametrize("adapter", ADAPTERS)
def test_a_latin_1_secret_still_goes_out(peer, adapter):
    secret = f"{CORE}ção\u00ff"
    integration = ADAPTERS[adapter][0](peer.url, secret)
    with pytest.raises(Exception) as raised:
        integration.authorizate("123.456.789-09")
    assert not isinstance(raised.value, (ValueError, UnicodeError))
    assert len(peer.requests) == 1
