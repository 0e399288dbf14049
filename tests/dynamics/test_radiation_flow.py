"""The radiation force and the van der Pol oscillator's right-hand sides."""

from __future__ import annotations

import math
from fractions import Fraction

import pytest

from tolvane import _native


def test_radiation_force_reference_value_uses_round_speed_of_light():
    # 2·1.5e8/3e8 = 1 exactly; with 299792458 the factor would be 1.000692…
    assert _native.radiation_force(1.5e8, 1.0, 1.0, 1.0, 2.0) == 1.0 / 3.0
    assert _native.radiation_force(3e8, 0.5, 0.6, 1.0, 1.0) == pytest.approx(0.6 / 0.64, rel=1e-15)


def test_radiation_force_depends_on_x3_x4_only_through_their_ratios_to_x5():
    args = (2.0e7, 1.3, 0.35, 0.8, 1.1)
    base = _native.radiation_force(*args)
    for scale in (2.0, 0.25, 1024.0):  # powers of two: every quotient is unchanged to the bit
        x1, x2, x3, x4, x5 = args
        assert _native.radiation_force(x1, x2, x3 * scale, x4 * scale, x5 * scale) == base
    # Linear in x1 and x2, odd in beta = x3/x5.
    assert _native.radiation_force(4.0e7, 1.3, 0.35, 0.8, 1.1) == 2.0 * base
    assert _native.radiation_force(2.0e7, 1.3, -0.35, 0.8, 1.1) == -base


@pytest.mark.parametrize("x4, x5", [(1.0, 2.0), (-7.5, 0.3), (0.0, 1.0)])
def test_radiation_force_vanishes_at_zero_velocity(x4, x5):
    assert _native.radiation_force(1.0, 1.0, 0.0, x4, x5) == 0.0


def test_radiation_force_singular_points_are_not_checked():
    assert math.isinf(_native.radiation_force(1.0, 1.0, 2.0, 1.0, 2.0))  # x3 = x5
    assert math.isnan(_native.radiation_force(1.0, 1.0, 1.0, 1.0, 0.0))  # x5 = 0


# beta with 1 - beta^2 exactly -1/16 (the edge of the plain form's range) and two within (1/16, 0.078), where the
# exact difference of squares would round the force differently.
@pytest.mark.parametrize("beta", [1.0307764064044151, 0.964115110855346, 0.9606054648379743])
def test_radiation_force_keeps_the_plain_bits_while_one_minus_beta_squared_is_a_sixteenth_or_more(beta):
    plain = (2.0 * 3e8 / 3e8 * 1.0) * ((1.0 / 1.0) * beta) / (1.0 - beta * beta)
    assert _native.radiation_force(3e8, 1.0, beta, 1.0, 1.0) == plain


@pytest.mark.parametrize("beta", [1 - 2.0 ** -40, -(1 + 2.0 ** -30), 1 - 1e-12])
def test_radiation_force_near_the_speed_of_light_against_exact_rationals(beta):
    # 1 - beta^2 from the exact x5^2 - x3^2: the plain difference kept only the rounding of beta^2 (4e-5 off at
    # beta = 1 - 1e-12).
    exact = Fraction(2) * Fraction(beta) / (1 - Fraction(beta) ** 2)
    assert _native.radiation_force(3e8, 1.0, beta, 1.0, 1.0) == pytest.approx(float(exact), rel=2e-16)


def test_van_der_pol_right_hand_sides():
    for x in (-3.0, 0.0, 2.5, float("nan")):
        assert _native.van_der_pol_dx(x, 1.75) == 1.75  # x is not read, not even a NaN
    assert _native.van_der_pol_dy(0.0, 3.0, 0.5) == 1.5
    assert _native.van_der_pol_dy(2.25, 0.0, 4.0) == -2.25
    assert _native.van_der_pol_dy(1.0, 5.0, 3.0) == -1.0  # the damping term vanishes on |x| = 1


@pytest.mark.parametrize("x, y, mu", [(0.3, -1.2, 0.0), (1.7, 0.4, 2.5), (-0.5, 2.0, 0.1)])
def test_van_der_pol_energy_balance(x, y, mu):
    # d/dt (x² + y²)/2 = x·ẋ + y·ẏ = mu (1 − x²) y²: pumping inside |x| < 1, damping outside.
    rate = x * _native.van_der_pol_dx(x, y) + y * _native.van_der_pol_dy(x, y, mu)
    assert rate == pytest.approx(mu * (1.0 - x * x) * y * y, abs=1e-15)


@pytest.mark.parametrize(
    "name, arity", [("radiation_force", 5), ("van_der_pol_dx", 2), ("van_der_pol_dy", 3)]
)
def test_positional_only_without_doc_strings(name, arity):
    function = getattr(_native, name)
    generated = ", ".join(f"arg{i}: typing.SupportsFloat | typing.SupportsIndex" for i in range(arity))
    assert function.__doc__ == f"{name}({generated}) -> float\n"
    with pytest.raises(TypeError):
        function(**{f"arg{i}": 1.0 for i in range(arity)})
    with pytest.raises(TypeError):
        function(*([1.0] * (arity - 1)), x=1.0)


def test_registration_order():
    names = ["radiation_force", "van_der_pol_dx", "van_der_pol_dy"]
    assert [name for name in vars(_native) if name in set(names)] == names
