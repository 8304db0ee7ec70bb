"""Where the servers that the tests start are installed, found as scripts/system-packages
finds them: on PATH, else in the system folders that a user's PATH lacks, else where the file
list of an installed package puts them (a bin/ or sbin/ folder)."""

import os
import shutil
import subprocess

# The system folders beside PATH; SETUP_SYSTEM_FOLDERS replaces them, as for the script.
SYSTEM_FOLDERS = "/usr/sbin /sbin"


def server_path(command: str) -> str | None:
    """The path of `command`, or None when it is not installed."""
    found = shutil.which(command)
    if found is not None:
        return found
    for folder in os.environ.get("SETUP_SYSTEM_FOLDERS", SYSTEM_FOLDERS).split():
        path = os.path.join(folder, command)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    dpkg = shutil.which("dpkg")
    if dpkg is None:
        return None
    # dpkg -S answers "package[, package...]: path" per file whose path matches.
    listed = subprocess.run(
        [dpkg, "-S", f"*bin/{command}"], capture_output=True, text=True, timeout=30
    ).stdout
    for line in listed.splitlines():
        path = line.partition(": ")[2]
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None
