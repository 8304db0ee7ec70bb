"""The metrics resources and the Prometheus exposition."""

import json
import logging
import subprocess
import sys

import pytest
from prometheus_client import Metric
from tally.conftest import ALPHA, REFRESH_PATH, settle

from support.peer import closed_port
from vantix.qel.aaa import tally
from vantix.qel.aaa.tally import MetricCollector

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
