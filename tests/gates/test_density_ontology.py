"""Density ontology: names and units, difference tests, energy-density verdicts and the fixed rulings."""

from __future__ import annotations

import pytest

from tolvane import _native

API = _native.DensityOntologyAPI
Symbol = _native.DensitySymbol
Form = _native.EnergyDensityForm
NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize("symbol,name,unit", [
    (Symbol.RhoSub, "rho_sub", "kg/m^3"),
    (Symbol.RhoEff, "rho_eff", "kg/m^3"),
    (Symbol.JOmega, "J_omega", "kg/m"),
    (Symbol.MuL, "mu_l", "kg/m"),
    (Symbol(4), "unknown", ""),
    (Symbol(-1), "unknown", ""),
], ids=["rho_sub", "rho_eff", "J_omega", "mu_l", "4", "-1"])
def test_symbol_names_and_units(symbol, name, unit):
    assert (API.symbol_name(symbol), API.symbol_unit(symbol)) == (name, unit)


DIFFERENCE_CASES = [
    # (a, b, abs_tol or None for the default 0.0) -> differ
    ((7e-7, 7e-7, None), False),
    ((7e-7, 7.1e-7, None), True),
    ((7e-7, 7.1e-7, 2e-8), False),
    ((1.0, 1.5, 0.5), False),        # a difference equal to the tolerance does not exceed it
    ((1.0, 1.5, 0.49999999999999994), True),
    ((-0.0, 0.0, None), False),
    ((1.0, 2.0, NAN), False),        # a NaN tolerance makes finite values compare equal
    ((1.0, 2.0, -1.0), True),
    ((1.0, 1.0, -1.0), True),        # a negative tolerance is exceeded even by zero
    ((NAN, NAN, None), True),
    ((INF, INF, None), True),
    ((-INF, -INF, INF), True),
    ((1.0, NAN, INF), True),         # non-finite values always differ, whatever the tolerance
    ((NAN, 1.0, NAN), True),
]


@pytest.mark.parametrize("args,differ", DIFFERENCE_CASES, ids=[str(a) for a, _ in DIFFERENCE_CASES])
def test_difference_tests(args, differ):
    a, b, tol = args
    kwargs = {} if tol is None else {"abs_tol": tol}
    assert API.rho_sub_differs_from_rho_f(rho_sub=a, rho_f=b, **kwargs) is differ
    assert API.j_omega_differs_from_mu_l(j_omega=a, mu_l=b, **kwargs) is differ


@pytest.mark.parametrize("form,allowed,reason", [
    (Form.HalfRhoEffDtASquared, True, "u_disp = 1/2 rho_eff |d_t A|^2 with [A]=m is dimensionally valid"),
    (Form.HalfJOmegaOmegaSquared, True, "u_rot = 1/2 J_omega |omega|^2 is dimensionally valid"),
    (Form.HalfRhoFOmegaSquaredNoLength, False, "forbidden: 1/2 rho_f |omega|^2 without derived length^2"),
    (Form.Unknown, False, "unknown energy-density form"),
    (Form(9), False, "unknown energy-density form"),
], ids=["disp", "rot", "no-length", "Unknown", "9"])
def test_energy_density_verdicts(form, allowed, reason):
    result = API.validate_energy_density_form(form)
    assert (result.allowed, result.reason) == (allowed, reason)


def add(*dimensions):
    return tuple(map(sum, zip(*dimensions)))


def test_dimensional_verdicts_agree_with_units():
    # Independent of the texts: [rho] (kg/m^3) times [A/t]^2 (m^2/s^2) and [J] (kg/m) times [omega]^2 (1/s^2) are
    # both J/m^3 = kg/(m s^2); rho_f times omega^2 lacks m^2. Exponents of (kg, m, s).
    energy_density = (1, -1, -2)
    assert add((1, -3, 0), (0, 2, -2)) == energy_density
    assert add((1, -1, 0), (0, 0, -2)) == energy_density
    assert add((1, -3, 0), (0, 0, -2)) != energy_density
    allowed = [API.validate_energy_density_form(f).allowed
               for f in (Form.HalfRhoEffDtASquared, Form.HalfJOmegaOmegaSquared, Form.HalfRhoFOmegaSquaredNoLength)]
    assert allowed == [True, True, False]


@pytest.mark.parametrize("args", [(7e-7 * 2.0, 7e-7, 2.0), (0.0, 0.0, 0.0), (NAN, -1.0, INF)],
                         ids=["equal-product", "zeros", "non-finite"])
def test_fixed_rulings_hold_whatever_the_arguments(args):
    j_omega, rho_f, ell2 = args
    assert API.reject_j_omega_equals_rho_f_ell2_without_bridge(j_omega=j_omega, rho_f=rho_f, ell2=ell2) is True
    assert API.rho_f_aliases_rho_eff() is True


def test_registration_shapes():
    assert [(m.name, int(m)) for m in (Symbol.RhoSub, Symbol.RhoEff, Symbol.JOmega, Symbol.MuL)] == [
        ("RhoSub", 0), ("RhoEff", 1), ("JOmega", 2), ("MuL", 3)]
    assert [int(f) for f in (Form.HalfRhoEffDtASquared, Form.HalfJOmegaOmegaSquared,
                             Form.HalfRhoFOmegaSquaredNoLength, Form.Unknown)] == [0, 1, 2, 3]
    assert not hasattr(_native, "RhoSub") and not hasattr(_native, "HalfRhoEffDtASquared")
    result = API.validate_energy_density_form(Form.Unknown)
    with pytest.raises(AttributeError):
        result.allowed = True
    for cls in (_native.DimensionalCheckResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.symbol_name(symbol=Symbol.MuL)
