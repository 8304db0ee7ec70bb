"""The metrics reader: the file or the sample row, and one refresh per read, coalesced."""

import threading
import time

import pytest
import requests
from tally.conftest import REFRESH_PATH, in_child, settle

from support.peer import closed_port
from vantix.qel.aaa import tally
from vantix.qel.aaa.tally import MetricCollector

SAMPLE = [{"channel": "o1ch11", "domain": "home.example.net", "package": "Apple", "quantity": 1}]


@pytest.fixture(autouse=True)
def default_domain(settings):
    settings.update(DEFAULT_DOMAIN="home.example.net")


@pytest.mark.parametrize(
    "content, expected",
    [
        (None, SAMPLE),
        (b"", SAMPLE),
        (b'[{"channel": "c", "quantity": 1', SAMPLE),
        (b'["\xff"]', SAMPLE),
        (b"[]", []),
        (b'{"rows": 1}', {"rows": 1}),
        (b'[{"domain": "d", "x": 2}]', [{"domain": "d", "x": 2}]),
    ],
    ids=["missing", "empty", "cut-short", "not-utf8", "empty-array", "object", "rows"],
)
def test_a_read_gives_the_file_or_the_sample_row_and_one_refresh(
    metrics_file, listener, content, expected
):
    if content is not None:
        metrics_file.write_bytes(content)
    rows = MetricCollector().get_metric()
    assert rows == expected
    if rows == SAMPLE:
        assert list(rows[0]) == list(SAMPLE[0])
    settle()
    assert [request.path for request in listener.requests] == [REFRESH_PATH]


def test_every_fallback_is_a_fresh_copy(metrics_file):
    first = MetricCollector().get_metric()
    first[0]["quantity"] = 5
    first.append("more")
    assert MetricCollector().get_metric() == SAMPLE


def test_a_burst_of_reads_sends_one_refresh_and_queues_one(metrics_file, listener):
    listener.on("GET", REFRESH_PATH, json=None, delay=0.5)

    def read():
        for _ in range(10):
            MetricCollector().get_metric()

    readers = [threading.Thread(target=read) for _ in range(4)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    settle()
    assert len(listener.requests) == 2
    # Idle again: the next read causes its own refresh.
    MetricCollector().get_metric()
    settle()
    assert len(listener.requests) == 3


def test_a_child_forked_while_a_refresh_runs_starts_a_refresh_of_its_own(metrics_file, listener):
    listener.on("GET", REFRESH_PATH, json=None, delay=1)
    MetricCollector().get_metric()
    deadline = time.monotonic() + 5
    while not listener.requests:
        assert time.monotonic() < deadline, "the refresh request did not come"
        time.sleep(0.01)

    def child():
        MetricCollector().get_metric()
        settle()

    assert in_child(child) == 0
    settle()
    # The parent's refresh and the child's; the listener runs in the parent.
    assert len(listener.requests) == 2


@pytest.mark.parametrize("unreachable", ["silent", "closed"])
def test_a_failing_refresh_ends_its_thread_and_reads_go_on(
    metrics_file, listener, settings, thread_errors, unreachable
):
    if unreachable == "silent":
        listener.on("GET", REFRESH_PATH, json=None, delay=5)
        settings.update(METRICS_TIMEOUT=0.3)
        expected = requests.ReadTimeout
    else:
        settings.update(METRICS_REFRESH_URL=f"http://127.0.0.1:{closed_port()}{REFRESH_PATH}")
        expected = requests.ConnectionError
    began = time.monotonic()
    assert MetricCollector().get_metric() == SAMPLE
    assert MetricCollector().get_metric() == SAMPLE
    settle()
    assert time.monotonic() - began < 3
    # The second read's refresh was queued behind the first and runs after its failure.
    assert len(thread_errors) == 2
    assert all(issubclass(error, expected) for error in thread_errors)


def test_a_refresh_that_cannot_start_fails_the_read_and_leaves_none_running(
    metrics_file, listener, monkeypatch
):
    class NoThreads:
        @staticmethod
        def Thread(target):
            raise RuntimeError("can't start new thread")

    monkeypatch.setattr(tally, "threading", NoThreads)
    with pytest.raises(RuntimeError, match="can't start new thread"):
        MetricCollector().get_metric()
    monkeypatch.undo()
    MetricCollector().get_metric()
    settle()
    assert len(listener.requests) == 1
