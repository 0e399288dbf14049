"""KAM stage one: determinant and Diophantine detuning against independent computations."""

from __future__ import annotations

import itertools
import math
import random
import time

import numpy as np
import pytest

from tolvane import _native

API = _native.KAMDiagnosticsAPI
Sector = _native.KAMSector
Stage = _native.KAMStage
Status = _native.CertificateStatus
GOLDEN = 1.618033988749895
NAN = float("nan")
INF = float("inf")


def stage1(frequencies, hessian, **kwargs):
    return API.stage1(sector=Sector.S, frequencies=frequencies, hessian_row_major=hessian, **kwargs)


def identity(n):
    return [float(i == j) for i in range(n) for j in range(n)]


def brute_force_detuning(omega):
    """min |k . omega| over {-2..2}^n without 0, each sum accumulated in index order from 0.0."""
    best = INF
    for k in itertools.product(range(-2, 3), repeat=len(omega)):
        if any(k):
            total = 0.0
            for kj, wj in zip(k, omega):
                total += kj * wj
            best = min(best, abs(total))
    return best


def test_registration_surface():
    assert [(m.name, int(m)) for m in Sector.__members__.values()] == [("S", 0), ("T", 1)]
    assert [(m.name, int(m)) for m in Stage.__members__.values()] == [(f"KAM{i}", i) for i in range(6)]
    assert not hasattr(_native, "KAM1")
    for cls in (_native.KAMStage1Result, API):
        with pytest.raises(TypeError):
            cls()
    result = stage1([0.5], [2.0])
    with pytest.raises(AttributeError):
        result.status = Status.Fail


@pytest.mark.parametrize("value, name", [(0, "KAM-0"), (1, "KAM-1"), (3, "KAM-3"), (5, "KAM-5"), (6, "KAM-0"),
                                         (9, "KAM-0"), (-1, "KAM-0")])
def test_stage_name(value, name):
    assert API.stage_name(Stage(value)) == name


@pytest.mark.parametrize("value, name", [(0, "S"), (1, "T"), (7, "T"), (-1, "T")])
def test_sector_name(value, name):
    assert API.sector_name(Sector(value)) == name


def test_golden_frequencies_pass():
    result = API.stage1(sector=Sector.T, frequencies=[1.0, GOLDEN], hessian_row_major=[1, 0, 0, 1])
    assert result.sector == Sector.T
    assert result.frequencies == [1.0, GOLDEN] and result.hessian == [1.0, 0.0, 0.0, 1.0]
    assert result.hessian_determinant == 1.0
    assert result.minimum_detuning == 2.0 - GOLDEN  # first reached at k = (-2, 1)
    assert result.diophantine_margin == (2.0 - GOLDEN) - 1e-6
    assert isinstance(result.status, Status)
    assert (result.status, result.achieved_stage) == (Status.Pass, Stage.KAM1)


@pytest.mark.parametrize("frequencies, hessian, determinant, detuning, status", [
    ([1.0, 2.0], [1, 0, 0, 1], 1.0, 0.0, Status.Fail),
    ([1.0, 1.5], [1, 0, 0, 1], 1.0, 0.5, Status.Pass),  # 3*1 - 2*1.5 needs a component of size 3
    ([1.0, GOLDEN], [1, 2, 2, 4], 0.0, 2.0 - GOLDEN, Status.Fail),
    ([0.5], [2.0], 2.0, 0.5, Status.Pass),
    ([0.5], [-2.0], -2.0, 0.5, Status.Pass),
    ([0.5], [1e-6], 1e-6, 0.5, Status.Fail),  # |det| must exceed tau strictly
    ([1e-6], [2.0], 2.0, 1e-6, Status.Fail),  # so must the detuning
    ([-3.0], [2.0], 2.0, 3.0, Status.Pass),
    ([1.0, 1.0, 1.0], [0, 1, 2, 0, 3, 4, 0, 5, 6], 0.0, 0.0, Status.Fail),  # zero first column
    ([1.0, math.sqrt(2), math.sqrt(3)], [1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e200], 0.0, None, Status.Fail),
    ([1.0, GOLDEN], [1e200, 1e200, 1e200, 1e200], NAN, 2.0 - GOLDEN, Status.Fail),  # inf - inf: NaN determinant
], ids=["resonant", "resonance-outside-range", "singular-2x2", "one-frequency", "negative-determinant",
        "determinant-at-tau", "detuning-at-tau", "negative-frequency", "zero-first-column",
        "overflowing-product", "nan-determinant"])
def test_stage1_cases(frequencies, hessian, determinant, detuning, status):
    result = stage1(frequencies, hessian)
    if math.isnan(determinant):
        assert math.isnan(result.hessian_determinant)
    else:
        assert result.hessian_determinant == determinant
    if detuning is not None:
        assert result.minimum_detuning == detuning
    assert result.status == status
    assert result.achieved_stage == (Stage.KAM1 if status == Status.Pass else Stage.KAM0)


@pytest.mark.parametrize("frequencies, hessian, tau", [
    ([], [], 1e-6),
    ([], [1.0], 1e-6),
    ([1.0, GOLDEN], [1, 0, 0], 1e-6),
    ([1.0, GOLDEN], [1, 0, 0, 1, 0], 1e-6),
    ([1.0, GOLDEN], [1, 0, 0, 1], 0.0),
    ([1.0, GOLDEN], [1, 0, 0, 1], -1.0),
    ([1.0, GOLDEN], [1, 0, 0, 1], NAN),
    ([1.0, NAN], [1, 0, 0, 1], 1e-6),
    ([INF, 1.0], [1, 0, 0, 1], 1e-6),
    ([1.0, GOLDEN], [1, 0, INF, 1], 1e-6),
    ([1.0, GOLDEN], [1, 0, 0, -INF], 1e-6),
    ([1.0, GOLDEN], [NAN, 0, 0, 1], 1e-6),
], ids=["empty", "empty-with-hessian", "hessian-short", "hessian-long", "tau-zero", "tau-negative", "tau-nan",
        "nan-frequency", "infinite-frequency", "infinite-hessian", "minus-infinite-hessian", "nan-hessian"])
def test_unusable_input_is_indeterminate(frequencies, hessian, tau):
    result = stage1(frequencies, hessian, diophantine_tau=tau)
    assert (result.status, result.achieved_stage) == (Status.Indeterminate, Stage.KAM0)
    assert (result.hessian_determinant, result.minimum_detuning, result.diophantine_margin) == (0.0, 0.0, 0.0)
    assert result.frequencies == pytest.approx(frequencies, nan_ok=True)
    assert result.hessian == pytest.approx(hessian, nan_ok=True)


@pytest.mark.parametrize("n", [13, 20, 200])
def test_more_than_twelve_frequencies_are_refused_at_once(n):
    start = time.perf_counter()
    result = stage1([1.0 + 0.1 * i for i in range(n)], identity(n))
    # A search at n = 13 would take about a second; refusing takes microseconds.
    assert time.perf_counter() - start < 0.1
    assert (result.status, result.minimum_detuning, result.hessian_determinant) == (Status.Indeterminate, 0.0, 0.0)


@pytest.mark.parametrize("n", range(1, 7))
def test_detuning_equals_brute_force(n):
    rng = random.Random(1000 + n)
    for _ in range(3):
        omega = [rng.uniform(-2.0, 2.0) * 10.0 ** rng.randint(-3, 3) for _ in range(n)]
        assert stage1(omega, identity(n)).minimum_detuning == brute_force_detuning(omega)


@pytest.mark.parametrize("n", range(3, 7))
def test_determinant_agrees_with_numpy(n):
    rng = np.random.default_rng(77 + n)
    for _ in range(5):
        hessian = rng.normal(size=(n, n))
        result = stage1(list(rng.uniform(1, 2, n)), hessian.ravel().tolist())
        expected = np.linalg.det(hessian)
        # Both are LU with partial pivoting; rounding differs by a few ulps of the largest partial product.
        assert result.hessian_determinant == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("permutation, sign", [([0, 1, 2], 1.0), ([1, 0, 2], -1.0), ([2, 0, 1], 1.0),
                                               ([3, 2, 1, 0], 1.0), ([1, 2, 3, 0], -1.0)])
def test_determinant_sign_of_row_exchanges(permutation, sign):
    n = len(permutation)
    hessian = [float(permutation[i] == j) * (j + 2) for i in range(n) for j in range(n)]
    assert stage1([1.0] * n, hessian).hessian_determinant == sign * math.prod(range(2, n + 2))


@pytest.mark.parametrize("hessian, determinant", [
    ([-0.0], -0.0),  # a 1x1 determinant is the entry itself, its sign included
    (identity(3), 1.0),  # pivots of magnitude exactly 1
    ([0.0, 0.0, -1.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0], -1.0),
], ids=["1x1-negative-zero", "identity-3x3", "anti-diagonal-3x3"])
def test_determinants_with_unit_or_zero_entries(hessian, determinant):
    n = math.isqrt(len(hessian))
    result = stage1([1.0] * n, hessian).hessian_determinant
    assert result == determinant and math.copysign(1.0, result) == math.copysign(1.0, determinant)


def test_2x2_determinant_as_computed():
    # 0.1*0.3 - 0.2*0.15 rounds to a tiny non-zero number, kept (no cancellation clean-up).
    h = [0.1, 0.2, 0.15, 0.3]
    assert stage1([1.0, GOLDEN], h).hessian_determinant == h[0] * h[3] - h[1] * h[2]


@pytest.mark.parametrize("value, tol, expected", [
    (GOLDEN, 1e-9, True), ((1 + math.sqrt(5)) / 2, 0.0, True), (1.6180339, 1e-9, False), (1.6180339, 1e-7, True),
    (INF, INF, False), (NAN, 1.0, False), (GOLDEN, NAN, False), (GOLDEN, -1.0, False), (-GOLDEN, 1e-9, False),
])
def test_golden_ratio_null_test(value, tol, expected):
    assert API.golden_ratio_null_test(value=value, tol=tol) is expected


def test_golden_ratio_default_tolerance():
    assert API.golden_ratio_null_test(GOLDEN + 5e-10) is True
    assert API.golden_ratio_null_test(GOLDEN + 2e-9) is False
