"""The Kelvin spectroscopic gap: guards, conversions, suppression and decoupling."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

SG = _native.SpectroscopicGap
V = _native.ZUVCanonicalConstants.values()
EV = 1.602176634e-19
K_B = 1.380649e-23
R_C = 1.40897017e-15
V_SWIRL = 1093845.63
NAN = math.nan


def test_static_methods_in_order_with_argument_names(static_surface):
    assert static_surface(SG) == [
        ("kelvin_gap_joule", ["hbar", "v_swirl", "r_c", "multiplier=1.0"]),
        ("joule_to_ev", ["E_joule"]),
        ("ev_to_joule", ["E_ev"]),
        ("kelvin_gap_ev", ["hbar", "v_swirl", "r_c", "multiplier=1.0"]),
        ("boltzmann_suppression", ["gap_joule", "temperature_K", "k_B=1.380649e-23"]),
        ("is_decoupled_from_atomic_transition", ["transition_ev", "gap_ev", "safety_factor=10.0"]),
        ("gap_ratio", ["transition_ev", "gap_ev"]),
    ]
    with pytest.raises(TypeError):
        SG()


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: SG.kelvin_gap_joule(0.0, 1.0, 1.0), "invalid positive scale."),
        (lambda: SG.kelvin_gap_joule(1.0, 1.0, 1.0, -0.0), "invalid positive scale."),
        (lambda: SG.kelvin_gap_ev(1.0, -1.0, 1.0), "invalid positive scale."),
        (lambda: SG.kelvin_gap_ev(1.0, 1.0, 0.0), "invalid positive scale."),
        (lambda: SG.boltzmann_suppression(1.0, 0.0), "temperature_K and k_B must be positive."),
        (lambda: SG.boltzmann_suppression(1.0, 1.0, -K_B), "temperature_K and k_B must be positive."),
        (lambda: SG.is_decoupled_from_atomic_transition(-1.0, 1.0), "invalid arguments."),
        (lambda: SG.is_decoupled_from_atomic_transition(1.0, -1e-300), "invalid arguments."),
        (lambda: SG.is_decoupled_from_atomic_transition(1.0, 1.0, 0.0), "invalid arguments."),
        (lambda: SG.gap_ratio(0.0, 1.0), "transition_ev must be nonzero."),
        (lambda: SG.gap_ratio(-0.0, 1.0), "transition_ev must be nonzero."),
    ],
    ids=["joule-hbar", "joule-multiplier", "ev-speed", "ev-r_c", "boltzmann-T", "boltzmann-k_B",
         "decoupled-transition", "decoupled-gap", "decoupled-safety", "ratio-zero", "ratio-negative-zero"],
)
def test_guard_messages(raises_exactly, call, message):
    with raises_exactly(ValueError, message):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: SG.kelvin_gap_joule(NAN, 1.0, 1.0),
        lambda: SG.kelvin_gap_ev(1.0, 1.0, 1.0, NAN),
        lambda: SG.boltzmann_suppression(1.0, NAN),
        lambda: SG.gap_ratio(NAN, 1.0),
    ],
    ids=["joule", "ev", "boltzmann", "ratio"],
)
def test_nan_passes_every_guard(call):
    assert math.isnan(call())


def test_nan_decoupling_arguments_are_not_decoupled():
    # NaN passes the checks and every comparison with it is false.
    assert SG.is_decoupled_from_atomic_transition(NAN, 1.0) is False
    assert SG.is_decoupled_from_atomic_transition(1.0, 20.0, NAN) is False


@pytest.mark.parametrize(
    ("transition", "gap", "safety", "expected"),
    [
        (1.0, 10.0, 10.0, True),
        (1.0, 9.99, 10.0, False),
        (0.0, 0.0, 10.0, True),
        (13.6, 510998.95, 10.0, True),
        (13.6, 100.0, 2.0, True),
        (13.6, 20.0, 2.0, False),
    ],
    ids=["boundary-counts", "just-below", "zero-transition-zero-gap", "electron-gap-over-hydrogen",
         "custom-safety", "custom-safety-below"],
)
def test_decoupling_from_an_atomic_transition(transition, gap, safety, expected):
    assert SG.is_decoupled_from_atomic_transition(transition, gap, safety) is expected


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: SG.kelvin_gap_joule(2.0, 3.0, 4.0), 1.5),
        (lambda: SG.kelvin_gap_joule(2.0, 3.0, 4.0, 3.0), 4.5),
        (lambda: SG.kelvin_gap_ev(2.0, 3.0, 4.0), 1.5 / EV),
        (lambda: SG.joule_to_ev(EV), 1.0),
        (lambda: SG.ev_to_joule(-2.0), -2.0 * EV),
        (lambda: SG.boltzmann_suppression(0.0, 300.0), 1.0),
        (lambda: SG.boltzmann_suppression(300.0 * K_B, 300.0), math.exp(-1.0)),
        (lambda: SG.boltzmann_suppression(-2.0, 1.0, 1.0), math.exp(2.0)),
        (lambda: SG.gap_ratio(-2.0, 1.0), -0.5),
        (lambda: SG.gap_ratio(13.6, 510998.95), 510998.95 / 13.6),
    ],
    ids=["joule", "joule-multiplier", "ev", "one-ev", "to-joule", "zero-gap-unsuppressed", "gap-equals-kT",
         "negative-gap-enhanced", "ratio-negative-transition", "ratio"],
)
def test_closed_forms(call, expected):
    # A few correctly rounded operations each.
    assert call() == pytest.approx(expected, rel=1e-15, abs=0.0)


@pytest.mark.parametrize("energy", [1.0, 13.6, 510998.95, 1e-30, -7.25e12])
def test_unit_conversions_invert_each_other(energy):
    # Multiply then divide by the same double: one rounding each, within 1 ulp.
    assert SG.joule_to_ev(SG.ev_to_joule(energy)) == pytest.approx(energy, rel=2.3e-16)
    assert SG.ev_to_joule(SG.joule_to_ev(energy * EV)) == pytest.approx(energy * EV, rel=2.3e-16)


def test_kelvin_gap_of_the_electron_core_is_its_rest_energy():
    # hbar v_swirl / r_c = hbar omega_c = m_e c^2 = 510998.950 eV (CODATA 2018);
    # r_c and v_swirl are quoted to 9 digits.
    assert SG.kelvin_gap_ev(V.hbar, V_SWIRL, R_C) == pytest.approx(510998.950, rel=2e-8)
    assert SG.kelvin_gap_joule(V.hbar, V_SWIRL, R_C) == pytest.approx(V.m_e * V.c**2, rel=2e-8)


def test_electron_gap_is_frozen_out_at_room_temperature():
    gap = SG.kelvin_gap_joule(V.hbar, V_SWIRL, R_C)
    assert SG.boltzmann_suppression(gap, 300.0) == 0.0
    # At T with k_B T = gap / 20 the factor is e^-20.
    assert SG.boltzmann_suppression(gap, gap / (20.0 * K_B)) == pytest.approx(math.exp(-20.0), rel=1e-14)
