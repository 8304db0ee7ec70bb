"""The metrics file builder: rows from the counts and the channel list, the file's bytes, and
its replacement whole."""

import json
import logging
import os
import subprocess
import threading
from collections.abc import Iterator
from pathlib import Path

import pytest
import requests
from sqlalchemy import text as sql_text
from tally.conftest import ALPHA, BETA

from support.peer import closed_port
from vantix.qel.aaa import tally
from vantix.qel.aaa.tally import MetricCollector

FULL_ROWS = [
    {"channel": gid, "quantity": quantity, "package": package, "domain": domain}
    for gid in ("ch1", "ch2")
    for quantity, package, domain in ((3, "Total", ALPHA), (2, "Max", BETA))
]
CUSTOM_ROWS = [
    {"quantity": 2, "package": "Ciné", "channel": "ch3", "domain": ALPHA},
    {"quantity": 2, "package": "Sports", "channel": "ch1", "domain": ALPHA},
    {"quantity": 1, "package": "Vod", "channel": "c1", "domain": BETA},
    {"quantity": 1, "package": "Vod", "channel": "c2", "domain": BETA},
]
SVOD_ROWS = [
    {"quantity": 2, "name": "Ciné", "domain": ALPHA, "channel": "", "package": "Ciné"},
    {"quantity": 1, "name": "Vod", "domain": BETA, "channel": "", "package": "Vod"},
]


@pytest.fixture
def statements(monkeypatch) -> list[str]:
    """The count statements run from now on, one entry per organisation database."""
    run: list[str] = []

    def text(sql):
        run.append(sql)
        return sql_text(sql)

    monkeypatch.setattr(tally, "text", text)
    return run


def kinds(statements: list[str]) -> dict[str, int]:
    return {
        kind: sum(f"subscription.type {kind}" in sql for sql in statements)
        for kind in ("= 'full'", "!= 'full'", "= 'svod'")
    }


def test_the_file_holds_full_custom_and_svod_rows_as_json_dumps_writes_them(
    organisations, platform, metrics_file, statements
):
    MetricCollector().set_metric()
    content = metrics_file.read_bytes()
    rows = FULL_ROWS + CUSTOM_ROWS + SVOD_ROWS
    assert content == json.dumps(rows).encode()
    assert [list(row) for row in json.loads(content)] == [list(row) for row in rows]
    assert b'"name": "Cin\\u00e9", "domain": "alpha.example.net", "channel": "", ' in content
    # Per organisation that answers (three): the full count once per channel, the custom
    # count once, the svod count twice since it finds rows.
    assert kinds(statements) == {"= 'full'": 2 * 3, "!= 'full'": 3, "= 'svod'": 2 * 3}


def test_no_channels_and_no_rows_write_an_empty_array(
    settings, tmp_path, platform, metrics_file, statements
):
    platform.on("GET", "/channels", json=[])
    settings.update(
        ORGANISATIONS={"empty.example.net": {"database_url": f"sqlite:///{tmp_path}/e"}}
    )
    MetricCollector().set_metric()
    assert metrics_file.read_bytes() == b"[]"
    assert kinds(statements) == {"= 'full'": 0, "!= 'full'": 1, "= 'svod'": 1}


def test_full_rows_take_the_gids_of_the_channel_list_unchanged(organisations, platform):
    platform.on("GET", "/channels", json=[{"gid": 7}, {"gid": "x", "number": 2}])
    assert MetricCollector().all_gids() == [7, "x"]
    rows = MetricCollector().get_full_package_metric()
    assert [row["channel"] for row in rows] == [7, 7, "x", "x"]


def test_flatten_keeps_the_inner_lists():
    inner = [[1, 2], [], [3]]
    assert MetricCollector().flatten(inner) == [1, 2, 3]
    assert inner == [[1, 2], [], [3]]


@pytest.mark.parametrize(
    "template, error",
    [
        (lambda url: f"http://127.0.0.1:{closed_port()}/%s", requests.ConnectionError),
        (lambda url: url + "/html/%s", requests.JSONDecodeError),
    ],
    ids=["unreachable", "not-json"],
)
def test_a_failed_channel_list_fails_the_build_and_keeps_the_file(
    organisations, platform, settings, metrics_file, statements, template, error
):
    platform.on("GET", "/html/channels", body="<html>")
    metrics_file.write_text("previous")
    settings.update(PLATFORM_URL_TEMPLATE=template(platform.url))
    with pytest.raises(error):
        MetricCollector().set_metric()
    assert metrics_file.read_text() == "previous"
    assert statements == []


def test_a_missing_directory_fails_with_the_file_named(organisations, platform, settings, tmp_path):
    path = tmp_path / "absent" / "metrics.json"
    settings.update(METRICS_FILE=str(path))
    with pytest.raises(FileNotFoundError) as failure:
        MetricCollector().set_metric()
    assert failure.value.filename == str(path)


@pytest.fixture
def closed_folder(metrics_file) -> Iterator[Path]:
    """The metrics file's folder, closed to new files (immutable for root, else read-only)."""
    folder = metrics_file.parent
    if os.geteuid() != 0:
        folder.chmod(0o555)
        yield folder
        folder.chmod(0o755)
        return
    try:
        closing = subprocess.run(["chattr", "+i", str(folder)], capture_output=True, text=True)
    except FileNotFoundError:
        pytest.skip("no chattr to make the folder immutable")
    if closing.returncode != 0:
        pytest.skip(f"chattr +i failed here: {closing.stderr.strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["chattr", "-i", str(folder)], check=True)


def test_a_closed_folder_has_the_file_rewritten_in_place_with_a_warning(
    organisations, platform, metrics_file, caplog, request
):
    metrics_file.write_text("previous")
    metrics_file.chmod(0o600)
    folder = request.getfixturevalue("closed_folder")
    with caplog.at_level(logging.WARNING):
        MetricCollector().set_metric()
    assert json.loads(metrics_file.read_text())[0] == FULL_ROWS[0]
    assert metrics_file.stat().st_mode & 0o777 == 0o600
    assert os.listdir(folder) == [metrics_file.name]
    (record,) = caplog.records
    assert record.levelname == "WARNING" and record.name == "root"
    assert f"metrics folder {folder} " in record.getMessage()
    assert "not atomic" in record.getMessage()


def test_a_closed_folder_without_the_file_fails_with_the_file_named(
    organisations, platform, metrics_file, closed_folder, caplog
):
    with caplog.at_level(logging.WARNING), pytest.raises(PermissionError) as failure:
        MetricCollector().set_metric()
    assert failure.value.filename == str(metrics_file)
    assert os.listdir(closed_folder) == []
    assert caplog.records == []


def test_the_new_file_replaces_the_old_with_a_plain_new_files_mode(
    organisations, platform, metrics_file
):
    metrics_file.write_text("previous")
    metrics_file.chmod(0o600)
    previous = os.umask(0o027)
    try:
        MetricCollector().set_metric()
    finally:
        os.umask(previous)
    assert metrics_file.stat().st_mode & 0o777 == 0o640
    assert os.listdir(metrics_file.parent) == [metrics_file.name]
    assert json.loads(metrics_file.read_text())[0] == FULL_ROWS[0]


def test_readers_see_a_whole_file_while_builds_replace_it(metrics_file, monkeypatch):
    size = 20_000

    def rows(quantity):
        return [
            {"channel": f"c{n}", "quantity": quantity, "package": "P", "domain": "d"}
            for n in range(size)
        ]

    builds = iter([rows(n % 2) for n in range(20)])
    monkeypatch.setattr(MetricCollector, "get_full_package_metric", lambda self: next(builds))
    monkeypatch.setattr(MetricCollector, "get_custom_package", lambda self: [])
    monkeypatch.setattr(MetricCollector, "get_svod_subscribers_metric", lambda self: [])
    MetricCollector().set_metric()

    done = threading.Event()
    seen: list[tuple[int, set]] = []

    def read():
        while not done.is_set():
            read_rows = MetricCollector().get_metric()
            seen.append((len(read_rows), {row["quantity"] for row in read_rows}))

    readers = [threading.Thread(target=read) for _ in range(3)]
    for reader in readers:
        reader.start()
    try:
        for _ in range(19):
            MetricCollector().set_metric()
    finally:
        done.set()
        for reader in readers:
            reader.join()
    assert seen
    assert all(length == size and len(quantities) == 1 for length, quantities in seen)
