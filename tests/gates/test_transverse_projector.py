"""Transverse projector response, the twist bound and the ropelength conventions."""

from __future__ import annotations

import math

import pytest
from scipy.integrate import quad

from tolvane import _native

API = _native.TransverseProjectorAPI
Convention = _native.RopelengthConvention
NAN = float("nan")
INF = float("inf")


def evaluate(**overrides):
    arguments = {"L_over_D": API.high_res_ld(), "c_kappa": 0.0, "I_kappa2": 0.0, "c_Omega": 0.0, "I_Omega2": 0.0,
                 "c_C": 0.0, "C_contact": 0.0, "SL": 0.0, "Wr": 0.0}
    arguments.update(overrides)
    return API.evaluate(**arguments)


def test_registration_surface():
    assert [(m.name, int(m)) for m in Convention.__members__.values()] == [("HighRes", 0), ("Dovrel", 1),
                                                                             ("Custom", 2)]
    assert not hasattr(_native, "HighRes") and not hasattr(_native, "Dovrel")
    for cls in (_native.TransverseProjectorResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.leading_response_R0(L_over_D=3.0)  # positional only
    result = evaluate()
    with pytest.raises(AttributeError):
        result.message = ""


@pytest.mark.parametrize("constant, literal, closed_form", [
    (API.high_res_ld, 16.3714672385, None),
    (API.dovrel_ld, 16.371637, None),
    (API.projector_sphere_integral, 8.377580409572781, 8 * math.pi / 3),
])
def test_constants(constant, literal, closed_form):
    assert constant() == literal
    if closed_form is not None:
        assert abs(constant() - closed_form) <= math.ulp(closed_form)


def test_projector_sphere_integral_by_quadrature():
    # ∫ (1 - n_z^2) dΩ = 2π ∫_0^π (1 - cos^2 θ) sin θ dθ.
    polar, _ = quad(lambda theta: (1.0 - math.cos(theta) ** 2) * math.sin(theta), 0.0, math.pi, epsabs=1e-14)
    assert API.projector_sphere_integral() == pytest.approx(2.0 * math.pi * polar, abs=1e-10)


def test_response_scalings_agree():
    # R0 = (8π/3) L/D = (4π/3) rop_rad with rop_rad = 2 L/D, both 8π at L/D = 3 (4π/3 and 4π^2 to an ulp).
    assert abs(API.R0_from_rop_rad(1.0) - 4 * math.pi / 3) <= math.ulp(4 * math.pi / 3)
    assert abs(API.twist_energy_bound_rhs(1.0, 1.0, 0.0) - 4 * math.pi**2) <= math.ulp(4 * math.pi**2)
    assert API.rop_rad_from_ld(3.0) == 6.0
    assert API.leading_response_R0(3.0) == pytest.approx(API.R0_from_rop_rad(API.rop_rad_from_ld(3.0)), rel=1e-15)
    assert API.leading_response_R0(3.0) == pytest.approx(8 * math.pi, rel=1e-15)


@pytest.mark.parametrize("function", [API.leading_response_R0, API.rop_rad_from_ld, API.R0_from_rop_rad])
@pytest.mark.parametrize("argument", [0.0, -0.0, -1.0, NAN])
def test_non_positive_lengths_give_nan(function, argument):
    assert math.isnan(function(argument))


def test_unchecked_sums():
    assert API.delta_micro_plus(2.0, 3.0, 4.0, 5.0, 6.0, 7.0) == 68.0
    assert API.R_ZUV(1.5, -0.25) == 1.25
    assert math.isnan(API.delta_micro_plus(NAN, 1, 1, 1, 1, 1))
    assert API.R_ZUV(INF, 1.0) == INF


def test_summation_orders():
    # (ab + cd) + ef for delta_micro_plus, but contact first in evaluate: cC*C + (cκ Iκ + cΩ IΩ).
    assert API.delta_micro_plus(1.0, 1.0, 1e16, 1.0, -1e16, 1.0) == 0.0
    result = evaluate(c_C=1.0, C_contact=1.0, c_kappa=1e16, I_kappa2=1.0, c_Omega=-1e16, I_Omega2=1.0)
    assert result.delta_micro == 1.0


@pytest.mark.parametrize("L_over_D, SL, Wr, rhs", [
    (4 * math.pi**2, 1.0, 0.0, 1.0),
    (2.0, 3.5, 1.5, 8 * math.pi**2),
    (2.0, 1.5, 3.5, 8 * math.pi**2),
    (16.0, 2.0, 2.0, 0.0),
    (0.0, 1.0, 0.0, NAN),
    (-1.0, 1.0, 0.0, NAN),
    (NAN, 1.0, 0.0, NAN),
    (1.0, INF, 0.0, NAN),
    (1.0, 0.0, NAN, NAN),
    (1e-320, 1.0, 0.0, INF),
], ids=["unit-bound", "twist-two", "negative-twist", "no-twist", "ld-zero", "ld-negative", "ld-nan", "sl-inf",
        "wr-nan", "bound-overflows"])
def test_twist_energy_bound_rhs(L_over_D, SL, Wr, rhs):
    assert API.twist_energy_bound_rhs(L_over_D, SL, Wr) == pytest.approx(rhs, rel=1e-15, nan_ok=True)


@pytest.mark.parametrize("I_Omega2, L_over_D, SL, Wr, satisfied", [
    (0.0, 16.0, 2.0, 2.0, True),  # 0 + 1e-30 >= 0
    (-1e-31, 16.0, 2.0, 2.0, True),  # within the slack
    (-2e-30, 16.0, 2.0, 2.0, False),
    (0.5, 4 * math.pi**2, 1.0, 0.0, False),
    (1.0, 4 * math.pi**2, 1.0, 0.0, True),
    (INF, 4 * math.pi**2, 1.0, 0.0, False),
    (NAN, 4 * math.pi**2, 1.0, 0.0, False),
    (1e300, 1e-320, 1.0, 0.0, False),
    (5.0, 0.0, 1.0, 0.0, False),
], ids=["zero-bound", "slack", "below-slack", "violated", "met", "infinite-integral", "nan-integral",
        "infinite-bound", "nan-bound"])
def test_twist_bound_satisfied(I_Omega2, L_over_D, SL, Wr, satisfied):
    assert API.twist_bound_satisfied(I_Omega2, L_over_D, SL, Wr) is satisfied


@pytest.mark.parametrize("I_Omega2, satisfied", [(0.5, False), (1.0, True)], ids=["violated", "met"])
@pytest.mark.parametrize("k", [-45, -1, 300, 600, -100], ids=lambda k: f"2^{k}")
def test_twist_verdict_is_scale_free_above_the_absolute_slack(I_Omega2, satisfied, k):
    # All four scaled by 2^k scale the bound (4 pi^2 / (L/D)) (SL - Wr)^2 = 1 and the integral alike. The slack
    # 1e-30 is absolute, as defined: it is below half an ulp of I_Omega2 from 2^-46 up, so the verdict holds
    # there; at 2^-100 the integral and the bound lie below it and the slack alone meets the violated bound.
    args = (math.ldexp(I_Omega2, k), math.ldexp(4 * math.pi**2, k), math.ldexp(1.0, k), 0.0)
    assert API.twist_energy_bound_rhs(*args[1:]) == pytest.approx(math.ldexp(1.0, k), rel=1e-15)
    expected = satisfied or k == -100
    assert API.twist_bound_satisfied(*args) is expected
    record = API.evaluate(L_over_D=args[1], c_kappa=0.0, I_kappa2=0.0, c_Omega=0.0, I_Omega2=args[0], c_C=0.0,
                          C_contact=0.0, SL=args[2], Wr=0.0)
    assert record.twist_bound_ok is expected


@pytest.mark.parametrize("a, b, mixed", [
    (Convention.HighRes, Convention.Dovrel, True),
    (Convention.Dovrel, Convention.HighRes, True),
    (Convention.HighRes, Convention.HighRes, False),
    (Convention.Custom, Convention.Dovrel, False),
    (Convention.HighRes, Convention.Custom, False),
    (Convention.Custom, Convention.Custom, False),
])
def test_conventions_mixed(a, b, mixed):
    assert API.conventions_mixed(a, b) is mixed


def test_evaluate_trefoil_without_twist():
    result = evaluate(SL=3.0, Wr=3.0)
    ld = API.high_res_ld()
    assert result.projector_sphere_integral == API.projector_sphere_integral()
    assert result.R0 == API.leading_response_R0(ld) and result.rop_rad == 2 * ld
    assert (result.twist_bound_rhs, result.twist_bound_ok) == (0.0, True)
    assert result.message == "transverse projector evaluate ok"
    assert result.convention_mixed is False


def test_evaluate_full_record():
    result = evaluate(L_over_D=4 * math.pi**2, c_kappa=2.0, I_kappa2=3.0, c_Omega=0.5, I_Omega2=0.5, c_C=4.0,
                      C_contact=0.25, SL=1.0, Wr=0.0, convention=Convention.HighRes)
    assert result.delta_micro == 1.0 + (6.0 + 0.25)
    assert result.R_ZUV == pytest.approx(result.R0 + 7.25, rel=1e-15)
    assert result.twist_bound_rhs == pytest.approx(1.0, rel=1e-15)
    assert result.twist_bound_ok is False and result.message == "twist bound violated"
    assert result.convention_mixed is False  # one convention is never mixed


def test_evaluate_without_length():
    result = evaluate(L_over_D=0.0, c_C=1.0, C_contact=2.0)
    assert all(math.isnan(x) for x in (result.R0, result.rop_rad, result.R_ZUV, result.twist_bound_rhs))
    assert result.delta_micro == 2.0
    assert result.twist_bound_ok is False and result.message == "twist bound violated"
