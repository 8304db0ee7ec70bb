"""The development host's Flask application."""

import importlib
import tomllib
from collections.abc import Mapping
from importlib.resources import files
from pathlib import Path
from typing import Any

from flask import Flask, jsonify
from flask.json.provider import DefaultJSONProvider
from flask_restful import Api

from devhost import demo_session, metrics, signin
from vantix.qel.aaa import database
from vantix.qel.aaa.config import Config

DEFAULTS = Path(__file__).with_name("defaults.toml")
# The host's templates (the mails' bodies, one folder per language).
TEMPLATES = str(files("vantix.qel.aaa") / "templates")

# (module, resource class, route): the resources the host serves, once their module is built.
RESOURCES: list[tuple[str, str, str]] = [
    ("vantix.qel.aaa.integration", "APIIntegrationList", "/integrations"),
    ("vantix.qel.aaa.postdesk", "APIEmailConfirmation", "/confirmation"),
    ("vantix.qel.aaa.postdesk", "APIEmailPurchase", "/purchase"),
    ("vantix.qel.aaa.tunerfeed", "TunerFeed", "/tunerfeed"),
    ("vantix.qel.aaa.tunerfeed", "TunerFeedRenew", "/tunerfeed/renew"),
]


class JSONProvider(DefaultJSONProvider):
    """Flask's JSON, where a body nested too deeply to parse is unreadable like any other:
    `request.get_json()` answers 400 for it, not 500."""

    def loads(self, s: str | bytes, **kwargs: Any) -> Any:
        try:
            return super().loads(s, **kwargs)
        except RecursionError:
            raise ValueError("JSON nested too deeply") from None


def load_settings(path: str | Path) -> dict[str, Any]:
    """The settings of a TOML file."""
    with open(path, "rb") as file:
        return tomllib.load(file)


def _load_resource(module_name: str, class_name: str):
    try:
        module = importlib.import_module(module_name)
    except ModuleNotFoundError as error:
        if error.name != module_name:
            raise
        return None
    return getattr(module, class_name)


def create_app(settings: Mapping[str, Any] | None = None) -> Flask:
    """The application, with `settings` (or the embedded defaults) loaded into Config."""
    if settings is None:
        Config.load_file(DEFAULTS)
    else:
        Config.load(settings)

    app = Flask("devhost", template_folder=TEMPLATES)
    app.json = JSONProvider(app)
    database.init_app(app)
    app.register_blueprint(signin.blueprint)
    app.register_blueprint(metrics.blueprint)
    app.register_blueprint(demo_session.blueprint)
    api = Api(app)
    served = metrics.add_resources(api)
    for module_name, class_name, route in RESOURCES:
        resource = _load_resource(module_name, class_name)
        if resource is not None:
            api.add_resource(resource, route)
            served.append(route)

    @app.get("/")
    def index():
        return jsonify(service="orvela-aaa development host", routes=served)

    return app
