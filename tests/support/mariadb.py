"""A MariaDB server of its own in a temporary data directory, reached by its socket only."""

import getpass
import shutil
import subprocess
import time
from pathlib import Path

import pymysql

from support.commands import server_path


class Unavailable(Exception):
    """No MariaDB server could be started; the text says why."""


def start_mariadb(folder: Path, timeout: float = 60) -> tuple[subprocess.Popen, str]:
    """Creates a data directory in `folder`, starts the server without networking and waits
    until it answers; returns the process and the socket path. Stop it with
    `process.terminate()`."""
    server, install = (
        server_path("mariadbd") or server_path("mysqld"),
        shutil.which("mariadb-install-db"),
    )
    if server is None or install is None:
        raise Unavailable("mariadb-server is not installed (apt-get install mariadb-server)")
    data, socket = folder / "data", folder / "mariadb.sock"
    user = getpass.getuser()
    created = subprocess.run(
        [install, "--no-defaults", f"--datadir={data}", f"--user={user}", "--skip-test-db"]
        + ["--auth-root-authentication-method=normal"],
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    if created.returncode != 0:
        raise Unavailable(f"mariadb-install-db failed: {created.stderr.strip()[-300:]}")
    process = subprocess.Popen(
        [server, "--no-defaults", f"--datadir={data}", f"--socket={socket}", f"--user={user}"]
        + ["--skip-networking", f"--pid-file={folder / 'mariadb.pid'}", "--skip-log-bin"]
        + [f"--log-error={folder / 'error.log'}", "--innodb-buffer-pool-size=16M"]
        # Throw-away data: no waiting for the disk.
        + ["--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0", "--sync-binlog=0"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.STDOUT,
    )
    deadline = time.monotonic() + timeout
    while True:
        try:
            pymysql.connect(unix_socket=str(socket), user="root").close()
            return process, str(socket)
        except pymysql.err.OperationalError:
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                log = (folder / "error.log").read_text(errors="replace")[-300:]
                raise Unavailable(f"mariadbd did not start: {log}") from None
            time.sleep(0.05)
