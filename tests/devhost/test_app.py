"""The development host starts on its embedded defaults and serves its index."""

from devhost.app import create_app
from vantix.qel.aaa.config import Config


def test_starts_on_embedded_defaults(settings):
    client = create_app().test_client()
    answer = client.get("/")
    assert answer.status_code == 200
    assert answer.get_json()["service"] == "orvela-aaa development host"
    assert Config.default_domain() == "localhost"
