"""Planar-diagram codes from projections, identified as table knots, and the hyperbolic-volume bridge."""

from __future__ import annotations

import hashlib
import json
import math
import re
import sys
from collections import Counter

import numpy as np
import pytest

pytest.importorskip("snappy")
pytest.importorskip("spherogram")

from pd_identification import identifies_as  # noqa: E402 - after the extras are known to be there

SAMPLES = (np.arange(1000) * (2 * math.pi / 1000)).tolist()
BRIDGE_MODULE = "zuv_hypvol_no_deps"
# The compiled-in 6_1 at 16 points, rounded to 3 decimals. Many of its projections have strands crossing at less
# than 1 degree; rows that leave such a crossing out are no diagram of the curve (spherogram cannot draw them).
KNOT_6_1_16 = [
    (1.685, 0.033, 0.174), (0.509, -0.413, -0.749), (-0.538, -0.879, -1.816), (-0.999, -1.761, -0.591),
    (-0.224, -0.608, 0.134), (-0.235, 1.011, -0.608), (-0.108, 2.042, 0.571), (-0.101, 0.674, 1.351),
    (-1.152, -0.25, 0.355), (-0.393, -0.985, -0.823), (1.008, -0.851, -1.513), (1.062, 0.423, -0.587),
    (0.535, -0.308, 0.89), (-0.682, -0.184, 1.885), (-0.952, 1.024, 0.908), (0.63, 1.141, 0.542),
]
# SHA-256 of the table knots' rows at 1000 samples with the default arguments ({id: rows} as sorted JSON): every
# projection chosen for them reads all its crossings, and their rows change only with the knot data.
TABLE_KNOT_ROWS_SHA256 = "76cc14b6a1d62a24cd08e99860569349499949f57707f4fb3c1b8905455b0f8e"


def knot_points(native, knot_id, samples=SAMPLES):
    return native.evaluate_fourier_block(native.load_embedded_knot_block(knot_id), samples)


def table_knot_ids(native):
    return [k for k in native.get_embedded_knot_files() if re.match(r"[3-8]_\d+", k)]


def assert_labels_twice(pd):
    counts = Counter(label for row in pd for label in row)
    assert sorted(counts) == list(range(1, 2 * len(pd) + 1))
    assert set(counts.values()) == {2}


@pytest.fixture(scope="module")
def table_knot_rows(native):
    return {knot_id: native.pd_from_curve(knot_points(native, knot_id)) for knot_id in table_knot_ids(native)}


def test_every_table_knot_reads_back_as_itself(table_knot_rows):
    assert len(table_knot_rows) >= 60
    for knot_id, pd in table_knot_rows.items():
        assert_labels_twice(pd)
        assert all(isinstance(row, list) and len(row) == 4 for row in pd)
        assert identifies_as(pd, knot_id), knot_id


def test_table_knot_rows_are_unchanged(table_knot_rows):
    digest = hashlib.sha256(json.dumps(table_knot_rows, sort_keys=True).encode()).hexdigest()
    assert digest == TABLE_KNOT_ROWS_SHA256


@pytest.mark.parametrize(
    ("seed", "min_angle_deg"),
    [(41, 1.0), (53, 1.0), (12345, 30.0), (12345, 60.0)],
    ids=["seed-41", "seed-53", "30-degrees", "60-degrees"],
)
def test_rows_are_a_diagram_of_the_curve_where_projections_drop_crossings(native, seed, min_angle_deg):
    # Each of these runs once kept a projection that left a crossing out.
    pd = native.pd_from_curve(KNOT_6_1_16, 40, seed, min_angle_deg)
    assert_labels_twice(pd)
    assert identifies_as(pd, "6_1")


def near_contact(vertex, segment, gap):
    """KNOT_6_1_16 with one vertex moved to `gap` from the middle of a segment, on the side it came from."""
    points = np.array(KNOT_6_1_16)
    start, end = points[segment], points[segment + 1]
    middle = (start + end) / 2
    away = points[vertex] - middle
    away -= (away @ (end - start)) / ((end - start) @ (end - start)) * (end - start)
    points[vertex] = middle + gap * away / np.linalg.norm(away)
    return points


@pytest.mark.parametrize(
    ("vertex", "segment", "gap", "knot"),
    [(2, 4, 1e-3, "4_1"), (2, 4, 1e-15, "4_1"), (2, 8, 1e-3, "6_1"), (2, 8, 1e-13, None)],
    ids=["2-by-4-apart", "2-by-4-touching", "2-by-8-apart", "2-by-8-touching"],
)
def test_a_near_contact_gives_its_knot_or_no_code(native, vertex, segment, gap, knot):
    # Shrinking the gap moves nothing through the curve, so both gaps are one knot. At the small gap the
    # projections cross there too near a segment end to be read: those that draw that crossing are failed tries,
    # and beside segment 8 every projection does.
    points = near_contact(vertex, segment, gap)
    if knot is None:
        with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
            native.pd_from_curve(points)
    else:
        assert identifies_as(native.pd_from_curve(points), knot)


@pytest.mark.parametrize("knot_id", ["3_1", "8_19t", "7_4"])
def test_same_arguments_give_the_same_rows(native, knot_id):
    points = knot_points(native, knot_id)
    first = native.pd_from_curve(points)
    assert native.pd_from_curve(points) == first
    assert native.pd_from_curve(np.asarray(points)) == first
    assert native.pd_from_curve(tuple(map(tuple, points)), 40, 12345, 1.0, 1e-6) == first


def test_the_earliest_projection_wins_among_equal_counts(native):
    # The tries share one generator, so the first k tries of a longer run are the k-try run: the
    # result may only change where a later try finds strictly more crossings.
    points = knot_points(native, "5_2", (np.arange(80) * (2 * math.pi / 80)).tolist())
    results = [native.pd_from_curve(points, tries, 7) for tries in range(1, 16)]
    counts = [len(rows) for rows in results]
    assert len(set(counts)) > 1  # the projections do differ
    for before, after in zip(results, results[1:]):
        assert len(after) >= len(before)
        if len(after) == len(before):
            assert after == before


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        pytest.param(([[0, 0, 0], [1, 0, 0], [0, 1, 0]],), ValueError, "pd_from_curve: need at least 4 points", id="3pts"),
        pytest.param(
            (np.stack([np.cos(SAMPLES[::10]), np.sin(SAMPLES[::10]), 0 * np.array(SAMPLES[::10])], axis=1),),
            RuntimeError,
            "Failed to extract PD from any projection.",
            id="planar-circle",
        ),
        pytest.param(
            (np.zeros((10, 2)),), ValueError, "pd_from_curve: expected array with shape (N,3), got shape (10, 2)",
            id="shape",
        ),
        # A list of another shape is refused as the array is.
        pytest.param(
            ([[0, 0, 0], [1, 0], [0, 1, 0], [0, 0, 1]],),
            ValueError,
            "pd_from_curve: expected array with shape (N,3), got rows of different lengths",
            id="two-element-point",
        ),
        pytest.param(
            ([[0.0, 0.0]] * 10,), ValueError, "pd_from_curve: expected array with shape (N,3), got shape (10, 2)",
            id="shape-list",
        ),
        pytest.param(
            ([[0, 0, 0], [1, 0, "x"], [0, 1, 0], [0, 0, 1]],),
            TypeError,
            "pd_from_curve(P3): expected an (N, 3) array or a list of [x, y, z] points of real numbers, got 'x' in "
            "row 1",
            id="text-coordinate",
        ),
        pytest.param(
            (KNOT_6_1_16, 40, 12345, 80.0),
            RuntimeError,
            "Failed to extract PD from any projection.",
            id="every-projection-drops-a-crossing",
        ),
        pytest.param(
            ([[0, 0, 0], [1, 0, math.nan], [0, 1, 0], [0, 0, 1]],), ValueError,
            "pd_from_curve: P3 must have finite coordinates.", id="nan-point",
        ),
        pytest.param(
            ([[0, 0, 0], [1, 0, 0], [0, -math.inf, 0], [0, 0, 1]],), ValueError,
            "pd_from_curve: P3 must have finite coordinates.", id="infinite-point",
        ),
        pytest.param(
            (KNOT_6_1_16, 40, 12345, math.nan), ValueError, "pd_from_curve: min_angle_deg must be finite.",
            id="nan-angle",
        ),
        pytest.param(
            (KNOT_6_1_16, 40, 12345, 1.0, math.inf), ValueError, "pd_from_curve: depth_tol must be finite.",
            id="infinite-depth-tolerance",
        ),
        pytest.param(
            (KNOT_6_1_16, 40, 12345, 1.0, math.nan), ValueError, "pd_from_curve: depth_tol must be finite.",
            id="nan-depth-tolerance",
        ),
    ],
)
def test_pd_from_curve_errors(native, args, error, message):
    with pytest.raises(error) as raised:
        native.pd_from_curve(*args)
    if message is not None:
        assert str(raised.value) == message


@pytest.mark.parametrize("k", [-1000, -300, -20, 20, 300, 1000])
def test_rows_do_not_depend_on_the_scale(native, k):
    # Seen at 2^k with depth_tol at 2^k, every projection reads the same
    # crossings. The test for strands too near parallel to place a crossing
    # once compared with an absolute 1e-12: at 6e-7 times its size no
    # projection of this knot read all of its crossings.
    knot = np.array(KNOT_6_1_16)
    rows = native.pd_from_curve(knot, 40, 12345, 1.0, 1e-6)
    assert native.pd_from_curve(np.ldexp(knot, k), 40, 12345, 1.0, math.ldexp(1e-6, k)) == rows
    assert identifies_as(rows, "6_1")


def test_rows_of_a_tiny_curve_are_those_at_its_own_size(native):
    knot = np.array(KNOT_6_1_16)
    assert native.pd_from_curve(knot * 6e-7, 40, 12345, 1.0, 0.0) == native.pd_from_curve(knot, 40, 12345, 1.0, 0.0)


@pytest.mark.parametrize("scale", [1e-80, 1e200])
def test_rows_of_a_trefoil_at_extreme_scales(native, scale):
    # The default depth_tol of 1e-6 is far below any depth difference here.
    points = np.array(knot_points(native, "3_1", SAMPLES[::5]))
    assert native.pd_from_curve(points * scale, depth_tol=1e-6 * scale) == native.pd_from_curve(points)


@pytest.mark.parametrize("offset", [1e6, 1e12])
def test_rows_far_from_the_origin_are_those_of_the_rounded_polygon(native, offset):
    points = np.array(knot_points(native, "5_2", SAMPLES[::5]))
    move = offset * np.array([1.0, 0.5, -0.25])
    far = points + move
    assert native.pd_from_curve(far) == native.pd_from_curve(far - move)


@pytest.mark.parametrize("height", [1e6, 1e100, 1e300])
def test_rows_of_a_trefoil_with_one_vertex_far_out(native, height):
    # Vertex 0 is the highest: lifted straight up, the knot stays the trefoil. The test for strands too near
    # parallel compared with 1e-12 in the frame of the polygon's longest edge, so with one vertex 1e6 times the
    # trefoil's size away every crossing of the other strands read as parallel, and no projection gave a code.
    dense = native.evaluate_fourier_block(native.load_embedded_knot_block("3_1"), SAMPLES)
    points = np.array(native.resample_closed_curve(np.array(dense), 48))
    assert points[0, 2] == points[:, 2].max()
    points[0, 2] = height
    assert identifies_as(native.pd_from_curve(points), "3_1")


def test_no_tries_is_a_failure(native):
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        native.pd_from_curve(knot_points(native, "3_1"), tries=0)


# ---- hyperbolic-volume bridge -----------------------------------------------------------------------------------


@pytest.fixture
def bridge(tmp_path, monkeypatch):
    """Installs a stand-in module with the given source for one test; returns its folder."""
    monkeypatch.syspath_prepend(str(tmp_path))
    monkeypatch.delitem(sys.modules, BRIDGE_MODULE, raising=False)

    def install(source):
        (tmp_path / f"{BRIDGE_MODULE}.py").write_text(source)
        return tmp_path

    yield install
    sys.modules.pop(BRIDGE_MODULE, None)


RECORDING_SOURCE = """
calls = []

def hyperbolic_volume_from_pd(pd, *args, **kwargs):
    calls.append((pd, args, kwargs))
    return RESULT
"""


def test_bridge_volume_of_the_figure_eight(native, bridge):
    bridge(
        "from pd_identification import link_from_pd\n"
        "def hyperbolic_volume_from_pd(pd, verbose=False):\n"
        "    return float(link_from_pd(pd).exterior().volume())\n"
    )
    # 3 Cl2(2 pi/3), the figure-eight complement's volume; snappy gives it to ~1e-12.
    volume = native.hyperbolic_volume_from_pd(native.pd_from_curve(knot_points(native, "4_1")))
    assert volume == pytest.approx(2.029883212819307, abs=1e-9)


def test_bridge_hands_over_lists_of_ints_and_verbose_false(native, bridge):
    bridge(RECORDING_SOURCE.replace("RESULT", "2.5"))
    assert native.hyperbolic_volume_from_pd([(1, 2, 3, 4), [5, 6, 7, 8]]) == 2.5
    assert native.hyperbolic_volume_from_pd([]) == 2.5
    calls = sys.modules[BRIDGE_MODULE].calls
    assert calls == [([[1, 2, 3, 4], [5, 6, 7, 8]], (), {"verbose": False}), ([], (), {"verbose": False})]
    assert all(type(label) is int for row in calls[0][0] for label in row)


def test_bridge_result_must_be_a_number(native, bridge):
    bridge(RECORDING_SOURCE.replace("RESULT", "'not a number'"))
    with pytest.raises(RuntimeError):
        native.hyperbolic_volume_from_pd([[1, 2, 3, 4]])


@pytest.mark.parametrize("row", [[1, 2, 3], [1, 2, 3, 4, 5]], ids=["three", "five"])
def test_bridge_refuses_rows_of_other_lengths_before_importing(native, bridge, row):
    bridge(RECORDING_SOURCE.replace("RESULT", "2.5"))
    with pytest.raises(TypeError):
        native.hyperbolic_volume_from_pd([row])
    assert BRIDGE_MODULE not in sys.modules


def test_bridge_without_the_module_raises_every_time(native, monkeypatch):
    monkeypatch.delitem(sys.modules, BRIDGE_MODULE, raising=False)
    for _ in range(2):
        with pytest.raises(ModuleNotFoundError):
            native.hyperbolic_volume_from_pd([[1, 2, 3, 4]])
        assert BRIDGE_MODULE not in sys.modules


def test_bridge_argument_name_and_doc_string(native, bridge, overloads, signature_arguments):
    ((signature, doc),) = overloads(native.hyperbolic_volume_from_pd)
    assert signature_arguments(signature) == ["pd"]
    assert doc == "Hyperbolic volume from PD (delegates to Python if no native solver)."
    bridge(RECORDING_SOURCE.replace("RESULT", "1"))
    assert native.hyperbolic_volume_from_pd(pd=[[1, 2, 2, 1]]) == 1.0
