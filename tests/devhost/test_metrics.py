"""The development host serves the subscription metrics of its demo organisation, with the
refresh and the channel list answered by itself."""

import threading
import time

import pytest
import requests
from werkzeug.serving import make_server

from devhost import demo_box, metrics
from devhost.app import DEFAULTS, create_app, load_settings
from vantix.qel.aaa.config import Config


@pytest.fixture
def devhost(tmp_path, settings, stores, host_db):
    """The development host on its embedded defaults with the demo organisation, serving on
    a free loopback port, with its database and metrics file in this test's directory."""
    app = create_app(load_settings(DEFAULTS) | Config.snapshot())
    server = make_server("127.0.0.1", 0, app, threaded=True)
    base = f"http://127.0.0.1:{server.server_port}"
    Config.update(
        DATABASE_URL=host_db.engine.url.render_as_string(),
        METRICS_FILE=str(tmp_path / ".devhost" / "metrics.json"),
        METRICS_REFRESH_URL=base + "/metrics/json/update",
        PLATFORM_URL_TEMPLATE=base + "/platform/%s",
    )
    demo_box.seed()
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
    for group in ("films", "kids", "music", "news", "sports"):
        assert (
            f'orvela_aaa_subscriptions{{ch="{group}",org="localhost",pkg="demo"}} 1.0\n' in scrape
        )
    assert requests.get(devhost + "/orgs", timeout=10).json() == ["localhost"]
