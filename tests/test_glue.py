"""Behaviour that every module gets from the glue library, shown on built modules."""

import pytest

from vantix.qel.aaa.drevolink import DrevoLink
from vantix.qel.aaa.vok import VokWebAgent


@pytest.mark.parametrize(
    "call",
    [
        lambda: VokWebAgent("https://isp.invalid", "s3cret-token", "extra"),
        lambda: VokWebAgent(host="https://isp.invalid", tokn="s3cret-token"),
        lambda: VokWebAgent("https://isp.invalid", "t").validate("alice", "s3cret-token", 1),
    ],
)
def test_a_call_that_does_not_fit_never_repeats_the_values(call):
    with pytest.raises(TypeError) as raised:
        call()
    assert "incompatible function arguments" in str(raised.value)
    assert "host: object" in str(raised.value) or "username: object" in str(raised.value)
    assert "s3cret-token" not in str(raised.value)


def test_methods_bind_keywords_by_their_names():
    agent = VokWebAgent(token="t", host="h")
    assert (agent.host, agent.token) == ("h", "t")
    assert type(agent).__module__ == "vantix.qel.aaa.vok"
    assert DrevoLink(secret="s", host="h") == DrevoLink("h", "s")


def test_decorated_methods_are_wrapped_when_the_class_is_built():
    from vantix.qel.aaa.postdesk import APIEmailConfirmation

    post = APIEmailConfirmation.__dict__["post"]
    assert post.__qualname__ == "APIEmailConfirmation.post"
    assert hasattr(post, "__wrapped__")  # with_db's wrapper, applied once at load
    assert "get" in APIEmailConfirmation.__dict__ and not hasattr(
        APIEmailConfirmation.__dict__["get"], "__wrapped__"
    )
    assert sorted(APIEmailConfirmation.methods) == ["GET", "PATCH", "POST"]
