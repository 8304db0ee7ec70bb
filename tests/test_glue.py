"""Behaviour that every module gets from the glue library, shown on built modules."""

import inspect
import pydoc

import pytest

from vantix.qel.aaa import tunerfeed
from vantix.qel.aaa.drevolink import DrevoLink
from vantix.qel.aaa.integration import Integration
from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.services.almanac import Almanac, Epg
from vantix.qel.aaa.services.unit_ledger import UnitLedger
from vantix.qel.aaa.vok import VokWebAgent
from vantix.qel.aaa.webagent import APIIntegration, WebAgent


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


class Recording(Epg):
    """Records what reaches model_dump through the variadic to_response."""

    def model_dump(self, *args, **kwargs):
        self.__dict__["seen"] = (args, kwargs)
        return {"title": "t", "start": self.start, "end": self.end}


@pytest.mark.parametrize(
    "call, seen",
    [
        (lambda e: e.to_response(), ((), {})),
        (lambda e: e.to_response(1, 2), ((1, 2), {})),
        (lambda e: e.to_response(mode="python", args=1), ((), {"mode": "python", "args": 1})),
        (lambda e: Epg.to_response(e, 1, kwargs=2), ((1,), {"kwargs": 2})),
        (lambda e: Epg.to_response(self=e, x=3), ((), {"x": 3})),
    ],
)
def test_variadic_methods_pass_further_arguments_on(call, seen):
    epg = Recording(title="x", start="2024-03-10 20:00:00", end="2024-03-10 21:00:00")
    assert call(epg)["titulo"] == "t"
    assert epg.__dict__["seen"] == seen
    with pytest.raises(TypeError):
        Epg.to_response()


def test_methods_bind_keywords_by_their_names():
    agent = VokWebAgent(token="t", host="h")
    assert (agent.host, agent.token) == ("h", "t")
    assert type(agent).__module__ == "vantix.qel.aaa.vok"
    assert DrevoLink(secret="s", host="h") == DrevoLink("h", "s")


SIGNATURES = [
    (Almanac.get_epgs_for_channel, "(self, input)"),
    (Epg.to_response, "(self, *args, **kwargs)"),
    (WebAgent.__init__, "(self, host, ip=None)"),
    (APIIntegration.authorizate, "(self, username)"),
    (Integration.load, "(provider, host_ip)"),
    (UnitLedger.create_batch, "(self, devices_create, chunk_size, stop_on_error=False)"),
    (IntegrationInterface.authenticate, "(self, username, password)"),
    (IntegrationInterface.authorizate, "(self)"),
    (tunerfeed.build_response, "(body=None, status=200, content_type='application/json')"),
]


@pytest.mark.parametrize(
    "method, signature", SIGNATURES, ids=lambda x: getattr(x, "__qualname__", "")
)
def test_methods_show_their_signature_and_a_docstring(method, signature):
    assert str(inspect.signature(method)) == signature
    assert method.__text_signature__ == signature
    assert method.__doc__
    assert method.__qualname__.endswith(method.__name__)
    assert signature in pydoc.render_doc(method, renderer=pydoc.plaintext)


def test_a_bound_method_shows_its_parameters_after_self():
    assert (
        str(inspect.signature(WebAgent("https://isp.invalid").validate)) == "(username, password)"
    )


def test_help_of_a_class_shows_its_methods_parameters():
    text = pydoc.render_doc(WebAgent, renderer=pydoc.plaintext)
    assert "WebAgent(host, ip=None)" in text
    assert "validate(self, username, password)" in text
    assert inspect.signature(WebAgent) == inspect.signature(lambda host, ip=None: None)


class Signing(IntegrationInterface):
    def authenticate(self, username, password):
        return IntegrationInterface.authenticate(self, username, password)

    def authorizate(self):
        return IntegrationInterface.authorizate(self)


@pytest.mark.parametrize(
    "call",
    [
        lambda: IntegrationInterface.authenticate(Signing(), "alice", "s3cret-token", "extra"),
        lambda: IntegrationInterface.authenticate(Signing(), "alice", pasword="s3cret-token"),
        lambda: IntegrationInterface.authorizate(Signing(), "s3cret-token"),
        lambda: Integration.load({"type": "s3cret-token"}),
        lambda: WebAgent("https://isp.invalid", ip="1.2.3.4", host="s3cret-token"),
        lambda: WebAgent("https://isp.invalid").validate("alice", username="s3cret-token"),
        lambda: tunerfeed.is_channel_allowed("channel", "s3cret-token", "extra"),
    ],
)
def test_placeholders_and_fast_bound_methods_never_repeat_the_values(call):
    with pytest.raises(TypeError) as raised:
        call()
    assert "incompatible function arguments" in str(raised.value)
    assert "s3cret-token" not in str(raised.value)


def test_placeholders_stay_abstract_and_do_nothing():
    assert IntegrationInterface.authenticate.__isabstractmethod__
    assert not WebAgent.validate.__isabstractmethod__
    assert Signing().authenticate("alice", "secret") is None
    assert Signing().authorizate() is None


@pytest.mark.parametrize(
    "build",
    [
        lambda: WebAgent("h", "i"),
        lambda: WebAgent(host="h", ip="i"),
        lambda: WebAgent("h", ip="i"),
        lambda: WebAgent(ip="i", host="h"),
        lambda: WebAgent(**{"".join(["ho", "st"]): "h", "ip": "i"}),  # a key made at run time
        lambda: WebAgent.__init__(object.__new__(WebAgent), "h", "i") or None,
    ],
)
def test_arguments_bind_by_position_and_by_name(build):
    agent = build()
    if agent is not None:
        assert (agent.host, agent.ip) == ("h", "i")


def test_a_method_bound_late_is_the_same_callable():
    agent = WebAgent("h")
    assert agent.validate.__func__ is WebAgent.__dict__["validate"]
    assert WebAgent.validate.__get__(None, WebAgent) is WebAgent.validate
    assert isinstance(Integration.__dict__["load"], staticmethod)


def test_decorated_methods_are_wrapped_when_the_class_is_built():
    from vantix.qel.aaa.postdesk import APIEmailConfirmation

    post = APIEmailConfirmation.__dict__["post"]
    assert hasattr(post, "__wrapped__")  # with_db's wrapper, applied once at load
    assert "get" in APIEmailConfirmation.__dict__ and not hasattr(
        APIEmailConfirmation.__dict__["get"], "__wrapped__"
    )
    assert sorted(APIEmailConfirmation.methods) == ["GET", "PATCH", "POST"]
