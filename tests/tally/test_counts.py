"""The three count queries over every organisation's database, and the GET to the platform
service."""

import subprocess
import sys
import time
from pathlib import Path

import pytest
import requests
from tally.conftest import ALPHA, BETA, GAMMA

from vantix.qel.aaa import tally
from vantix.qel.aaa.tally import MetricCollector

FULL = [
    [{"quantity": 3, "name": "Total", "domain": ALPHA}],
    [{"quantity": 2, "name": "Max", "domain": BETA}],
    [],
]
CUSTOM = [
    [
        {"quantity": 2, "package": "Ciné", "channel": "ch3", "domain": ALPHA},
        {"quantity": 2, "package": "Sports", "channel": "ch1", "domain": ALPHA},
    ],
    [
        {"quantity": 1, "package": "Vod", "channel": "c1", "domain": BETA},
        {"quantity": 1, "package": "Vod", "channel": "c2", "domain": BETA},
    ],
    [],
]
SVOD = [
    [{"quantity": 2, "name": "Ciné", "domain": ALPHA}],
    [{"quantity": 1, "name": "Vod", "domain": BETA}],
    [],
]
COUNTS = {
    "get_amount_subscriptions_type_full": FULL,
    "get_custom_package": CUSTOM,
    "get_svod_packages": SVOD,
}


def members(result):
    return [[list(row) for row in rows] for rows in result]


@pytest.mark.parametrize("count, expected", COUNTS.items(), ids=list(COUNTS))
def test_counts_per_organisation_skip_the_one_that_fails(organisations, capsys, count, expected):
    # Alpha: a link to a missing account counts only for the custom count, a channel without
    # a row and a subscription without a type count nowhere, a 'svod' subscription counts
    # in the svod and the custom counts. Gamma cannot be opened; Delta has no rows.
    result = getattr(MetricCollector(), count)()
    assert result == expected
    assert members(result) == members(expected)
    out = capsys.readouterr().out
    assert out.count("Error executing query for domain ") == 1
    assert out.startswith(f"Error executing query for domain {GAMMA}: (sqlite3.OperationalError)")


def test_no_organisations_opens_no_database(settings, monkeypatch):
    settings.update(ORGANISATIONS={})
    monkeypatch.setattr(tally, "DBAdmin", lambda domain: pytest.fail("database opened"))
    assert MetricCollector().get_svod_packages() == []


def test_an_error_the_database_context_swallows_drops_the_organisation_silently(
    organisations, monkeypatch, capsys
):
    class Swallowing:
        def __init__(self, domain):
            self.domain = domain

        def __enter__(self):
            return self

        def __exit__(self, *error):
            return True

        @property
        def session(self):
            raise RuntimeError("no session")

    monkeypatch.setattr(tally, "DBAdmin", Swallowing)
    assert MetricCollector().get_svod_packages() == []
    assert capsys.readouterr().out == ""


def test_query_builder_keeps_each_rows_columns_and_documents_itself(organisations):
    result = MetricCollector().query_builder("SELECT 1 AS one, 'x' AS domain, 2 AS two")
    assert result == [
        [{"one": 1, "domain": domain, "two": 2}] for domain in (ALPHA, BETA, "delta.example.net")
    ]
    assert list(result[0][0]) == ["one", "domain", "two"]
    assert MetricCollector.query_builder.__doc__ == "Execute raw SQL using the wrapper"


def test_get_answers_the_json_of_any_status_with_the_accept_header(peer, settings):
    settings.update(PLATFORM_URL_TEMPLATE=peer.url + "/api/%s")
    peer.on("GET", "/api/channels", status=404, json={"error": "missing"})
    assert MetricCollector().get("channels") == {"error": "missing"}
    (request,) = peer.requests
    assert request.header("Accept") == "application/json"
    assert request.query == "" and request.body == b""


def test_get_of_an_html_answer_fails_with_the_decoding_error(peer, settings):
    settings.update(PLATFORM_URL_TEMPLATE=peer.url + "/%s")
    peer.on("GET", "/channels", body="<html></html>", headers={"Content-Type": "text/html"})
    with pytest.raises(requests.JSONDecodeError):
        MetricCollector().get("channels")


def test_get_waits_no_longer_than_the_timeout(make_peer, settings):
    peer = make_peer()  # closed at the end, so its stalled answer is never sent
    settings.update(PLATFORM_URL_TEMPLATE=peer.url + "/%s", METRICS_TIMEOUT=0.3)
    peer.on("GET", "/channels", json=[], delay=5)
    began = time.monotonic()
    with pytest.raises(requests.Timeout):
        MetricCollector().get("channels")
    assert time.monotonic() - began < 2


def test_the_mariadb_counts_skip_without_pymysql(pytestconfig):
    run_without_pymysql = (
        "import sys, pytest\n"
        "sys.modules['pymysql'] = None\n"
        "sys.exit(pytest.main(['-q', '-rs', '-p', 'no:cacheprovider', sys.argv[1]]))\n"
    )
    tests = Path(__file__).with_name("test_mariadb.py")
    run = subprocess.run(
        [sys.executable, "-c", run_without_pymysql, str(tests)],
        cwd=pytestconfig.rootpath,
        capture_output=True,
        text=True,
        timeout=120,
    )
    # The whole module is skipped, so no test is collected; no collection error.
    assert run.returncode == pytest.ExitCode.NO_TESTS_COLLECTED, run.stdout + run.stderr
    assert "1 skipped" in run.stdout
    assert "pymysql is not installed: no MariaDB client" in run.stdout
