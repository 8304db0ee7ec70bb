"""The RADIUS adapter against a real FreeRADIUS server on loopback, through the real radclient."""

import os
import re
import socket
import subprocess
import time
from pathlib import Path

import pytest

from support.radius import USERS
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
    assert printed_failure(capsys) == "radclient exited with status 1"
    assert leaks(password, client.secret) == []


def request_lines(user: str, password: str, nas_address: str, nas_port: str) -> str:
    """The request's attributes as radtest writes them for radclient."""
    return (
        f'User-Name = "{user}"\n'
        f'User-Password = "{password}"\n'
        f"NAS-IP-Address = {nas_address}\n"
        f"NAS-Port = {nas_port}\n"
        "Message-Authenticator = 0x00\n"
        "Framed-Protocol = PPP\n"
    )


@pytest.mark.parametrize("port_type", [int, str])
def test_neither_password_nor_secret_is_on_the_command_line(
    radius_server, recording_radclient, temporary_files, port_type
):
    client = RadiusClient(
        host=radius_server.host,
        secret=radius_server.secret,
        port=port_type(radius_server.port),
        nasip="127.0.0.1",
    )
    assert client.validate("carla", radius_server.users["carla"]) is True

    [run] = recording_radclient.runs()
    secret_file = run["secret_file"]
    assert run["argv"] == ["-S", secret_file, f"127.0.0.1:{radius_server.port}", "auth"]
    for secret in (radius_server.users["carla"], radius_server.secret):
        assert secret not in run["cmdline"]
    # The request on its standard input; the secret in a file only its owner can read,
    # removed once the run is over.
    assert run["stdin_is_a_pipe"]
    assert run["input"] == request_lines("carla", radius_server.users["carla"], "127.0.0.1", "1812")
    assert (run["secret"], run["secret_mode"], run["secret_owner"]) == (
        radius_server.secret,
        0o600,
        os.getuid(),
    )
    assert Path(secret_file).parent == temporary_files
    assert list(temporary_files.iterdir()) == []
    # Its own session and process group; none of its output reaches the service's streams.
    assert run["pgid"] == run["pid"] == run["sid"]
    assert run["streams"] == ["/dev/null"] * 2


def received_requests(log: Path) -> list[list[str]]:
    """The attributes of every Access-Request in the server's log, in order, without the
    Message-Authenticator (a digest of each packet)."""
    requests, current = [], None
    for line in log.read_text(errors="replace").splitlines():
        text = re.sub(r"^\(\d+\)\s*", "", line)
        if text.startswith("Received Access-Request"):
            current = []
            requests.append(current)
        elif current is not None and re.match(r"^[A-Za-z-]+ = ", text):
            if not text.startswith("Message-Authenticator"):
                current.append(text)
        else:
            current = None
    return requests


def test_the_request_is_the_one_radtest_sends(radius_server):
    client = RadiusClient(radius_server.host, radius_server.secret, radius_server.port, "10.0.0.9")
    arguments = ["carla", radius_server.users["carla"], f"127.0.0.1:{radius_server.port}"]
    arguments += ["3000", radius_server.secret, "nasname", "10.0.0.9"]
    client.nasport = 3000
    before = len(received_requests(radius_server.log))
    radtest = subprocess.run(["radtest", *arguments], capture_output=True, timeout=10)
    assert radtest.returncode == 0
    assert client.validate("carla", radius_server.users["carla"]) is True
    deadline = time.monotonic() + 5
    while len(received_requests(radius_server.log)) < before + 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    sent_by_radtest, sent_here = received_requests(radius_server.log)[before : before + 2]
    assert sent_here == sent_by_radtest
    assert sent_here[:2] == ['User-Name = "carla"', f'User-Password = "{USERS["carla"]}"']
    assert "Framed-Protocol = PPP" in sent_here and "NAS-Port = 3000" in sent_here


def test_empty_credentials_and_other_nas_values_keep_their_places(
    radius_server, recording_radclient, capsys
):
    client = RadiusClient(
        radius_server.host, radius_server.secret, radius_server.port, "10.0.0.9", nasport=3000
    )
    assert client.validate("", "") is False
    assert printed_failure(capsys) == "radclient exited with status 1"
    [run] = recording_radclient.runs()
    assert run["input"] == request_lines("", "", "10.0.0.9", "3000")


@pytest.mark.parametrize("username", ["-x", "-"])
def test_a_user_name_that_begins_with_a_dash_is_sent_as_it_stands(
    client, recording_radclient, capsys, username
):
    assert client.validate(username, "wonder") is False
    assert printed_failure(capsys) == "radclient exited with status 1"
    [run] = recording_radclient.runs()
    assert run["input"].startswith(f'User-Name = "{username}"\n')


@pytest.mark.parametrize(
    "username, password",
    [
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
def test_credentials_that_cannot_pass_faithfully_are_refused(
    client, recording_radclient, capsys, leaks, username, password
):
    assert Radius(client).authenticate(username, password) is False
    assert recording_radclient.runs() == []
    printed_failure(capsys)
    assert leaks(client.secret) == []


@pytest.mark.parametrize(
    "changes, failure",
    [
        ({"nasip": "10.0.0.9\nUser-Name = bob"}, "the NAS address or port holds"),
        ({"nasport": "1812\r"}, "the NAS address or port holds"),
        ({"secret": "x"}, "the shared secret must be 2 to 255 bytes"),
        ({"secret": "s" * 256}, "the shared secret must be 2 to 255 bytes"),
        ({"secret": "s3cr3t\nshared"}, "the shared secret must be 2 to 255 bytes"),
        ({"secret": "s3cr3t-shared\t"}, "the shared secret must be 2 to 255 bytes"),
        ({"secret": "s3cr3t\x00shared"}, "the shared secret must be 2 to 255 bytes"),
        ({"nasip": None}, "radclient could not be run: TypeError"),
        ({"secret": 1234}, "radclient could not be run: TypeError"),
    ],
)
def test_record_values_that_cannot_make_the_request_are_a_failure(
    client, recording_radclient, capsys, leaks, changes, failure
):
    for name, value in changes.items():
        setattr(client, name, value)
    assert client.validate("alice", "wonder") is False
    assert printed_failure(capsys).startswith(failure)
    assert recording_radclient.runs() == []
    assert leaks("wonder", "s3cr3t") == []


@pytest.mark.parametrize(
    "mode, reason", [(None, "No such file or directory"), (0o644, "Permission denied")]
)
def test_tool_that_cannot_be_started(
    client, tmp_path, monkeypatch, capsys, temporary_files, mode, reason
):
    folder = tmp_path / "bin"
    folder.mkdir()
    if mode is not None:
        (folder / "radclient").write_text("#!/bin/sh\nexit 0\n")
        (folder / "radclient").chmod(mode)
    monkeypatch.setenv("PATH", str(folder))
    started = time.monotonic()
    assert client.validate("alice", "wonder") is False
    assert time.monotonic() - started < 2
    assert printed_failure(capsys) == f"radclient could not be started: {reason}"
    assert list(temporary_files.iterdir()) == []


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
    radius_server, recording_radclient, capsys, leaks, temporary_files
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
    assert printed_failure(capsys) == "radclient did not end within 6 seconds"
    assert leaks("wonder", radius_server.secret) == []
    # radclient would go on retrying for seconds: nothing of its group lives on, the child
    # is reaped and the secret file removed.
    [run] = recording_radclient.runs()
    assert wait_until_gone(run["pgid"]) == []
    with pytest.raises(ChildProcessError):
        os.waitpid(run["pid"], os.WNOHANG)
    assert list(temporary_files.iterdir()) == []


def test_no_packages_and_no_process(client, recording_radclient):
    integration = Radius(client=client)
    assert isinstance(integration, IntegrationInterface)
    assert integration.client is client
    first, second = integration.authorizate("alice"), integration.authorizate(username="nobody")
    assert first == second == []
    first.append("TV1")
    assert integration.authorizate("alice") == [] and second == []
    assert recording_radclient.runs() == []
