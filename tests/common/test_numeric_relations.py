"""The judgement the numeric sweep rests on, on results made by hand: what carries a substituted NaN or infinity,
what is a verdict, how labels match. A driver that judged wrongly would pass a whole table of faults."""

from __future__ import annotations

import math

import numpy as np
import pytest

import numeric_relations as nr
from entry_arguments import ring
from tolvane import _native

NAN, INF = math.nan, math.inf


@pytest.mark.parametrize(("result", "base", "bare", "carries"), [
    pytest.param(NAN, 1.5, "success", True, id="nan-real"),
    pytest.param(-INF, 1.5, "success", True, id="inf-real"),
    pytest.param(0.0, 1.5, "success", False, id="finite-real"),
    pytest.param(np.array([1.0, NAN]), np.array([1.0, 2.0]), "success", True, id="nan-in-array"),
    pytest.param(np.array([1.0, NAN]), np.array([1.0, NAN]), "success", False, id="nan-already-there"),
    pytest.param({"reach": INF, "count": 3}, {"reach": INF, "count": 3}, "success", False, id="sentinel-inf-kept"),
    pytest.param({"value": NAN, "converged": True}, {"value": 1.0, "converged": True}, "success", False,
                 id="success-verdict-left"),
    pytest.param({"value": 1.0, "converged": False}, {"value": 1.0, "converged": True}, "success", True,
                 id="verdict-turned-failure"),
    pytest.param({"value": 1.0, "converged": False}, {"value": 1.0, "converged": False}, "success", False,
                 id="failure-already-there"),
    pytest.param({"clearance": NAN, "contact": False}, {"clearance": 1.0, "contact": False}, "success", False,
                 id="no-contact-is-success"),
    pytest.param({"clearance": NAN, "contact": True}, {"clearance": 1.0, "contact": False}, "success", True,
                 id="contact-is-failure"),
    pytest.param([[6, 1, 7, 2], [12, 9, 1, 10]], [[6, 1, 7, 2]], "success", False, id="pd-code"),
    pytest.param(2, 3, "success", False, id="count"),
    pytest.param(True, True, "success", False, id="bare-true-success"),
    pytest.param(False, True, "success", True, id="bare-false-after-true"),
    pytest.param(True, False, None, False, id="predicate-no-verdict"),
    pytest.param("L=nan D=1", "L=16.4 D=1", "success", True, id="nan-in-text"),
    pytest.param("Infinite loop", "finite", "success", False, id="word-is-no-number"),
    pytest.param(_native.CertificateStatus.Pass, _native.CertificateStatus.Pass, "success", False, id="enum-pass"),
    pytest.param(_native.CertificateStatus.Indeterminate, _native.CertificateStatus.Pass, "success", True,
                 id="enum-indeterminate"),
    pytest.param([complex(1.0, NAN)], [complex(1.0, 0.0)], "success", True, id="complex"),
])
def test_what_carries_a_substitution(result, base, bare, carries):
    assert (nr.judge_non_finite(result, bare, base) is None) == carries


def test_walker_reads_records_lists_and_dictionaries():
    result = _native.OperationalSpacetimeAPI.radar_interval(1.0, 3.0)
    found = dict(nr.leaves({"radar": result, "rows": [[1, 2], [3, 4]], "mixed": [result, 2.5]}))
    assert found[".radar.radar_time"] == 2.0 and found[".radar.causal"] is True
    assert found[".rows"].dtype.kind == "i" and found[".rows"].shape == (2, 2)
    assert found[".mixed[0].radar_distance"] == 1.0 and found[".mixed[1]"] == 2.5
    assert nr.verdict(".radar.causal", True, None) == "success"


@pytest.mark.parametrize(("pattern", "label", "fits"), [
    ("points[13]*", "points[13][1]=nan", True),
    ("points[13]*", "points[1][3]=nan", False),  # brackets are no character classes
    ("r=*", "rho=nan", False),
    ("*=nan", "options.core_radius=nan", True),
    ("k=+600", "k=+600", True),
    ("k=+600", "k=-600", False),
])
def test_labels_match_patterns_literally(pattern, label, fits):
    assert nr.matches(pattern, label) == fits


@pytest.mark.parametrize(("got", "expected", "rel", "agrees"), [
    pytest.param(1.0, 1.0, 0.0, True, id="equal"),
    pytest.param(1.0 + 2.0 ** -52, 1.0, 0.0, False, id="one-ulp-bit-for-bit"),
    pytest.param(1.0 + 2.0 ** -52, 1.0, 1e-15, True, id="one-ulp-within"),
    pytest.param(NAN, NAN, 0.0, True, id="nan-for-nan"),
    pytest.param(NAN, 1.0, 1e-3, False, id="nan-for-number"),
    pytest.param(np.array([1e-30, 1.0]), np.array([0.0, 1.0]), 1e-12, True, id="within-the-array-size"),
])
def test_comparison_of_scaled_results(got, expected, rel, agrees):
    assert (nr.compare(got, expected, rel) is None) == agrees


# ---- the default relations' judgement ----

def scalings(values, degree, noise=0.0):
    """(j, values at 2^j) of an exactly homogeneous leaf of the given degree, plus `noise` that does not scale."""
    return [(j, values * 2.0 ** (j * degree) + noise) for j in nr.MEASURED]


@pytest.mark.parametrize(("values", "samples", "exact_only", "degree", "held"), [
    pytest.param(np.array([1.5, -3.0]), scalings(np.array([1.5, -3.0]), 2), False, [2, 2], [True, True],
                 id="degree-2"),
    pytest.param(np.array([1.5, 0.0]), scalings(np.array([1.5, 0.0]), -1), False, [-1, np.nan], [True, True],
                 id="zero-stays-zero"),
    # A coordinate near 0 plus a displacement proportional to the argument: proportional only to 1e-14.
    pytest.param(np.array([1.0 + 1e-14]), scalings(np.array([1.0]), 1, 1e-14), False, [1], [True],
                 id="near-degree-1-lengths"),
    pytest.param(np.array([1.0 + 1e-14]), scalings(np.array([1.0]), 1, 1e-14), True, [1], [False],
                 id="near-degree-1-alone"),
    # A degree of 0 must hold to the bit: a result that changes a little has none.
    pytest.param(np.array([1.0]), [(j, np.array([1.0 + 1e-13 * j])) for j in nr.MEASURED], False, [0], [False],
                 id="drifting-degree-0"),
    pytest.param(np.array([2.0]), [(1, np.array([-4.0])), (-1, np.array([-1.0])), (20, np.array([2.0 ** 21]))],
                 False, [1], [False], id="sign-turns"),
])
def test_measured_degrees(values, samples, exact_only, degree, held):
    measured = nr.measure_leaf(values, samples, exact_only)
    assert np.array_equal(measured.held, held)
    kept = np.asarray(held)
    assert np.allclose(measured.degree[kept], np.asarray(degree, float)[kept], equal_nan=True)
    assert (measured.problem is None) == all(held)


@pytest.mark.parametrize(("got", "factor", "k", "rel", "holds"), [
    pytest.param(np.array([3.0 * 2.0 ** 60]), 2.0 ** 30, 30, 0.0, True, id="exact-power"),
    pytest.param(np.array([np.nextafter(3.0 * 2.0 ** 60, 0)]), 2.0 ** 30, 30, 0.0, False, id="one-ulp-off-power"),
    pytest.param(np.array([0.0]), 2.0 ** 300, 300, 0.0, False, id="overflowed-to-zero"),
    pytest.param(np.array([27.0 * (1 + 1e-15)]), 3.0, None, nr.ODD_REL, True, id="odd-factor-within"),
    pytest.param(np.array([27.0 * (1 + 1e-12)]), 3.0, None, nr.ODD_REL, False, id="odd-factor-beyond"),
    # 3 * 2^1200 is no double: the case is not held, whatever came back.
    pytest.param(np.array([np.inf]), 2.0 ** 600, 600, 0.0, True, id="true-result-out-of-range"),
])
def test_held_degrees(got, factor, k, rel, holds):
    measured = nr.Degree(np.array([2.0]), np.array([True]))
    assert (nr.hold_leaf(np.array([3.0]), got, measured, factor, k, rel) is None) == holds


def test_default_scale_finds_an_overflow():
    """A length whose root of summed squares overflows past 2^512 (read so, planted) fails from 2^600 on, only."""
    planted = nr.Row("resolved_tube_length", args={"points": ring(48)},
                     read=lambda result, obj: result if result < 2.0 ** 512 else math.inf)
    lengths = next(unit for unit in nr.default_units(planted) if unit.name == "lengths")
    outcome = nr.check_default_scale(planted, lengths)
    failing = sorted(label for label, problem in outcome.items() if problem)
    assert failing == ["lengths k=+600", "lengths k=+900"]


def test_default_translation_finds_rounded_positions():
    """Samples rounded to single precision (planted) neither stay nor move with the points within their rounding."""
    planted = nr.Row("resample_closed_curve", args={"points": ring(48), "n": 30},
                     read=lambda result, obj: np.asarray(result, np.float32).astype(float))
    outcome = nr.check_default_translation(planted)
    assert all(outcome[label] for label in nr.translation_labels())
    honest = nr.Row("resample_closed_curve", args={"points": ring(48), "n": 30})
    assert not any(nr.check_default_translation(honest).values())


def test_stub_entries_defer():
    """An entry that says it is the same as another states what that one states."""
    assert "The options are absolute lengths" in nr.stub_entry("ResolvedTubeTightener.tighten")
    assert "The options are absolute lengths" not in nr.stub_entry("resolved_tube_analyze")
