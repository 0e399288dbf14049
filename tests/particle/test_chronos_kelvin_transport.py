"""Kelvin's circulation invariant tied to the swirl clock."""

from __future__ import annotations

import math

import mpmath
import pytest

from tolvane import _native

CK = _native.ChronosKelvinTransport
C = 299792458.0
R_C = 1.40897017e-15
NAN = math.nan

MSG_CLOCK = "Require 0 <= S_t <= 1 and positive r_c, c."


def test_static_methods_in_order_with_argument_names(static_surface):
    assert static_surface(CK) == [
        ("kelvin_invariant", ["R", "omega"]),
        ("omega_from_invariant", ["invariant", "R"]),
        ("omega_from_swirl_clock", ["S_t", "r_c", "c=299792458.0"]),
        ("vorticity_from_swirl_clock", ["S_t", "r_c", "c=299792458.0"]),
        ("swirl_clock_from_omega", ["omega", "r_c", "c=299792458.0"]),
        ("chronos_kelvin_invariant", ["R", "S_t", "r_c", "c=299792458.0"]),
        ("clock_radius_derivative", ["S_t", "R", "dR_dt"]),
        ("radius_from_clock_invariant", ["invariant", "S_t", "r_c", "c=299792458.0"]),
    ]
    with pytest.raises(TypeError):
        CK()


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: CK.kelvin_invariant(0.0, 1.0), "R must be positive."),
        (lambda: CK.omega_from_invariant(1.0, -1.0), "R must be positive."),
        (lambda: CK.omega_from_swirl_clock(-1e-300, R_C), MSG_CLOCK),
        (lambda: CK.omega_from_swirl_clock(0.5, R_C, 0.0), MSG_CLOCK),
        (lambda: CK.vorticity_from_swirl_clock(1.0000000000000002, R_C), MSG_CLOCK),
        (lambda: CK.vorticity_from_swirl_clock(0.5, -0.0), MSG_CLOCK),
        (lambda: CK.swirl_clock_from_omega(1.0, 0.0), "r_c and c must be positive."),
        (lambda: CK.swirl_clock_from_omega(1.0, R_C, -C), "r_c and c must be positive."),
        (lambda: CK.chronos_kelvin_invariant(-1.0, 2.0, R_C), MSG_CLOCK),
        (lambda: CK.chronos_kelvin_invariant(0.0, 0.5, R_C), "R must be positive."),
        (lambda: CK.clock_radius_derivative(0.0, 1.0, 1.0), "S_t and R must be positive."),
        (lambda: CK.clock_radius_derivative(0.5, -1.0, 1.0), "S_t and R must be positive."),
        (lambda: CK.radius_from_clock_invariant(1.0, 1.0, R_C), "omega is zero; radius is not determined by invariant."),
        (lambda: CK.radius_from_clock_invariant(1.0, 1.5, R_C), MSG_CLOCK),
    ],
    ids=["kelvin-R", "omega-R", "clock-negative", "clock-c", "clock-above-one", "clock-r_c", "inverse-r_c",
         "inverse-c", "invariant-clock-first", "invariant-R", "derivative-clock", "derivative-R",
         "radius-at-unit-clock", "radius-clock-first"],
)
def test_guard_messages_and_order(raises_exactly, call, message):
    with raises_exactly(ValueError, message):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: CK.kelvin_invariant(NAN, 1.0),
        lambda: CK.omega_from_invariant(1.0, NAN),
        lambda: CK.omega_from_swirl_clock(NAN, R_C),
        lambda: CK.vorticity_from_swirl_clock(0.5, NAN),
        lambda: CK.swirl_clock_from_omega(NAN, R_C),
        lambda: CK.chronos_kelvin_invariant(1.0, NAN, R_C),
        lambda: CK.clock_radius_derivative(NAN, 1.0, 1.0),
        lambda: CK.radius_from_clock_invariant(1.0, NAN, R_C),
        lambda: CK.radius_from_clock_invariant(-1.0, 0.5, R_C),
    ],
    ids=["kelvin", "omega", "clock-rate", "vorticity", "inverse", "invariant", "derivative", "radius",
         "negative-invariant"],
)
def test_nan_passes_every_guard_and_negative_invariant_gives_nan(call):
    assert math.isnan(call())


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: CK.kelvin_invariant(2.0, -3.0), -12.0),
        (lambda: CK.omega_from_invariant(-12.0, 2.0), -3.0),
        (lambda: CK.omega_from_swirl_clock(0.6, 2.0, 10.0), 4.0),
        (lambda: CK.vorticity_from_swirl_clock(0.6, 2.0, 10.0), 8.0),
        (lambda: CK.vorticity_from_swirl_clock(0.0, R_C), 2.0 * C / R_C),
        (lambda: CK.vorticity_from_swirl_clock(1.0, R_C), 0.0),
        (lambda: CK.chronos_kelvin_invariant(3.0, 1.0, R_C), 0.0),
        (lambda: CK.swirl_clock_from_omega(8.0, 2.0, 10.0), 0.6),
        (lambda: CK.swirl_clock_from_omega(0.0, R_C), 1.0),
        (lambda: CK.swirl_clock_from_omega(2.0 * C / R_C * 1.0000001, R_C), 0.0),
        (lambda: CK.swirl_clock_from_omega(-8.0, 2.0, 10.0), 0.6),
        (lambda: CK.clock_radius_derivative(0.5, 2.0, 4.0), 6.0),
        (lambda: CK.clock_radius_derivative(1.0, 2.0, 4.0), 0.0),
        (lambda: CK.radius_from_clock_invariant(72.0, 0.6, 2.0, 10.0), 3.0),
        (lambda: CK.radius_from_clock_invariant(0.0, 0.6, 2.0, 10.0), 0.0),
    ],
    ids=["kelvin-negative-omega", "omega", "clock-rate-3-4-5", "vorticity-3-4-5", "largest-vorticity",
         "unit-clock-no-vorticity", "unit-clock-no-invariant", "inverse-3-4-5", "inverse-at-rest",
         "inverse-above-limit", "inverse-sign-free", "derivative", "derivative-at-unit-clock", "radius",
         "radius-zero-invariant"],
)
def test_closed_forms(call, expected):
    # Few correctly rounded operations on exact inputs.
    assert call() == pytest.approx(expected, rel=1e-15, abs=0.0)


def test_swirl_clock_recovered_from_its_vorticity_on_a_grid():
    clocks = [i / 200.0 for i in range(201)]
    back = [CK.swirl_clock_from_omega(CK.vorticity_from_swirl_clock(s, R_C), R_C) for s in clocks]
    for s, b in zip(clocks, back):
        # The inverse takes the square root of 1 - q^2 with q = sqrt(1 - S^2)
        # rounded: an error of a few ulp in q becomes ~eps/S in S, and at S = 0
        # at most sqrt(4 eps) = 3e-8.
        tolerance = 3e-8 if s == 0.0 else 1e-15 / s + 1e-15
        assert b == pytest.approx(s, abs=tolerance), s


@pytest.mark.parametrize("clock", [0.0, 0.3, 0.8, 1.0])
def test_chronos_invariant_is_kelvin_invariant_of_the_clock_vorticity(clock):
    R = 2.5e-12
    assert CK.chronos_kelvin_invariant(R, clock, R_C) == CK.kelvin_invariant(R, CK.vorticity_from_swirl_clock(clock,
                                                                                                            R_C))
    # R^2 2 sqrt(1 - S^2) c / r_c written out: agreement to rounding.
    assert CK.chronos_kelvin_invariant(R, clock, R_C) == pytest.approx(
        R * R * 2.0 * math.sqrt(1.0 - clock * clock) * C / R_C, rel=1e-15)


@pytest.mark.parametrize("clock", [0.2, 0.6, 0.95])
def test_radius_recovered_from_the_invariant(clock):
    R = 7.0e-13
    J = CK.chronos_kelvin_invariant(R, clock, R_C)
    assert CK.radius_from_clock_invariant(J, clock, R_C) == pytest.approx(R, rel=1e-15)
    assert CK.omega_from_invariant(J, R) == pytest.approx(CK.vorticity_from_swirl_clock(clock, R_C), rel=1e-15)


@pytest.mark.parametrize(("clock", "growth"), [(0.3, 1e-3), (0.6, -2e-3), (0.9, 5e-4)])
def test_clock_rate_keeps_the_invariant_fixed_while_the_radius_changes(clock, growth):
    # Move R by dR_dt dt either way, solve the invariant for the clock at each
    # end, and difference. Truncation ~(growth dt)^2 ~ 1e-16, rounding of the
    # clock ~1e-16 / (2 growth dt) ~ 1e-11: 1e-6 is ample and still far below
    # any dropped factor or sign.
    R = 1.0e-12
    dR_dt = growth * R
    dt = 1e-2
    J = CK.chronos_kelvin_invariant(R, clock, R_C)

    def clock_at(radius):
        return CK.swirl_clock_from_omega(CK.omega_from_invariant(J, radius), R_C)

    rate = (clock_at(R + dR_dt * dt) - clock_at(R - dR_dt * dt)) / (2.0 * dt)
    assert CK.clock_radius_derivative(clock, R, dR_dt) == pytest.approx(rate, rel=1e-6)


@pytest.mark.parametrize("clock", [1 - 2**-52, 1 - 2**-40, 1 - 1e-9, 0.999, 0.97])
def test_clock_formulas_near_a_stopped_clock(clock):
    # 1 - S_t^2 and 1 - (omega r_c / 2c)^2 by subtraction keep only their rounding as S_t nears 1.
    with mpmath.workdps(60):
        s = mpmath.mpf(clock)
        q = mpmath.sqrt(1 - s * s)
        omega = float(2 * q * C / mpmath.mpf(R_C))
        exact_back = mpmath.sqrt(1 - (mpmath.mpf(omega) * mpmath.mpf(R_C) / (2 * C)) ** 2)
        derivative = 2 * (1 - s * s) / s * (mpmath.mpf(0.3) / 2)
    assert CK.vorticity_from_swirl_clock(clock, R_C) == pytest.approx(omega, rel=4e-16, abs=0)
    assert CK.swirl_clock_from_omega(omega, R_C) == pytest.approx(float(exact_back), rel=4e-16, abs=0)
    assert CK.clock_radius_derivative(clock, 2.0, 0.3) == pytest.approx(float(derivative), rel=4e-16, abs=0)


def test_swirl_clock_from_omega_at_every_scale():
    # (omega r_c)^2 and 4 c^2 left the range while their ratio did not.
    for omega, r_c, c in ((1e200, 1e-200, 0.8), (1e-200, 1e200, 0.8), (1.2e154, 1.0, 1e154), (3e-160, 2e-160, 4e-320)):
        with mpmath.workdps(60):
            ratio = mpmath.mpf(omega) * mpmath.mpf(r_c) / (2 * mpmath.mpf(c))
            expected = float(mpmath.sqrt(1 - ratio**2))
        assert CK.swirl_clock_from_omega(omega, r_c, c) == pytest.approx(expected, rel=4e-16, abs=0)
