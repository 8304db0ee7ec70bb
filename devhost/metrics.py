"""Subscription metrics on the development host: the four metrics resources (the refresh
resource at the path of METRICS_REFRESH_URL) and the platform service's channel list at
/platform/channels."""

import logging
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

import requests
from flask import Blueprint, jsonify
from flask_restful import Api
from sqlalchemy import select

from vantix.qel.aaa import database
from vantix.qel.aaa.config import Config

logger = logging.getLogger(__name__)
blueprint = Blueprint("platform", __name__)

DEFAULT_REFRESH_URL = "http://127.0.0.1:5001/metrics/json/update"


def refresh_url() -> str:
    return Config.get("METRICS_REFRESH_URL", DEFAULT_REFRESH_URL)


def add_resources(api: Api) -> list[str]:
    """Serves the metrics resources when the module is built; answers their routes."""
    try:
        from vantix.qel.aaa import tally
    except ModuleNotFoundError as error:
        if error.name != "vantix.qel.aaa.tally":
            raise
        return []
    routes = {
        tally.APIMetrics: "/metrics",
        tally.APIOrgs: "/orgs",
        tally.APIMetricsJson: "/metrics/json",
        tally.APIMetricsJsonUpdate: urlsplit(refresh_url()).path,
    }
    for resource, route in routes.items():
        api.add_resource(resource, route)
    return list(routes.values())


@blueprint.get("/platform/channels")
def channels():
    """The platform's channel list: the channels of the default organisation."""
    with database.DBAdmin(Config.default_domain()) as admin:
        rows = admin.session.scalars(select(database.Channel).order_by(database.Channel.gid))
        return jsonify([{"gid": row.gid, "name": row.name} for row in rows])


def prepare() -> None:
    """Before the host starts: the metrics file's directory, and one refresh once the host
    answers, so that the first scrape already shows the counts."""
    folder = Path(Config.get("METRICS_FILE", "/usr/local/etc/qel/metrics.json")).parent
    folder.mkdir(parents=True, exist_ok=True)
    threading.Thread(target=_first_refresh, daemon=True).start()


def _first_refresh() -> None:
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            requests.get(refresh_url(), timeout=60)
            return
        except requests.ConnectionError:
            time.sleep(0.2)
    logger.warning("metrics: no answer at %s; the first read refreshes instead", refresh_url())
