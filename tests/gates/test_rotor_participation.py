"""Rotor participation: line inertia, participation ratio, equal-inertia length and wave classes."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

API = _native.RotorParticipationAPI
Wave = _native.WaveModeClass
NAN = float("nan")

R_C = 1.40897017e-15
RHO_HORN = 3.8934358266918687e18
RHO_REF = 7e-7
V_SWIRL = 1093845.63


def test_defaults_are_the_canonical_core():
    result = API.evaluate()
    # Independent recomputation; 2 ulp covers the order in which a different evaluation could round.
    j = math.pi * R_C**2 * RHO_HORN
    assert result.j_omega_rot == pytest.approx(j, rel=4.5e-16) and result.j_omega_rot == pytest.approx(2.428e-11,
                                                                                                         rel=1e-3)
    assert result.phi_dyn_ref == pytest.approx(RHO_REF / (math.pi * RHO_HORN), rel=4.5e-16)
    assert result.ell_rho_eq_ref == pytest.approx(math.sqrt(j / RHO_REF), rel=4.5e-16)
    assert result.ell_rho_eq_ref == pytest.approx(5.89e-3, rel=1e-3)
    assert result.c_omega == V_SWIRL
    assert repr_fields(API.evaluate(r_c=R_C, rho_horn=RHO_HORN, rho_ref=RHO_REF, v_swirl=V_SWIRL)) == repr_fields(
        result)


def repr_fields(result):
    return [repr(getattr(result, f)) for f in ("j_omega_rot", "phi_dyn_ref", "ell_rho_eq_ref", "c_omega")]


@pytest.mark.parametrize("r_c,rho_horn,rho_ref", [(0.5, 2.0, 3.0), (1e-3, 1e3, 1.0), (2.0, 1e-9, 1e-12)],
                         ids=["unit", "lab", "dilute"])
def test_definitions_as_physical_identities(r_c, rho_horn, rho_ref):
    result = API.evaluate(r_c=r_c, rho_horn=rho_horn, rho_ref=rho_ref, v_swirl=1.0)
    # J is the mass per length of a solid cylinder of that radius and density.
    assert result.j_omega_rot / (r_c * r_c * rho_horn) == pytest.approx(math.pi, rel=1e-15)
    # The equal-inertia length: rho_ref * ell^2 = J.
    assert rho_ref * result.ell_rho_eq_ref**2 == pytest.approx(result.j_omega_rot, rel=1e-15)
    # phi is the reference density over the core's inertia per unit area of radius squared.
    assert result.phi_dyn_ref * math.pi * rho_horn == pytest.approx(rho_ref, rel=1e-15)


@pytest.mark.parametrize("kwargs,nan_fields", [
    (dict(r_c=0.0), {"j_omega_rot", "ell_rho_eq_ref"}),
    (dict(r_c=-1e-15), {"j_omega_rot", "ell_rho_eq_ref"}),
    (dict(r_c=NAN), {"j_omega_rot", "ell_rho_eq_ref"}),
    (dict(rho_ref=-1.0), {"phi_dyn_ref", "ell_rho_eq_ref"}),
    (dict(rho_ref=0.0), {"phi_dyn_ref", "ell_rho_eq_ref"}),
    (dict(rho_horn=0.0), {"j_omega_rot", "phi_dyn_ref", "ell_rho_eq_ref"}),
    (dict(rho_horn=NAN), {"j_omega_rot", "phi_dyn_ref", "ell_rho_eq_ref"}),
    (dict(v_swirl=NAN), {"c_omega"}),
    (dict(v_swirl=-5.0), set()),
], ids=["r_c=0", "r_c<0", "r_c=nan", "rho_ref=-1", "rho_ref=0", "rho_horn=0", "rho_horn=nan", "v=nan", "v<0"])
def test_non_positive_inputs_give_nan_where_they_enter(kwargs, nan_fields):
    result = API.evaluate(**kwargs)
    for field in ("j_omega_rot", "phi_dyn_ref", "ell_rho_eq_ref", "c_omega"):
        assert math.isnan(getattr(result, field)) == (field in nan_fields), field
    if "v_swirl" in kwargs and not math.isnan(kwargs["v_swirl"]):
        assert result.c_omega == kwargs["v_swirl"]


@pytest.mark.parametrize("function,args", [
    (API.j_omega_rot, (0.0, 1.0)), (API.j_omega_rot, (1.0, -1.0)), (API.phi_dyn_ref, (1.0, 0.0)),
    (API.phi_dyn_ref, (NAN, 1.0)), (API.ell_rho_eq_ref, (-1.0, 1.0)), (API.ell_rho_eq_ref, (1.0, 0.0)),
], ids=["j-r0", "j-rho-neg", "phi-core0", "phi-nan", "ell-neg", "ell-ref0"])
def test_formula_guards(function, args):
    assert math.isnan(function(*args))


def test_formulas_positional():
    assert API.j_omega_rot(2.0, 0.25) == math.pi
    assert API.phi_dyn_ref(math.pi, 1.0) == 1.0
    assert API.ell_rho_eq_ref(8.0, 2.0) == 2.0
    assert API.c_omega_equals_v_swirl(-5.0) == -5.0 and math.isnan(API.c_omega_equals_v_swirl(NAN))
    with pytest.raises(TypeError):
        API.j_omega_rot(radius=1.0, density=1.0)


@pytest.mark.parametrize("flags,wave", [((True, False), Wave.LinearTwist), ((False, True), Wave.QuadraticKelvinBend),
                                        ((True, True), Wave.Unknown), ((False, False), Wave.Unknown)],
                         ids=["twist", "bend", "both", "neither"])
def test_wave_mode_classes(flags, wave):
    assert API.classify_wave_mode(*flags) == wave


def test_registration_shapes():
    assert [int(w) for w in (Wave.LinearTwist, Wave.QuadraticKelvinBend, Wave.Unknown)] == [0, 1, 2]
    assert not hasattr(_native, "LinearTwist")
    result = API.evaluate()
    with pytest.raises(AttributeError):
        result.c_omega = 1.0
    for cls in (_native.RotorParticipationResult, API):
        with pytest.raises(TypeError):
            cls()
