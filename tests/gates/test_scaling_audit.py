"""Scaling audit: symbol sets, observable classes, the legacy reference density and the names."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

API = _native.ScalingAuditAPI
Cls = _native.ScalingClass
Set = _native.PrimitiveSet

OMEGA_C = b"\xcf\x89_c".decode("utf-8")

SYMBOLS = [
    # name -> (in_p_cal, in_p_open, in_p_ref, legacy_reference)
    ("v_swirl", (True, False, False, False)),
    ("omega_c", (True, False, False, False)),
    (OMEGA_C, (True, False, False, False)),
    ("rho_sub", (False, True, False, False)),
    ("rho_eff", (False, True, False, False)),
    ("rho_f", (False, True, False, False)),
    ("rho_ref", (False, False, True, True)),
    ("RHO_FLUID", (False, False, True, True)),
    ("RHO_FLUID_CANON", (False, False, True, True)),
    ("Omega_c", (False,) * 4),
    ("Ω_c", (False,) * 4),         # capital omega
    ("ω_C", (False,) * 4),
    ("v_swirl ", (False,) * 4),
    (" rho_f", (False,) * 4),
    ("", (False,) * 4),
    ("rho_fluid", (False,) * 4),
    ("RHO_FLUID_CANON\x00", (False,) * 4),
]


@pytest.mark.parametrize("name,flags", SYMBOLS, ids=[repr(n) for n, _ in SYMBOLS])
def test_classify_symbol(name, flags):
    result = API.classify_symbol(name)
    assert (result.in_p_cal, result.in_p_open, result.in_p_ref, result.legacy_reference) == flags


OBSERVABLES = {
    Cls.A: ["dimensionless", "acceleration", "euler_balance", "c_T_squared"],
    Cls.B: ["field_norm", "absorbed_normalization"],
    Cls.C: ["absolute_energy", "absolute_force", "absolute_mass", "absolute_pressure", "impedance"],
    Cls.Q: ["action_quantum", "quantum_normalization"],
    Cls.X: ["absolute_length", "Dimensionless", "impedance ", "c_t_squared", "", "X", "quantum"],
}


@pytest.mark.parametrize("name,expected", [(n, c) for c, names in OBSERVABLES.items() for n in names],
                         ids=[repr(n) for names in OBSERVABLES.values() for n in names])
def test_classify_observable(name, expected):
    assert API.classify_observable(name) == expected


def test_legacy_reference_density_is_exact():
    assert API.rho_ref_legacy() == 7e-7
    assert API.is_legacy_reference_density(7e-7) and API.is_legacy_reference_density(0.7e-6)
    for rho in (math.nextafter(7e-7, 1.0), math.nextafter(7e-7, 0.0), -7e-7, 0.0, math.nan, math.inf, -math.inf):
        assert not API.is_legacy_reference_density(rho), rho


@pytest.mark.parametrize("value,text", [(Cls.A, "A"), (Cls.B, "B"), (Cls.C, "C"), (Cls.Q, "Q"), (Cls.X, "X"),
                                        (Cls(5), "?"), (Cls(-1), "?")], ids=["A", "B", "C", "Q", "X", "5", "-1"])
def test_scaling_class_names(value, text):
    assert API.scaling_class_name(value) == text


@pytest.mark.parametrize("value,text", [(Set.PCal, "P_cal"), (Set.POpen, "P_open"), (Set.PRef, "P_ref"),
                                        (Set(3), "?")], ids=["PCal", "POpen", "PRef", "3"])
def test_primitive_set_names(value, text):
    assert API.primitive_set_name(value) == text


def test_fixed_rulings_and_registration_shapes():
    assert API.class_a_invariant_under_rescale() is True and API.class_x_blocks_inference() is True
    assert [int(c) for c in (Cls.A, Cls.B, Cls.C, Cls.Q, Cls.X)] == [0, 1, 2, 3, 4]
    assert [int(s) for s in (Set.PCal, Set.POpen, Set.PRef)] == [0, 1, 2]
    assert not hasattr(_native, "PCal") and not hasattr(_native, "Q")
    result = API.classify_symbol("rho_f")
    with pytest.raises(AttributeError):
        result.in_p_open = False
    for cls in (_native.PrimitiveSetMembership, API):
        with pytest.raises(TypeError):
            cls()
    for call in (lambda: API.classify_symbol(symbol="rho_f"), lambda: API.is_legacy_reference_density(rho=7e-7)):
        with pytest.raises(TypeError):
            call()
