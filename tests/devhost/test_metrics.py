"""The development host serves the subscription metrics of its demo organisation, with the
refresh and the channel list answered by itself."""

import threading
import time

import pytest
import requests
from werkzeug.serving import make_server

from devhost import metrics
from devhost.app import create_app
from vantix.qel.aaa.config import Config


@pytest.fixture
def devhost(tmp_path, settings):
    """The development host on its embedded defaults, serving on a free loopback port, with
    its database and metrics file in this test's directory."""
    app = create_app()
    server = make_server("127.0.0.1", 0, app, threaded=True)
    base = f"http://127.0.0.1:{server.server_port}"
    Config.update(
        DATABASE_URL=f"sqlite:///{tmp_path / 'devhost.sqlite3'}",
        METRICS_FILE=str(tmp_path / ".devhost" / "metrics.json"),
        METRICS_REFRESH_URL=base + "/metrics/json/update",
        PLATFORM_URL_TEMPLATE=base + "/platform/%s",
    )
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield base
    deadline = time.monotonic() + 15
    while any(t.name.endswith("(update_metric)") for t in threading.enumerate()):
        assert time.monotonic() < deadline
        time.sleep(0.01)
    server.shutdown()


def test_the_first_scrape_shows_the_demo_counts(devhost):
    metrics.prepare()
    deadline = time.monotonic() + 15
    while 'pkg="Apple"' in (scrape := requests.get(devhost + "/metrics", timeout=10).text):
        assert time.monotonic() < deadline, "the first refresh did not build the file"
        time.sleep(0.05)
    assert 'orvela_aaa_subscriptions{ch="goal",org="localhost",pkg="sports"} 1.0\n' in scrape
    assert 'orvela_aaa_subscriptions{ch="news",org="localhost",pkg="everything"} 1.0\n' in scrape
    assert 'orvela_aaa_subscriptions{ch="",org="localhost",pkg="cinema"} 1.0\n' in scrape
    assert requests.get(devhost + "/orgs", timeout=10).json() == ["localhost"]
