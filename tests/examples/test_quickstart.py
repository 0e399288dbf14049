"""The quick-start example runs and prints its summary."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_runs(tmp_path):
    # -P and a foreign working directory: the installed package, not the source folder.
    result = subprocess.run([sys.executable, "-P", str(EXAMPLE)], capture_output=True, text=True, cwd=tmp_path,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    for label in ("knot 3_1:", "length", "writhe", "centroid displacement", "point displacement"):
        assert label in result.stdout
