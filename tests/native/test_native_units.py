"""Runs the GoogleTest suite of the core units, one pytest case per test suite.

The binary is built beside the extension module in the persistent build tree
(`build/<wheel tag>/tests/native/`). Without GoogleTest at build time it is
absent and these tests are skipped, unless TOLVANE_REQUIRE_NATIVE_TESTS is set
(as CI does), in which case its absence is a failure.
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]
BINARY_NAME = "zuv_native_tests"


def _find_binary() -> Path | None:
    override = os.environ.get("TOLVANE_NATIVE_TEST_BINARY")
    if override:
        return Path(override)
    candidates = list((REPO_ROOT / "build").glob(f"*/tests/native/{BINARY_NAME}"))
    return max(candidates, key=lambda p: p.stat().st_mtime) if candidates else None


def _suites(binary: Path) -> list[str]:
    listing = subprocess.run(
        [str(binary), "--gtest_list_tests"], check=True, capture_output=True, text=True
    ).stdout
    return [line.rstrip(".") for line in listing.splitlines() if line and not line[0].isspace()]


_BINARY = _find_binary()
_REQUIRED = bool(os.environ.get("TOLVANE_REQUIRE_NATIVE_TESTS"))


def test_native_binary_present():
    if _BINARY is None and not _REQUIRED:
        pytest.skip("native tests not built (GoogleTest was not found at build time)")
    assert _BINARY is not None and _BINARY.exists(), f"{BINARY_NAME} was not built"


@pytest.mark.parametrize("suite", _suites(_BINARY) if _BINARY else [])
def test_native_suite(suite: str):
    result = subprocess.run(
        [str(_BINARY), f"--gtest_filter={suite}.*", "--gtest_brief=1"],
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stdout + result.stderr
