"""Ideal-gas thermodynamic relations: potential temperature, entropy, enthalpy."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

# Dry air.
R_AIR = 287.05
CP_AIR = 1004.5


def test_potential_temperature_at_reference_pressure_is_the_temperature():
    for T, p in ((300.0, 850.0), (0.1, 1e-3), (5e3, 7.25)):
        assert _native.potential_temperature(T, p, p, R_AIR, CP_AIR) == T


@pytest.mark.parametrize("p_start, p_end", [(1000.0, 850.0), (850.0, 300.0), (500.0, 1013.25)])
def test_potential_temperature_is_conserved_along_a_dry_adiabat(p_start, p_end):
    # Poisson's relation: T p^(−R/cp) is constant in an adiabatic change.
    T_start = 288.15
    T_end = T_start * (p_end / p_start) ** (R_AIR / CP_AIR)
    theta_start = _native.potential_temperature(T_start, 1000.0, p_start, R_AIR, CP_AIR)
    theta_end = _native.potential_temperature(T_end, 1000.0, p_end, R_AIR, CP_AIR)
    assert theta_end == pytest.approx(theta_start, rel=1e-14)
    # Warmer than T when brought down to the higher reference pressure.
    assert (theta_start > T_start) == (p_start < 1000.0)


def test_entropy_differentials_integrate_to_cp_log_theta_ratio():
    # Σ cp·dθ/θ over a fine midpoint grid from θ1 to θ2 approaches cp·ln(θ2/θ1).
    theta_1, theta_2, steps = 280.0, 330.0, 20000
    dtheta = (theta_2 - theta_1) / steps
    total = math.fsum(
        _native.entropy_from_theta(CP_AIR, theta_1 + (k + 0.5) * dtheta, dtheta) for k in range(steps)
    )
    # Midpoint rule: relative error about (dθ/θ)²/24 ≈ 1e-12.
    assert total == pytest.approx(CP_AIR * math.log(theta_2 / theta_1), rel=1e-10)


def test_entropy_from_pv_is_symmetric_and_a_log_of_pv():
    N, R, gamma = 2.5, 8.314462618, 1.4
    for p, V in ((101325.0, 0.0224), (3.0, 7.0), (1e-3, 5e5)):
        s = _native.entropy_from_pv(N, R, p, V, gamma)
        assert s == _native.entropy_from_pv(N, R, V, p, gamma)
        assert s == pytest.approx(N * R / (gamma - 1.0) * math.log(p * V), rel=1e-14)
    # Isothermal states (same pV) share the value; doubling pV adds NR/(γ−1)·ln 2.
    base = _native.entropy_from_pv(N, R, 4.0, 0.5, gamma)
    assert _native.entropy_from_pv(N, R, 8.0, 0.5, gamma) - base == pytest.approx(
        N * R / (gamma - 1.0) * math.log(2.0), rel=1e-12
    )


@pytest.mark.parametrize(
    "call, check",
    [
        (lambda: _native.entropy_from_pv(1.0, 1.0, 2.0, 3.0, 1.0), math.isinf),
        (lambda: _native.entropy_from_pv(1.0, 1.0, -2.0, 3.0, 1.4), math.isnan),
        (lambda: _native.entropy_from_theta(1.0, 0.0, 1.0), math.isinf),
        (lambda: _native.potential_temperature(300.0, 1000.0, 850.0, R_AIR, 0.0), math.isinf),
    ],
    ids=["gamma-one", "negative-pressure", "theta-zero", "cp-zero"],
)
def test_degenerate_arguments_give_ieee_values_not_errors(call, check):
    assert check(call())


@pytest.mark.parametrize("R, cp, expected", [
    pytest.param(R_AIR, 1004.0, math.nan, id="fractional-exponent"),
    pytest.param(2.0, 2.0, -0.0, id="exponent-one"),
    pytest.param(4.0, 2.0, 0.0, id="exponent-two"),
])
def test_pressure_minus_infinity_is_the_limit_of_negative_pressures(R, cp, expected):
    # p0 / p is -0 there: a fractional power of the negative ratios is NaN (pow would give +0), a whole one the sign
    # of the power of a negative number.
    got = _native.potential_temperature(300.0, 1e5, -math.inf, R, cp)
    if math.isnan(expected):
        assert math.isnan(got) and math.isnan(_native.potential_temperature(300.0, 1e5, -2.0, R, cp))
    else:
        assert got == expected and math.copysign(1.0, got) == math.copysign(1.0, expected)


def test_potential_temperature_past_the_range_of_its_ratio():
    # p0 / p of 1e-400 (0 in doubles) to the power 1e-3: 300 (1e-400)^0.001 = 300 e^(-0.921...) in the plain form 0.
    exact = 300.0 * math.exp(-400 * math.log(10) * 1e-3)
    assert _native.potential_temperature(300.0, 1e-200, 1e200, 1e-3, 1.0) == pytest.approx(exact, rel=1e-14)


def test_enthalpy_adds_pressure_volume_work():
    assert _native.enthalpy(123.5, 7.0, 0.0) == 123.5
    # Ideal gas: pV = NRT, so H = E + NRT.
    N, R, T, V = 1.0, 8.314462618, 300.0, 0.0248
    p = N * R * T / V
    assert _native.enthalpy(3741.5, p, V) == pytest.approx(3741.5 + N * R * T, rel=1e-15)


@pytest.mark.parametrize(
    "name, arguments, doc",
    [
        ("potential_temperature", "T, p0, p, R, cp", "Compute potential temperature θ = T (p0/p)^k"),
        ("entropy_from_theta", "cp, theta, dtheta", "Entropy differential ds = cp * dθ / θ"),
        (
            "entropy_from_pv",
            "N, R, p, V, gamma",
            "Entropy from pressure and volume ds = NR/(γ-1) * (ln(p)+ln(V))",
        ),
        ("enthalpy", "internal_energy, p, V", "Enthalpy H = E + pV"),
    ],
)
def test_signatures_and_doc_strings(name, arguments, doc):
    text = getattr(_native, name).__doc__
    signature, _, rest = text.partition("\n")
    names = [part.split(":")[0] for part in signature[len(name) + 1 : signature.index(")")].split(", ")]
    assert names == arguments.split(", ")
    assert rest == "\n" + doc + "\n"


def test_registration_order():
    names = ["potential_temperature", "entropy_from_theta", "entropy_from_pv", "enthalpy"]
    assert [name for name in vars(_native) if name in set(names)] == names
