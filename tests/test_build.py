"""The built modules: one entry point each, and no run-time dependency beyond the C library."""

import importlib
import subprocess
from pathlib import Path

import pytest

import vantix.qel.aaa

ALLOWED = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
PACKAGE = Path(vantix.qel.aaa.__file__).parent
MODULES = sorted(PACKAGE.rglob("*.so"))


def dotted_name(path: Path) -> str:
    relative = path.relative_to(PACKAGE.parent.parent.parent).with_suffix("")
    return ".".join(relative.parts).split(".cpython")[0].split(".abi3")[0]


def test_modules_are_built():
    assert any(path.name.startswith("interfaces.") for path in MODULES)


@pytest.mark.parametrize("path", MODULES, ids=lambda path: path.name.split(".")[0])
def test_module_needs_only_the_c_and_math_libraries(path):
    dynamic = subprocess.run(
        ["readelf", "-d", str(path)], capture_output=True, text=True, check=True
    )
    needed = {
        line.split("[", 1)[1].rstrip("]")
        for line in dynamic.stdout.splitlines()
        if "(NEEDED)" in line
    }
    assert needed <= ALLOWED, f"{path.name} needs {sorted(needed - ALLOWED)}"


@pytest.mark.parametrize("path", MODULES, ids=lambda path: path.name.split(".")[0])
def test_module_has_one_entry_point(path):
    symbols = subprocess.run(
        ["nm", "-D", "--defined-only", str(path)], capture_output=True, text=True, check=True
    )
    entry_points = [line.split()[-1] for line in symbols.stdout.splitlines() if "PyInit_" in line]
    name = dotted_name(path)
    assert entry_points == [f"PyInit_{name.rsplit('.', 1)[1]}"]
    assert importlib.import_module(name).__name__ == name
