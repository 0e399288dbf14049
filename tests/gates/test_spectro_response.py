"""Spectral response guard: transition frequency, linear shift and the double-count refusal."""

from __future__ import annotations

import math
import random

import pytest

from tolvane import _native

API = _native.SpectroResponseAPI
NAN = float("nan")
INF = float("inf")
OK = "spectro response ok"
FAIL = "spectro response guard failure"


@pytest.mark.parametrize("flag,passed,message", [(False, True, OK), (True, False, FAIL)], ids=["clean", "double"])
def test_listed_case(flag, passed, message):
    result = API.evaluate(3, 1, 2, [1, 2], [3, 4], flag)
    assert (result.delta_E, result.nu, result.delta_nu) == (2.0, 1.0, 5.5)
    assert (result.double_count_with_xi_k, result.passed, result.message) == (flag, passed, message)


@pytest.mark.parametrize("args,nan_fields,passed", [
    ((3, 1, 2, [1, 2], [3, 4, 5]), {"delta_nu"}, False),
    ((3, 1, 2, [1, 2, 3], [3, 4]), {"delta_nu"}, False),
    ((3, 1, 0, [1, 2], [3, 4]), {"nu", "delta_nu"}, False),
    ((3, 1, -2, [1, 2], [3, 4]), {"nu", "delta_nu"}, False),
    ((3, 1, NAN, [1, 2], [3, 4]), {"nu", "delta_nu"}, False),
    ((INF, 1, 2, [1, 2], [3, 4]), {"delta_E", "nu"}, True),   # nu does not enter the verdict
    ((3, NAN, 2, [1, 2], [3, 4]), {"delta_E", "nu"}, True),
    ((3, 1, 2, [1, NAN], [3, 4]), {"delta_nu"}, False),
    ((3, 1, 2, [INF], [1.0]), set(), False),                     # an infinite shift is not finite either
    ((3, 1, 2, [], []), set(), True),
], ids=["len2-3", "len3-2", "h=0", "h<0", "h=nan", "E1=inf", "E2=nan", "nan-entry", "inf-shift", "empty"])
def test_undefined_parts(args, nan_fields, passed):
    result = API.evaluate(*args, False)
    for field in ("delta_E", "nu", "delta_nu"):
        assert math.isnan(getattr(result, field)) == (field in nan_fields), field
    assert (result.passed, result.message) == (passed, OK if passed else FAIL)


def test_planck_relation_gives_the_rydberg_frequency():
    # Ionisation of hydrogen from its ground state: 13.605693122994 eV over h is c·R_inf = 3.2898419602508e15 Hz.
    h = 6.62607015e-34
    delta_e = 13.605693122994 * 1.602176634e-19
    nu = API.transition_frequency(API.configuration_transition_energy(delta_e, 0.0), h)
    assert nu == pytest.approx(3.2898419602508e15, rel=1e-12)  # CODATA 2018 values, rounding of the inputs


def test_linear_shift_is_the_in_order_sum_to_the_bit():
    rng = random.Random(5)
    for n in (0, 1, 2, 7, 100, 1000):
        s = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-8, 8) for _ in range(n)]
        p = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-8, 8) for _ in range(n)]
        h = rng.uniform(0.1, 10.0)
        total = 0.0
        for a, b in zip(s, p):
            total += a * b
        assert API.linear_response_delta_nu(h, s, p) == total / h
        # And it is the dot product it claims to be.
        assert API.linear_response_delta_nu(1.0, s, p) == pytest.approx(math.fsum(a * b for a, b in zip(s, p)),
                                                                         rel=1e-6, abs=1e-300)


def test_small_operations():
    assert API.linear_response_delta_nu(2, [], []) == 0.0
    assert math.isnan(API.linear_response_delta_nu(0.0, [], []))
    assert API.rejects_double_count_with_xi_k(True) is True and API.rejects_double_count_with_xi_k(False) is False
    assert math.isnan(API.configuration_transition_energy(-INF, 0.0))
    assert math.isnan(API.transition_frequency(INF, 1.0))


def test_registration_shapes():
    result = API.evaluate(3, 1, 2, [1], [1], False)
    with pytest.raises(AttributeError):
        result.passed = False
    for cls in (_native.SpectroResponseResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.transition_frequency(delta_E=1.0, h=1.0)
    with pytest.raises(TypeError):
        API.linear_response_delta_nu(1.0, ["a"], [1.0])
