"""The metrics resources and the Prometheus exposition."""

import json
import logging
import subprocess
import sys
import threading
import time
from collections.abc import Iterator

import pytest
import requests
from prometheus_client import Metric
from tally.conftest import ALPHA, REFRESH_PATH, in_child, settle
from werkzeug.serving import make_server

from support.peer import closed_port
from vantix.qel.aaa import tally
from vantix.qel.aaa.tally import APIMetricsJsonUpdate, MetricCollector

ROWS = [
    {"channel": "ch1", "quantity": 3, "package": 'Say "hi"', "domain": "a.example.net"},
    {"quantity": 2, "name": "Vod", "domain": "b.example.net", "channel": "", "package": "Vod"},
    {"channel": 7, "quantity": 1.5, "package": "Ciné\\", "domain": "a.example.net"},
]
HEADER = (
    "# HELP orvela_aaa_subscriptions Accounts quantity per channel\n"
    "# TYPE orvela_aaa_subscriptions gauge\n"
)
EXPOSITION = (
    HEADER
    + 'orvela_aaa_subscriptions{ch="ch1",org="a.example.net",pkg="Say \\"hi\\""} 3.0\n'
    + HEADER
    + 'orvela_aaa_subscriptions{ch="",org="b.example.net",pkg="Vod"} 2.0\n'
    + HEADER
    + 'orvela_aaa_subscriptions{ch="7",org="a.example.net",pkg="Ciné\\\\"} 1.5\n'
)


class OwnNew(Metric):
    """A family class that builds its instances itself."""

    def __new__(cls, *args, **kwargs):
        return super().__new__(cls)


@pytest.mark.parametrize("family", [Metric, OwnNew], ids=["Metric", "own-new"])
def test_the_exposition_has_one_family_per_row(client, metrics_file, monkeypatch, family):
    monkeypatch.setattr(tally, "Metric", family)
    metrics_file.write_text(json.dumps(ROWS))
    answer = client.get("/metrics")
    assert answer.status_code == 200
    assert answer.content_type == "text/plain; charset=utf-8"
    assert answer.get_data(as_text=True) == EXPOSITION


def test_collect_reads_when_the_first_family_is_asked_for(metrics_file, listener):
    metrics_file.write_text(json.dumps(ROWS[:2]))
    families = MetricCollector().collect()
    metrics_file.write_text(json.dumps(ROWS[2:]))
    settle()
    assert listener.requests == []
    (family,) = families
    assert (family.name, family.documentation, family.type) == (
        "orvela_aaa_subscriptions",
        "Accounts quantity per channel",
        "gauge",
    )
    (sample,) = family.samples
    assert sample.labels == {"ch": "7", "pkg": "Ciné\\", "org": "a.example.net"}
    assert sample.value == 1.5 and sample.timestamp is None
    settle()
    assert len(listener.requests) == 1


def test_organisations_and_rows_answer_from_the_file(client, metrics_file):
    metrics_file.write_text(json.dumps(ROWS))
    organisations = client.get("/orgs")
    assert organisations.content_type == "application/json"
    assert sorted(organisations.get_json()) == ["a.example.net", "b.example.net"]
    rows = client.get("/metrics/json")
    assert rows.status_code == 200 and rows.get_json() == ROWS


@pytest.mark.parametrize(
    "content, exposition, organisations, rows",
    [
        ("[]", "", [], []),
        (
            None,
            HEADER
            + 'orvela_aaa_subscriptions{ch="o1ch11",org="home.example.net",pkg="Apple"} 1.0\n',
            ["home.example.net"],
            [
                {
                    "channel": "o1ch11",
                    "domain": "home.example.net",
                    "package": "Apple",
                    "quantity": 1,
                }
            ],
        ),
    ],
    ids=["empty-array", "no-file"],
)
def test_empty_and_missing_files(
    client, metrics_file, settings, content, exposition, organisations, rows
):
    settings.update(DEFAULT_DOMAIN="home.example.net")
    if content is not None:
        metrics_file.write_text(content)
    assert client.get("/metrics").get_data(as_text=True) == exposition
    assert client.get("/orgs").get_json() == organisations
    assert client.get("/metrics/json").get_json() == rows


@pytest.mark.parametrize(
    "content", ['[{"channel": "c", "package": "p", "domain": "d"}]', '{"a": 1}']
)
def test_an_unusable_row_fails_the_exposition(client, metrics_file, content):
    metrics_file.write_text(content)
    assert client.get("/metrics").status_code == 500


@pytest.mark.parametrize(
    "path, refreshes",
    [("/metrics", 1), ("/metrics/json", 1), ("/orgs", 2), (REFRESH_PATH, 0)],
)
def test_refreshes_per_request(client, metrics_file, listener, settings, path, refreshes):
    settings.update(ORGANISATIONS={}, PLATFORM_URL_TEMPLATE=f"http://127.0.0.1:{closed_port()}/%s")
    metrics_file.write_text("[]")
    assert client.get(path).status_code == 200
    settle()
    assert len(listener.requests) == refreshes


def test_the_refresh_resource_rebuilds_the_file(
    client, organisations, platform, metrics_file, caplog
):
    with caplog.at_level(logging.WARNING):
        answer = client.get(REFRESH_PATH)
    assert answer.status_code == 200 and answer.get_json() is None
    assert caplog.records == []
    rows = client.get("/metrics/json").get_json()
    assert rows[0] == {"channel": "ch1", "quantity": 3, "package": "Total", "domain": ALPHA}


def test_a_failed_rebuild_is_a_warning_and_keeps_the_file(client, metrics_file, settings, caplog):
    settings.update(PLATFORM_URL_TEMPLATE=f"http://127.0.0.1:{closed_port()}/%s")
    metrics_file.write_text("[]")
    with caplog.at_level(logging.WARNING):
        answer = client.get(REFRESH_PATH)
    assert answer.status_code == 200 and answer.get_json() is None
    (record,) = caplog.records
    assert record.levelname == "WARNING" and record.name == "root"
    assert "Connection refused" in record.getMessage()
    assert metrics_file.read_text() == "[]"


def test_loading_reads_no_setting_and_starts_no_thread():
    check = (
        "import threading\n"
        "from vantix.qel.aaa.config import Config\n"
        "Config.get = None\n"
        "from vantix.qel.aaa import tally\n"
        "assert threading.active_count() == 1\n"
        "assert type(tally.metrics) is tally.MetricCollector\n"
        "assert tally.metrics.headers == {'Accept': 'application/json'}\n"
    )
    subprocess.run([sys.executable, "-c", check], check=True)


class SlowRebuilds:
    """Rebuilds whose first step takes `duration` seconds (the first rebuild waits for
    `release` before) and gathers no rows; counts the rebuilds and how many ran at once."""

    def __init__(self, duration: float):
        self.duration = duration
        self.release = threading.Event()
        self.first = threading.Event()  # the first rebuild has begun
        self.count = self.running = self.peak = 0
        self.ended: list[float] = []  # monotonic end time of each rebuild
        self._lock = threading.Lock()

    def step(self) -> list:
        with self._lock:
            self.count += 1
            self.running += 1
            self.peak = max(self.peak, self.running)
            first = self.count == 1
        if first:
            self.first.set()
            self.release.wait(10)
        time.sleep(self.duration)
        with self._lock:
            self.running -= 1
            self.ended.append(time.monotonic())
        return []


@pytest.fixture
def slow_rebuilds(monkeypatch, metrics_file) -> SlowRebuilds:
    rebuilds = SlowRebuilds(duration=1)
    monkeypatch.setattr(MetricCollector, "get_full_package_metric", lambda self: rebuilds.step())
    monkeypatch.setattr(MetricCollector, "get_custom_package", lambda self: [])
    monkeypatch.setattr(MetricCollector, "get_svod_subscribers_metric", lambda self: [])
    return rebuilds


class Served:
    """The resources on a threaded HTTP server; counts the requests that came and those not
    answered yet."""

    def __init__(self, app):
        self._app = app
        self._lock = threading.Lock()
        self.came = self.open = 0
        self.server = make_server("127.0.0.1", 0, self, threaded=True)
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def __call__(self, environ, start_response):
        with self._lock:
            self.came += 1
            self.open += 1
        try:
            return self._app(environ, start_response)
        finally:
            with self._lock:
                self.open -= 1

    def wait(self, condition, what: str, timeout: float = 15) -> None:
        deadline = time.monotonic() + timeout
        while not condition():
            assert time.monotonic() < deadline, what
            time.sleep(0.01)


@pytest.fixture
def served(client, settings) -> Iterator[Served]:
    """The four resources served over HTTP, with the refresh URL at their refresh route."""
    served = Served(client.application)
    settings.update(METRICS_REFRESH_URL=served.url + REFRESH_PATH)
    yield served
    settle()
    served.wait(lambda: served.open == 0, "requests still open")
    served.server.shutdown()


def test_refreshes_during_a_rebuild_share_the_one_rebuild_that_follows(served, slow_rebuilds):
    answers: list[tuple[float, object]] = []

    def refresh():
        answer = requests.get(served.url + REFRESH_PATH, timeout=30)
        answers.append((time.monotonic(), answer.json()))

    first = threading.Thread(target=refresh)
    first.start()
    assert slow_rebuilds.first.wait(10)
    waiting = [threading.Thread(target=refresh) for _ in range(5)]
    for thread in waiting:
        thread.start()
    served.wait(lambda: served.came == 6, "the refresh requests did not come")
    time.sleep(0.2)  # from the server's dispatch into the resource
    slow_rebuilds.release.set()
    for thread in [first, *waiting]:
        thread.join()
    assert (slow_rebuilds.count, slow_rebuilds.peak) == (2, 1)
    assert [answer for _, answer in answers] == [None] * 6
    # The first request answers when the first rebuild ends, the others when the second does.
    assert sorted(when for when, _ in answers)[1] >= slow_rebuilds.ended[1]


def test_timed_out_refreshes_never_overlap_rebuilds(served, slow_rebuilds, settings, thread_errors):
    settings.update(METRICS_TIMEOUT=0.3)
    slow_rebuilds.release.set()
    for _ in range(15):
        MetricCollector().get_metric()
        time.sleep(0.1)
    settle()
    served.wait(lambda: served.open == 0, "rebuilds still running")
    # Reads for 1.5 s, rebuilds of 1 s: the first one, then one for each rebuild's waiting
    # requests.
    assert slow_rebuilds.peak == 1
    assert 2 <= slow_rebuilds.count <= 4
    assert thread_errors and all(issubclass(e, requests.ReadTimeout) for e in thread_errors)


def test_a_child_forked_during_a_rebuild_rebuilds_on_its_own(slow_rebuilds):
    first = threading.Thread(target=APIMetricsJsonUpdate().get)
    first.start()
    assert slow_rebuilds.first.wait(10)
    try:

        def child():
            APIMetricsJsonUpdate().get()
            assert slow_rebuilds.count == 2

        assert in_child(child, timeout=10) == 0
    finally:
        slow_rebuilds.release.set()
        first.join()
