"""A real FreeRADIUS server on loopback, one for the whole session, with a few users."""

from __future__ import annotations

import re
import shutil
import socket
import subprocess
import tempfile
import time
from collections.abc import Iterator
from dataclasses import dataclass
from pathlib import Path

import pytest

from support.commands import server_path

SECRET = "s3cr3t-shared"
# A password that begins with "-" and holds shell syntax passes to the server as it stands.
USERS = {"alice": "wonder", "bob": "builder b", "carla": "-n $HOME 'q' `id`"}
READY = "Ready to process requests"


@dataclass
class RadiusServer:
    host: str
    port: int
    secret: str
    users: dict[str, str]
    log: Path


def free_udp_ports(count: int) -> int:
    """The first of `count` consecutive UDP ports on 127.0.0.1 and ::1 that are free now."""
    for _ in range(100):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        first = probe.getsockname()[1]
        probe.close()
        if first + count > 65535:
            continue
        try:
            for port in range(first, first + count):
                for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
                    with socket.socket(family, socket.SOCK_DGRAM) as s:
                        s.bind((address, port))
        except OSError:
            continue
        return first
    raise RuntimeError("no free UDP ports")


def configure(raddb: Path, port: int, inner_port: int) -> None:
    """Loopback listeners on `port` (auth) and `port + 1` (acct), one client, a few users."""
    (raddb / "clients.conf").write_text(
        f"client local {{\n\tipaddr = 127.0.0.1\n\tsecret = {SECRET}\n}}\n"
    )
    (raddb / "mods-config" / "files" / "authorize").write_text(
        "".join(f'{user} Cleartext-Password := "{password}"\n' for user, password in USERS.items())
    )

    # Rejections come at once: the tests wait for many of them.
    main = raddb / "radiusd.conf"
    main.write_text(re.sub(r"(?m)^(\s*)reject_delay = 1$", r"\1reject_delay = 0", main.read_text()))

    site = raddb / "sites-enabled" / "default"
    ports = iter([port, port + 1, port, port + 1])
    lines = []
    for line in site.read_text().splitlines():
        stripped = line.strip()
        if stripped == "ipaddr = *":
            line = "\tipaddr = 127.0.0.1"
        elif stripped.startswith("ipv6addr = ::"):
            line = "\tipv6addr = ::1"
        elif stripped == "port = 0":
            line = f"\tport = {next(ports)}"
        lines.append(line)
    site.write_text("\n".join(lines) + "\n")

    inner = raddb / "sites-enabled" / "inner-tunnel"
    inner.write_text(re.sub(r"port = 18120", f"port = {inner_port}", inner.read_text()))


@pytest.fixture(scope="session")
def radius_server() -> Iterator[RadiusServer]:
    """One FreeRADIUS server for the whole session, with the users of USERS."""
    freeradius = server_path("freeradius")
    if freeradius is None or any(shutil.which(tool) is None for tool in ("radclient", "radtest")):
        pytest.fail(
            "freeradius, radclient and radtest are needed (packages freeradius, freeradius-utils)"
        )
    root = Path(tempfile.mkdtemp(prefix="radius-"))
    root.chmod(0o755)
    raddb = root / "raddb"
    # cp -a keeps the owner that the server drops to.
    subprocess.run(["cp", "-a", "/etc/freeradius/3.0", str(raddb)], check=True)
    port = free_udp_ports(2)
    configure(raddb, port, free_udp_ports(1))

    log = root / "server.log"
    with open(log, "wb") as output:
        server = subprocess.Popen(
            [freeradius, "-X", "-d", str(raddb)],
            stdin=subprocess.DEVNULL,
            stdout=output,
            stderr=subprocess.STDOUT,
        )
    try:
        deadline = time.monotonic() + 20
        while READY not in log.read_text(errors="replace"):
            if server.poll() is not None or time.monotonic() > deadline:
                pytest.fail(f"FreeRADIUS did not start:\n{log.read_text(errors='replace')[-3000:]}")
            time.sleep(0.1)
        yield RadiusServer(host="127.0.0.1", port=port, secret=SECRET, users=dict(USERS), log=log)
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)
