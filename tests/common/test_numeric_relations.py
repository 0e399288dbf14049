"""The judgement the numeric sweep rests on, on results made by hand: what carries a substituted NaN or infinity,
what is a verdict, how labels match. A driver that judged wrongly would pass a whole table of faults."""

from __future__ import annotations

import math

import numpy as np
import pytest

import numeric_relations as nr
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
