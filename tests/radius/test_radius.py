"""The RADIUS adapter against a real FreeRADIUS server on loopback, through the real radtest."""

import os
import socket
import time
from pathlib import Path

import pytest

from vantix.qel.aaa.interfaces import IntegrationInterface
from vantix.qel.aaa.radius import Radius, RadiusClient

PREFIX = "error validating via radius: "


@pytest.fixture
def client(radius_server) -> RadiusClient:
    return RadiusClient(
        host=radius_server.host,
        secret=radius_server.secret,
        port=radius_server.port,
        nasip="127.0.0.1",
    )


def printed_failure(capsys) -> str:
    """The one failure line printed, without its prefix."""
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 1 and lines[0].startswith(PREFIX), lines
    return lines[0][len(PREFIX) :]


def test_client_keeps_what_it_is_given():
    client = RadiusClient("radius.isp.example", "shared", 1645, "10.0.0.9")
    assert (client.host, client.secret, client.port, client.nasip, client.nasport) == (
        "radius.isp.example",
        "shared",
        1645,
        "10.0.0.9",
        1812,
    )
    assert RadiusClient("h", "s", "1812", "n", nasport=3799).nasport == 3799


@pytest.mark.parametrize("username", ["alice", "bob", "carla"])
def test_server_accepts_good_credentials(radius_server, client, capsys, username):
    assert Radius(client).authenticate(username, radius_server.users[username]) is True
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "username, password",
    [("alice", "wonderland"), ("alice", "Wonder"), ("dave", "wonder"), (" alice", "wonder")],
)
def test_server_rejects_bad_credentials(client, capsys, leaks, username, password):
    assert Radius(client).authenticate(username, password) is False
    assert printed_failure(capsys) == "radtest exited with status 1"
    assert leaks(password, client.secret) == []


@pytest.mark.parametrize("port_type", [int, str])
def test_radtest_is_started_with_the_arguments_in_order(
    radius_server, recording_radtest, port_type
):
    client = RadiusClient(
        host=radius_server.host,
        secret=radius_server.secret,
        port=port_type(radius_server.port),
        nasip="127.0.0.1",
    )
    assert client.validate("alice", "wonder") is True

    [run] = recording_radtest.runs()
    assert run["argv"] == [
        "alice",
        "wonder",
        f"127.0.0.1:{radius_server.port}",
        "1812",
        radius_server.secret,
        "nasname",
        "127.0.0.1",
    ]
    # Its own session and process group; none of its output reaches the service's streams.
    assert run["pgid"] == run["pid"] == run["sid"]
    assert run["streams"] == ["/dev/null"] * 3


def test_empty_credentials_and_other_nas_values_keep_their_places(
    radius_server, recording_radtest, capsys
):
    client = RadiusClient(
        radius_server.host, radius_server.secret, radius_server.port, "10.0.0.9", nasport=3000
    )
    assert client.validate("", "") is False
    assert printed_failure(capsys) == "radtest exited with status 1"
    [run] = recording_radtest.runs()
    assert run["argv"] == [
        "",
        "",
        f"127.0.0.1:{radius_server.port}",
        "3000",
        radius_server.secret,
        "nasname",
        "10.0.0.9",
    ]


@pytest.mark.parametrize(
    "username, password",
    [
        ("-x", "wonder"),
        ("-", "wonder"),
        ('alice"', "wonder"),
        ("ali\\ce", "wonder"),
        ("alice\n", "wonder"),
        ("alice", 'wonder"\nUser-Name = "bob'),
        ("alice", "won\\nder"),
        ("alice", "won\tder"),
        ("alice", "wonder\r"),
        ("alice", "won\x7fder"),
        ("alice", "wonder\x00"),
        (None, "wonder"),
        ("alice", b"wonder"),
    ],
)
def test_credentials_radtest_cannot_pass_faithfully_are_refused(
    client, recording_radtest, capsys, leaks, username, password
):
    assert Radius(client).authenticate(username, password) is False
    assert recording_radtest.runs() == []
    printed_failure(capsys)
    assert leaks(client.secret) == []


def test_malformed_record_value_is_a_failure(radius_server, recording_radtest, capsys, leaks):
    client = RadiusClient(radius_server.host, radius_server.secret, radius_server.port, None)
    assert client.validate("alice", "wonder") is False
    assert printed_failure(capsys) == "radtest could not be started: TypeError"
    assert leaks("wonder", radius_server.secret) == []


@pytest.mark.parametrize(
    "mode, reason", [(None, "No such file or directory"), (0o644, "Permission denied")]
)
def test_tool_that_cannot_be_started(client, tmp_path, monkeypatch, capsys, mode, reason):
    if mode is not None:
        (tmp_path / "radtest").write_text("#!/bin/sh\nexit 0\n")
        (tmp_path / "radtest").chmod(mode)
    monkeypatch.setenv("PATH", str(tmp_path))
    started = time.monotonic()
    assert client.validate("alice", "wonder") is False
    assert time.monotonic() - started < 2
    assert printed_failure(capsys) == f"radtest could not be started: {reason}"


def live_group_members(pgid: int) -> list[int]:
    """The processes of a group that are not dead (zombies wait for their parent)."""
    members = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            state, _, group = stat.read_text().rsplit(")", 1)[1].split()[:3]
        except OSError:
            continue
        if int(group) == pgid and state not in ("Z", "X"):
            members.append(int(stat.parent.name))
    return members


def wait_until_gone(pgid: int, seconds: float = 1.0) -> list[int]:
    # A killed process ends when it is next scheduled, not within the kill call.
    deadline = time.monotonic() + seconds
    while (members := live_group_members(pgid)) and time.monotonic() < deadline:
        time.sleep(0.02)
    return members


def test_silent_server_is_given_up_at_six_seconds_with_the_whole_group(
    radius_server, recording_radtest, capsys, leaks
):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", 0))
        client = RadiusClient(
            "127.0.0.1", radius_server.secret, silent.getsockname()[1], "127.0.0.1"
        )
        started = time.monotonic()
        assert client.validate("alice", "wonder") is False
        elapsed = time.monotonic() - started

    assert 6 <= elapsed < 8
    assert printed_failure(capsys) == "radtest did not end within 6 seconds"
    assert leaks("wonder", radius_server.secret) == []
    # radtest pipes into the RADIUS client, which would go on retrying for seconds: nothing
    # of the group lives on, and the child is reaped.
    [run] = recording_radtest.runs()
    assert wait_until_gone(run["pgid"]) == []
    with pytest.raises(ChildProcessError):
        os.waitpid(run["pid"], os.WNOHANG)


def test_no_packages_and_no_process(client, recording_radtest):
    integration = Radius(client=client)
    assert isinstance(integration, IntegrationInterface)
    assert integration.client is client
    first, second = integration.authorizate("alice"), integration.authorizate(username="nobody")
    assert first == second == []
    first.append("TV1")
    assert integration.authorizate("alice") == [] and second == []
    assert recording_radtest.runs() == []
