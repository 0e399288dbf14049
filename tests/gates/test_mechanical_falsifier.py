"""Blind mechanical falsifier: pressure difference, the blind coefficient and its scaling pattern."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

API = _native.MechanicalFalsifierAPI
NAN = float("nan")
INF = float("inf")
OK = "blind mechanical falsifier ok"
FAIL = "blind mechanical falsifier failure"


def test_listed_case():
    result = API.evaluate(3, 1, 2, 1)
    assert (result.delta_p_omega, result.C_blind, result.scaling_ok, result.message) == (2.0, 1.0, True, OK)


@pytest.mark.parametrize("args,delta_is_nan", [
    ((3, 1, 2, 0), False), ((3, 1, 0, 1), False), ((3, 1, -2, 1), False), ((3, 1, 2, NAN), False),
    ((INF, 1, 2, 1), True), ((1, -INF, 2, 1), True), ((NAN, 1, 2, 1), True), ((INF, INF, 2, 1), True),
], ids=["s2=0", "s1=0", "s1<0", "s2=nan", "p1=inf", "p2=-inf", "p1=nan", "inf-inf"])
def test_failures(args, delta_is_nan):
    result = API.evaluate(*args)
    assert math.isnan(result.delta_p_omega) == delta_is_nan
    assert math.isnan(result.C_blind)
    assert (result.scaling_ok, result.message) == (False, FAIL)


@pytest.mark.parametrize("k", [0.5, 3.0, 1e-3, 7.25], ids=["half", "three", "milli", "odd"])
def test_blind_coefficient_is_dimensionless(k):
    # C = delta / (s1 s2^2): scaling s1 by k with delta, or s2 by k with delta by k^2, leaves it unchanged.
    base = API.C_blind(2.0, 0.75, 1.5)
    assert API.C_blind(2.0 * k, 0.75 * k, 1.5) == pytest.approx(base, rel=4e-16)
    assert API.C_blind(2.0 * k * k, 0.75, 1.5 * k) == pytest.approx(base, rel=6e-16)
    assert base == 2.0 / (0.75 * 1.5 * 1.5)


def test_scaling_ok_follows_only_finiteness():
    # An overflowing denominator gives a finite zero: still ok.
    result = API.evaluate(1.0, 0.0, 1e200, 1e200)
    assert (result.C_blind, result.scaling_ok) == (0.0, True)
    tiny = API.evaluate(1.0, 0.0, 1e-200, 1e-200)
    assert (tiny.C_blind, tiny.scaling_ok, tiny.message) == (INF, False, FAIL)


@pytest.mark.parametrize("k, ok", [(-500, True), (-511, True), (-513, False), (-600, False), (600, True)],
                         ids=lambda v: str(v))
def test_every_argument_scaled_scales_the_coefficient_inversely_squared(k, ok):
    # C_blind is a pressure over a cubed length: with all four arguments times 2^k it is 2^-2k times its value at
    # size 1 (1.27 here), so from 2^-513 on its true value leaves the double range and scaling_ok, which is its
    # finiteness, is False by definition; at 2^600 the true 1.27 2^-1200 rounds to 0, which is finite.
    base = API.evaluate(3.0, 1.5, 0.7, 1.3)
    scaled = API.evaluate(*(math.ldexp(x, k) for x in (3.0, 1.5, 0.7, 1.3)))
    assert scaled.delta_p_omega == math.ldexp(base.delta_p_omega, k)
    assert scaled.C_blind == (math.ldexp(base.C_blind, -2 * k) if ok else INF)
    assert scaled.scaling_ok is ok


@pytest.mark.parametrize("pattern,accepted", [((1, 2, 0), True), ((1, 2, 1), False), ((2, 1, 0), False),
                                              ((0, 2, 0), False), ((1, 3, 0), False), ((-1, 2, 0), False)],
                         ids=["120", "121", "210", "020", "130", "-120"])
def test_blind_scaling_gate(pattern, accepted):
    assert API.blind_scaling_gate(*pattern) is accepted


def test_registration_shapes():
    assert math.isnan(API.delta_p_omega(INF, 1.0)) and API.delta_p_omega(1.5, 2.0) == -0.5
    result = API.evaluate(3, 1, 2, 1)
    with pytest.raises(AttributeError):
        result.C_blind = 0.0
    for cls in (_native.MechanicalFalsifierResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.C_blind(delta=1.0, s1=1.0, s2=1.0)
