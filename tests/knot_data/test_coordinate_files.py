"""The conventions guide's road to a coordinate file's L/D gives the L/D of tools/knotdata/coordinate_report.md
for every file, and the smooth analyzer, handed the same polygon, measures another curve."""

from __future__ import annotations

import re
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
REPORT = ROOT / "tools" / "knotdata" / "coordinate_report.md"
ROW = re.compile(r"^\| (\d+[an]\d+)\.txt \|.*\| (\d+), (\d+) \| ([\d.]+) \|")


def guide_road():
    """The guide's snippet with `polygon_ropelength`, run once: its namespace."""
    text = (ROOT / "docs" / "conventions.md").read_text()
    (code,) = [c for c in re.findall(r"^```python\n(.*?)^```$", text, flags=re.S | re.M) if "def polygon_ropelength" in c]
    namespace: dict = {}
    exec(compile(code, "conventions.md: coordinate files", "exec"), namespace)
    return namespace


@pytest.fixture(scope="module")
def road():
    return guide_road()


@pytest.fixture(scope="module")
def report():
    """file id -> (vertices, skip, L/D) as the report states them."""
    rows = {m[1]: (int(m[2]), int(m[3]), float(m[4])) for line in REPORT.read_text().splitlines() if (m := ROW.match(line))}
    assert len(rows) > 2000
    return rows


def test_the_road_gives_the_reports_ropelength_for_every_file(native, road, report):
    files = native.get_embedded_ideal_files()
    assert sorted(report) == sorted(k.split("/")[-1].removesuffix(".txt") for k in files if "ideal_12_data" in k)
    differing = {}
    for name, (vertices, _, ropelength) in report.items():
        points = np.loadtxt(files[f"ideal/ideal_12_data/{name}.txt"].splitlines())  # as coordinate_file reads it
        assert len(points) == vertices
        measured = road["polygon_ropelength"](points)
        if f"{measured:.2f}" != f"{ropelength:.2f}":
            differing[name] = (measured, ropelength)
    assert differing == {}


def test_the_far_pair_rule_finds_a_waist_that_the_skip_leaves_out(native, road):
    # A dumbbell in the plane, (3 cos t, sin t (0.1 + cos^2 t)) scaled by 0.2: its two strands come 0.04 apart
    # at the waist x = 0, half the curve apart along it, while its tightest bend has radius 0.08. The skip the
    # road takes for D = 1 exceeds half the vertices of so small a polygon, so the tube analysis compares no
    # edges at all; the far-pair rule must still find the waist.
    t = np.linspace(0.0, 2.0 * np.pi, 20000, endpoint=False)
    dumbbell = 0.2 * np.stack([3.0 * np.cos(t), np.sin(t) * (0.1 + np.cos(t) ** 2), 0.0 * t], axis=1)
    polygon = native.resample_closed_curve(dumbbell, 400)
    length = native.resolved_tube_length(polygon)
    # The polygon's chords across the waist lie outside the convex strands, a few 1e-7 of 0.04 farther apart.
    assert road["polygon_ropelength"](polygon) == pytest.approx(length / 0.04, rel=1e-4)


def test_the_smooth_analyzer_measures_the_spline_not_the_polygon(native, road):
    # Why the road measures the polygon: the spline through a coordinate file's corners reports converged, with
    # an L/D far above the polygon's.
    points = road["coordinate_file"]("12a9")
    smooth = native.analyze_smooth_resolved_tube([points])
    assert smooth["converged"] and smooth["ropelength_diam"] > 1.3 * road["polygon_ropelength"](points)
