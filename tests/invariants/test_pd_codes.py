"""Planar-diagram codes from projections, identified as table knots, and the hyperbolic-volume bridge."""

from __future__ import annotations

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


def knot_points(native, knot_id, samples=SAMPLES):
    return native.evaluate_fourier_block(native.load_embedded_knot_block(knot_id), samples)


def table_knot_ids(native):
    return [k for k in native.get_embedded_knot_files() if re.match(r"[3-8]_\d+", k)]


def assert_labels_twice(pd):
    counts = Counter(label for row in pd for label in row)
    assert sorted(counts) == list(range(1, 2 * len(pd) + 1))
    assert set(counts.values()) == {2}


def test_every_table_knot_reads_back_as_itself(native):
    ids = table_knot_ids(native)
    assert len(ids) >= 60
    for knot_id in ids:
        pd = native.pd_from_curve(knot_points(native, knot_id))
        assert_labels_twice(pd)
        assert all(isinstance(row, list) and len(row) == 4 for row in pd)
        assert identifies_as(pd, knot_id), knot_id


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
        pytest.param((np.zeros((10, 2)),), ValueError, "pd_from_curve: expected array with shape (N,3)", id="shape"),
        pytest.param(([[0, 0, 0], [1, 0], [0, 1, 0], [0, 0, 1]],), RuntimeError, None, id="two-element-point"),
    ],
)
def test_pd_from_curve_errors(native, args, error, message):
    with pytest.raises(error) as raised:
        native.pd_from_curve(*args)
    if message is not None:
        assert str(raised.value) == message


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
