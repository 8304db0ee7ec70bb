"""The development host starts on its embedded defaults and serves its index; every resource
that reads a JSON body answers 400 for one that cannot be read."""

import pytest
from flask import request
from flask_restful import Api, Resource, reqparse

from devhost.app import create_app
from vantix.qel.aaa.config import Config


def test_starts_on_embedded_defaults(settings):
    client = create_app().test_client()
    answer = client.get("/")
    assert answer.status_code == 200
    assert answer.get_json()["service"] == "orvela-aaa development host"
    assert Config.default_domain() == "localhost"


class Parsed(Resource):
    """A resource that reads its JSON body through the request-argument parser."""

    def post(self):
        parser = reqparse.RequestParser()
        parser.add_argument("email", location="json")
        return {"email": parser.parse_args()["email"]}


UNREADABLE = {
    "deep-arrays": b"[" * 100_000 + b"]" * 100_000,
    "deep-objects": b'{"a": ' * 50_000 + b"1" + b"}" * 50_000,
    "truncated": b'{"username": "alice", "password": ',
    "bad-utf8": b'{"username": "\xff", "password": "x"}',
}


@pytest.fixture
def client(settings):
    app = create_app()
    app.add_url_rule("/echo", "echo", lambda: {"body": request.get_json()}, methods=["POST"])
    Api(app).add_resource(Parsed, "/parsed")
    return app.test_client()


@pytest.mark.parametrize("body", UNREADABLE.values(), ids=UNREADABLE.keys())
@pytest.mark.parametrize("path", ["/signin", "/echo", "/parsed"])
def test_an_unreadable_json_body_is_a_bad_request(client, path, body):
    answer = client.post(path, data=body, content_type="application/json")
    assert answer.status_code == 400
    if path == "/signin":
        assert answer.get_json() == {
            "status": "400",
            "message": "username and password are required",
        }


@pytest.mark.parametrize("path", ["/echo", "/parsed"])
def test_a_readable_json_body_is_read(client, path):
    answer = client.post(path, json={"email": "a@example.org"})
    assert answer.status_code == 200
