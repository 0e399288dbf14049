"""Lamb–Oseen and Hill-type vortex formulas."""

from __future__ import annotations

import math
import random

import mpmath
import pytest
from scipy.integrate import quad

from tolvane import _native

FUNCTIONS = ["lamb_oseen_velocity", "lamb_oseen_vorticity", "hill_streamfunction", "hill_vorticity",
             "hill_circulation", "hill_velocity"]
ARITY = {"hill_circulation": 2, "hill_velocity": 2}

velocity = _native.lamb_oseen_velocity
vorticity = _native.lamb_oseen_vorticity
stream = _native.hill_streamfunction
hill_w = _native.hill_vorticity


def test_registered_in_order_before_the_closure(registered_names):
    order = registered_names(_native)
    assert [n for n in order if n in FUNCTIONS] == FUNCTIONS
    assert order.index("hill_velocity") < order.index("DensityRegime")


@pytest.mark.parametrize("name", FUNCTIONS)
def test_positional_arguments_without_names_or_doc(parameters, name):
    function = getattr(_native, name)
    assert parameters(function) == [f"arg{i}" for i in range(ARITY.get(name, 4))]
    assert function.__doc__.strip().count("\n") == 0
    with pytest.raises(TypeError):
        function(**{"x": 1.0})


@pytest.mark.parametrize(("gamma", "nu_t"), [(1.0, 1.0), (2.5, 0.03), (-4.0, 7.0)], ids=["unit", "young", "old"])
@pytest.mark.parametrize("r", [0.05, 0.4, 1.0, 3.0])
def test_lamb_oseen_velocity_is_the_circulation_of_its_vorticity(gamma, nu_t, r):
    # Stokes on a circle of radius r: 2 pi r u(r) = int_0^r omega(s) 2 pi s ds.
    # t and nu enter only as their product; split it unevenly on purpose.
    nu, t = nu_t / 4.0, 4.0
    enclosed, _ = quad(lambda s: vorticity(gamma, s, nu, t) * 2.0 * math.pi * s, 0.0, r, epsabs=0.0, epsrel=1e-12)
    assert 2.0 * math.pi * r * velocity(gamma, r, nu, t) == pytest.approx(enclosed, rel=1e-8)


def lamb_oseen_velocity_reference(gamma, r, nu, t):
    """Gamma/(2 pi r) (1 - exp(-r^2/(4 nu t))) at 60 digits; -expm1 keeps its small-r limit Gamma r/(8 pi nu t)."""
    with mpmath.workdps(60):
        gamma, r, nu, t = (mpmath.mpf(x) for x in (gamma, r, nu, t))
        return gamma / (2 * mpmath.pi * r) * -mpmath.expm1(-r * r / (4 * nu * t))


def test_lamb_oseen_velocity_near_the_axis_and_at_every_scale():
    # 1 - exp(x) kept only the rounding of exp near the axis (r = 1e-8 gave 0 for 3.98e-10), and r^2 or nu t
    # left the double range while the velocity did not.
    assert velocity(1.0, 1e-8, 1.0, 1.0) == pytest.approx(3.9788735772973836e-10, rel=1e-15, abs=0)
    rng = random.Random(11)
    for _ in range(4000):
        r = 10.0 ** rng.uniform(-300, 300)
        nu_t = r * r * 10.0 ** rng.uniform(-8, 20)  # exponents from -2.5e7 to -2.5e-21
        if not 1e-300 < nu_t < 1e300:
            continue
        nu, t = nu_t / 3.0, 3.0
        gamma = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-20, 20)
        expected = lamb_oseen_velocity_reference(gamma, r, nu, t)
        if not 1e-300 < abs(expected) < 1e300:
            continue
        # The exponent's rounding (two products and a quotient) and that of the prefactor: a few ulps.
        assert velocity(gamma, r, nu, t) == pytest.approx(float(expected), rel=2e-15, abs=0)


def test_lamb_oseen_vorticity_carries_the_whole_circulation():
    enclosed, _ = quad(lambda s: vorticity(3.0, s, 0.5, 2.0) * 2.0 * math.pi * s, 0.0, math.inf, epsrel=1e-12)
    assert enclosed == pytest.approx(3.0, rel=1e-9)
    assert vorticity(3.0, 0.0, 0.5, 2.0) == pytest.approx(3.0 / (4.0 * math.pi), rel=1e-15)


@pytest.mark.parametrize("nu_t", [1e-3, 1e-6, 1e-12, 0.0], ids=["1e-3", "1e-6", "1e-12", "inviscid"])
def test_lamb_oseen_velocity_tends_to_the_point_vortex(nu_t):
    # The correction is exp(-r^2 / (4 nu t)), below 1e-100 for these at r = 1.
    assert velocity(2.0, 1.0, nu_t, 1.0) == pytest.approx(2.0 / (2.0 * math.pi), rel=1e-15)


@pytest.mark.parametrize(
    ("call", "check"),
    [
        (lambda: velocity(1.0, 0.0, 1.0, 1.0), lambda u: u == 0.0),  # the limit on the axis, not (1/0) (1 - 1)
        (lambda: velocity(1.0, 0.0, 0.0, 1.0), math.isnan),  # 0/0 in the exponent: no limit
        (lambda: velocity(1.0, 1.0, 0.0, 1.0), math.isfinite),  # exp(-inf) = 0
        (lambda: vorticity(1.0, 1.0, 0.0, 1.0), math.isnan),  # (1/0) exp(-inf)
        (lambda: vorticity(1.0, 0.0, 1.0, 0.0), math.isnan),  # (1/0) exp(0/0)
        (lambda: vorticity(1.0, 0.0, 1.0, 1.0), math.isfinite),
        (lambda: _native.hill_velocity(1.0, 0.0), math.isinf),
        (lambda: _native.hill_velocity(0.0, 0.0), math.isnan),
    ],
    ids=["velocity-on-axis", "velocity-on-axis-inviscid", "velocity-inviscid", "vorticity-inviscid", "vorticity-at-start", "vorticity-on-axis",
         "hill-velocity-zero-radius", "hill-velocity-zero-over-zero"],
)
def test_degenerate_arguments_give_ieee_values_not_errors(call, check):
    assert check(call())


@pytest.mark.parametrize(
    ("x2", "x3", "x4"),
    [(3.0, 4.0, 5.0), (0.0, 2.0, 2.0), (3.0, 4.0, 4.9), (0.0, 0.0, 0.0), (10.0, 0.0, -1.0), (1.0, 1.0, -1.0)],
    ids=["on-sphere", "on-sphere-axis", "outside", "zero-sphere", "far-outside", "negative-radius-outside"],
)
def test_hill_fields_vanish_exactly_on_and_outside_the_sphere(x2, x3, x4):
    assert stream(2.5, x2, x3, x4) == 0.0
    assert hill_w(2.5, x2, x3, x4) == 0.0


@pytest.mark.parametrize(
    ("args", "psi", "omega"),
    [
        ((2.0, 1.0, 1.0, 2.0), 2.0 * 1.0 * (4.0 - 2.0), 2.0 * (4.0 + 1.0 - 4.0)),
        ((1.0, 0.5, 0.0, 1.0), 0.5 * 0.75, 0.25 - 1.0),
        ((-3.0, 0.0, 0.5, 1.0), 0.0, -3.0 * (1.0 - 1.0)),
        ((1.0, 1.0, 1.0, -2.0), 2.0, 1.0),
    ],
    ids=["inside", "equator-plane", "on-axis", "negative-sphere-radius"],
)
def test_hill_fields_inside_the_sphere(args, psi, omega):
    assert stream(*args) == pytest.approx(psi, rel=1e-15, abs=0.0)
    assert hill_w(*args) == pytest.approx(omega, rel=1e-15, abs=0.0)


def test_hill_streamfunction_is_continuous_across_the_sphere():
    inside = stream(1.0, 3.0, 4.0, 5.0 * (1.0 + 1e-12))
    assert 0.0 < inside < 1e-9


@pytest.mark.parametrize(
    ("x1", "x2", "circulation", "speed"),
    [(1.5, 2.0, 2.0 * math.pi * 1.5 * 8.0 / 3.0, 0.15), (-1.0, 0.5, -2.0 * math.pi * 0.125 / 3.0, -0.4)],
    ids=["positive", "negative-strength"],
)
def test_hill_circulation_and_velocity(x1, x2, circulation, speed):
    assert _native.hill_circulation(x1, x2) == pytest.approx(circulation, rel=1e-15)
    assert _native.hill_velocity(x1, x2) == pytest.approx(speed, rel=1e-15)
