"""Clock-field effective theory: tensor speed, the GW170817 bound, Poisson
source and the unit timelike vector of a gradient."""

from __future__ import annotations

import math
import random
import re

import mpmath
import numpy as np
import pytest

from tolvane import _native

E = _native.ClockFieldEFT
C = 299792458.0
SUBLUMINAL = "Require 1 - c13 > 0."
TIMELIKE = "gradient must be timelike in (-,+,+,+) signature."


def test_constraints_record_defaults_and_fields():
    record = _native.ClockSectorConstraints()
    assert (record.c13, record.tensor_speed, record.tensor_speed_fractional_offset, record.gw170817_ok) == (
        0.0,
        1.0,
        0.0,
        True,
    )
    record.c13, record.tensor_speed = 0.3, 1.5
    record.tensor_speed_fractional_offset, record.gw170817_ok = 0.5, False
    assert (record.c13, record.tensor_speed, record.tensor_speed_fractional_offset, record.gw170817_ok) == (
        0.3,
        1.5,
        0.5,
        False,
    )


def test_combined_coupling_and_tensor_speed_values():
    assert E.c13(0.5, 0.25) == 0.75
    assert E.tensor_speed(0.0) == C
    assert E.tensor_speed(0.75) == 599584916.0
    assert E.tensor_speed(0.75, c=1.0) == 2.0
    assert E.tensor_speed(-3.0, 10.0) == 5.0  # negative c13: slower than light
    assert E.tensor_speed_fractional_offset(0.75) == 1.0
    assert E.effective_gravity_from_potential_gradient(2.5) == -2.5


@pytest.mark.parametrize("c13", [-2.0, -1e-3, 0.1, 0.5, 0.99])
def test_tensor_speed_relations(c13):
    speed = E.tensor_speed(c13, 3.0)
    # c_T² (1 − c13) = c², and the record holds the same speed in units of c.
    assert speed**2 * (1.0 - c13) == pytest.approx(9.0, rel=1e-14)
    record = E.constraints(c13 / 4, 3 * c13 / 4)
    assert record.c13 == pytest.approx(c13, rel=1e-15)
    assert record.tensor_speed == pytest.approx(speed / 3.0, rel=1e-15)
    assert record.tensor_speed_fractional_offset == pytest.approx(record.tensor_speed - 1.0, rel=1e-14, abs=0)
    assert record.tensor_speed_fractional_offset == pytest.approx(E.tensor_speed_fractional_offset(c13), rel=1e-13)


@pytest.mark.parametrize(
    "c13, tolerance, expected",
    [
        (0.0, 1e-15, True),
        (1e-15, 1e-15, True),  # offset 5e-16
        (2e-15, 1e-15, False),  # offset 1e-15 + 1.5e-30
        (-2e-15, 1e-15, True),  # offset −1e-15 + 1.5e-30
        (-3e-15, 1e-15, False),  # offset about −1.5e-15: the bound is on |offset|
        (1e-17, 1e-18, False),  # offset 5e-18 (the subtraction gave 0)
        (0.75, 1.0, True),  # offset exactly 1
        (0.75, 0.999, False),
        (math.nan, 1e-15, False),
        (0.0, math.nan, False),
    ],
)
def test_gw170817_bound(c13, tolerance, expected):
    assert E.satisfies_gw170817(c13, tolerance=tolerance) is expected
    if not math.isnan(c13):
        assert E.constraints(c13, 0.0, tolerance).gw170817_ok is expected


def offset_reference(c13):
    """(1 - c13)^(-1/2) - 1 at 60 digits of its own size: expm1 and log1p cancel nothing."""
    with mpmath.workdps(60):
        return mpmath.expm1(-mpmath.log1p(-mpmath.mpf(c13)) / 2)


@pytest.mark.parametrize("sign", [1.0, -1.0])
def test_fractional_offset_against_mpmath(sign):
    # 1/sqrt(1 - c13) - 1 by subtraction keeps only the root's rounding for small c13 (1e-17 gave 0).
    rng = random.Random(int(sign))
    values = [sign * 10.0 ** rng.uniform(-300, 0) for _ in range(3000)] + [sign * 1e-17, sign * 2e-15]
    values += [1.0 - 10.0 ** rng.uniform(-15, -0.5) for _ in range(200)]  # offsets up to 3e7
    for c13 in values:
        expected = float(offset_reference(c13))
        # Five roundings of about half an ulp each (measured up to 4.2 u, u = 2^-53); from 1/16 up the plain
        # subtraction stays, where the root's error grows by (1 + offset) / |offset|.
        rel = 3e-16 * (1 + 1 / abs(expected)) if abs(expected) >= 1 / 16 else 6e-16
        assert E.tensor_speed_fractional_offset(c13) == pytest.approx(expected, rel=rel, abs=0), c13
        assert E.constraints(c13, 0.0).tensor_speed_fractional_offset == pytest.approx(expected, rel=rel, abs=0)


def test_gw170817_verdicts_near_the_bound():
    # 20,000 couplings within 50 % of those at the default bound (offset +-1e-15): every verdict as the
    # exact offset gives it (by subtraction 1,428 were wrong). Couplings whose exact |offset| lies within
    # 1e-30 of the bound are skipped: the double offset cannot decide them.
    rng = random.Random(170817)
    wrong = 0
    for _ in range(20000):
        c13 = rng.choice([2e-15, -2e-15]) * rng.uniform(0.5, 1.5)
        exact = abs(offset_reference(c13))
        if abs(exact - mpmath.mpf(1e-15)) < 1e-30:
            continue
        wrong += E.satisfies_gw170817(c13) is not bool(exact <= mpmath.mpf(1e-15))
    assert wrong == 0


def test_default_tolerance():
    assert E.satisfies_gw170817(1e-15) is True and E.satisfies_gw170817(2e-15) is False
    record = E.constraints(0.5, 0.25)
    assert (record.c13, record.tensor_speed, record.tensor_speed_fractional_offset, record.gw170817_ok) == (
        0.75,
        2.0,
        1.0,
        False,
    )


def test_poisson_source():
    assert E.poisson_source(1.0, 1.0) == 12.566370614359172
    assert E.poisson_source(1.0, 0.0) == 0.0
    assert E.poisson_source(-2.0, 0.5) == -2.0 * (0.5 * 12.566370614359172)  # rho_matter is not checked
    assert E.poisson_source(3.0, 6.674e-11) == pytest.approx(4 * math.pi * 6.674e-11 * 3.0, rel=1e-15)


@pytest.mark.parametrize(
    "gradient, expected",
    [([2.0, 0.0, 0.0, 0.0], [1.0, 0.0, 0.0, 0.0]), ([5.0, 3.0, 0.0, 0.0], [1.25, 0.75, 0.0, 0.0])],
)
def test_unit_timelike_values(gradient, expected):
    assert E.unit_timelike_from_gradient_minkowski(gradient) == expected


@pytest.mark.parametrize("scale", [1e155, 1e300, 1e-160, 1e-300])
def test_unit_timelike_of_gradients_far_from_unit_size(scale):
    # The squares overflowed (n = inf: the zero vector) or underflowed (n = 0: refused as not timelike);
    # the unit vector is of degree zero in the gradient.
    assert E.unit_timelike_from_gradient_minkowski([5.0 * scale, 3.0 * scale, 0.0, 0.0]) == pytest.approx(
        [1.25, 0.75, 0.0, 0.0], rel=1e-15)
    with pytest.raises(ValueError, match=re.escape(TIMELIKE)):
        E.unit_timelike_from_gradient_minkowski([3.0 * scale, 5.0 * scale, 0.0, 0.0])


def test_poisson_source_whose_coupling_times_four_pi_overflows():
    assert E.poisson_source(1e-10, 1e308) == pytest.approx(4 * math.pi * 1e298, rel=1e-15, abs=0)


def test_unit_timelike_has_unit_minkowski_norm_along_the_gradient():
    rng = np.random.default_rng(5)
    for _ in range(20):
        space = rng.normal(size=3)
        gradient = [float(np.linalg.norm(space) * rng.uniform(1.01, 5.0) * rng.choice([-1, 1])), *space]
        u = np.array(E.unit_timelike_from_gradient_minkowski(gradient))
        assert u[0] ** 2 - np.sum(u[1:] ** 2) == pytest.approx(1.0, rel=1e-12)
        np.testing.assert_allclose(u / u[0], np.array(gradient) / gradient[0], rtol=1e-15)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: E.tensor_speed(1.0), SUBLUMINAL),
        (lambda: E.tensor_speed(2.0, c=-1.0), "c must be positive."),
        (lambda: E.tensor_speed(0.5, c=0.0), "c must be positive."),
        (lambda: E.tensor_speed_fractional_offset(1.5), SUBLUMINAL),
        (lambda: E.satisfies_gw170817(1.0), SUBLUMINAL),
        (lambda: E.satisfies_gw170817(1.0, tolerance=-1.0), "tolerance must be non-negative."),
        (lambda: E.constraints(1.0, 0.0, tolerance=-1.0), SUBLUMINAL),
        (lambda: E.constraints(0.6, 0.6), SUBLUMINAL),
        (lambda: E.constraints(0.1, 0.0, tolerance=-1e-300), "tolerance must be non-negative."),
        (lambda: E.poisson_source(1.0, -1e-12), "G_eff must be non-negative."),
        (lambda: E.unit_timelike_from_gradient_minkowski([1.0, 1.0, 0.0, 0.0]), TIMELIKE),
        (lambda: E.unit_timelike_from_gradient_minkowski([0.0, 0.0, 0.0, 1.0]), TIMELIKE),
        (lambda: E.unit_timelike_from_gradient_minkowski([0.0, 0.0, 0.0, 0.0]), TIMELIKE),
    ],
    ids=[
        "speed-c13-one",
        "speed-c-before-c13",
        "speed-c-zero",
        "offset-c13",
        "gw-c13",
        "gw-tolerance-before-c13",
        "constraints-c13-before-tolerance",
        "constraints-sum",
        "constraints-tolerance",
        "poisson-negative-G",
        "null-gradient",
        "spacelike-gradient",
        "zero-gradient",
    ],
)
def test_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_nan_passes_the_checks():
    assert math.isnan(E.tensor_speed(math.nan))
    assert math.isnan(E.tensor_speed(0.0, c=math.nan))
    assert math.isnan(E.poisson_source(1.0, math.nan))
    assert all(math.isnan(v) for v in E.unit_timelike_from_gradient_minkowski([math.nan, 0.0, 0.0, 0.0]))
    assert E.constraints(math.nan, 0.0).gw170817_ok is False


@pytest.mark.parametrize("gradient", [[1.0, 0.0, 0.0], [1.0, 0.0, 0.0, 0.0, 0.0], "abcd"])
def test_gradient_must_be_four_numbers(gradient):
    with pytest.raises(TypeError):
        E.unit_timelike_from_gradient_minkowski(gradient)


def test_namespace_class_and_signatures():
    with pytest.raises(TypeError):
        E()
    assert E.__doc__ is None and _native.ClockSectorConstraints.__doc__ is None
    expected = {
        "c13": "(c1: float, c3: float)",
        "tensor_speed": "(c13: float, c: float = 299792458.0)",
        "tensor_speed_fractional_offset": "(c13: float)",
        "satisfies_gw170817": "(c13: float, tolerance: float = 1e-15)",
        "constraints": "(c1: float, c3: float, tolerance: float = 1e-15)",
        "poisson_source": "(rho_matter: float, G_eff: float)",
        "effective_gravity_from_potential_gradient": "(grad_chi: float)",
    }
    methods = [name for name in vars(E) if not name.startswith("_")]
    assert methods == [*expected, "unit_timelike_from_gradient_minkowski"]
    for name, parameters in expected.items():
        doc = getattr(E, name).__doc__
        # pybind11 spells a double parameter "typing.SupportsFloat | typing.SupportsIndex" and adds no text.
        plain = doc.replace("typing.SupportsFloat | typing.SupportsIndex", "float")
        assert plain.startswith(name + parameters + " -> ")
        assert plain.count("\n") == 1
    timelike_doc = E.unit_timelike_from_gradient_minkowski.__doc__
    assert timelike_doc.startswith("unit_timelike_from_gradient_minkowski(grad_chi: ")
