"""Mass-shell relations and their consistency residuals."""

from __future__ import annotations

import math
import random

import mpmath
import pytest

from tolvane import _native

API = _native.ActionPhaseAPI
NAN = float("nan")
INF = float("inf")
RESIDUAL_FIELDS = ("hamiltonian_consistency", "velocity_consistency", "gamma_consistency",
                   "proper_time_consistency", "phase_rate_consistency", "delta_shape_separability")


def formulas(P, E0, c, Omega0=10.0, dE0_dq=5.0, eps=0.5, f_q=1.0, df_dq=3.0):
    return {
        "H": API.mass_shell_hamiltonian(P=P, E0=E0, c=c),
        "v": API.velocity_from_mass_shell(P=P, E0=E0, c=c),
        "gamma": API.gamma_from_mass_shell(P=P, E0=E0, c=c),
        "rate": API.proper_time_rate(P=P, E0=E0, c=c),
        "phase": API.internal_phase_rate_at_fixed_momentum(P=P, E0=E0, c=c, Omega0=Omega0),
        "delta": API.delta_shape_separability(P=P, E0=E0, dE0_dq=dE0_dq, c=c),
        "coupled": API.coupled_shape_residual(P=P, E0=E0, dE0_dq=dE0_dq, c=c, eps=eps, f_q=f_q, df_dq=df_dq),
        "fixed_v": API.fixed_v_phase_error_factor(P=P, E0=E0, c=c),
    }


def assert_fresh(record):
    assert [getattr(record, f) for f in RESIDUAL_FIELDS] == [0.0] * 6
    assert (record.finite, record.within_tolerance, record.ok) == (False, False, False)


def test_registration_surface():
    for cls in (_native.ActionPhaseResiduals, API):
        with pytest.raises(TypeError):
            cls()
    record = API.action_phase_residuals(P=3.0, E0=4.0, c=1.0, Omega0=10.0)
    with pytest.raises(AttributeError):
        record.ok = False


@pytest.mark.parametrize("P, E0, c, expected", [
    (0.0, 1.0, 1.0, {"H": 1.0, "v": 0.0, "gamma": 1.0, "rate": 1.0, "phase": 10.0, "fixed_v": 0.0}),
    (3.0, 4.0, 1.0, {"H": 5.0, "v": 0.6, "gamma": 1.25, "rate": 0.8, "phase": 8.0, "fixed_v": 0.5625}),
    (-3.0, 4.0, 1.0, {"H": 5.0, "v": -0.6, "gamma": 1.25, "rate": 0.8, "phase": 8.0, "fixed_v": 0.5625}),
    (1.5, 4.0, 2.0, {"H": 5.0, "v": 1.2, "gamma": 1.25, "rate": 0.8, "phase": 8.0, "fixed_v": 0.5625}),
    (0.0, 5e-324, 1.0, {"H": 5e-324, "v": 0.0, "gamma": 1.0, "rate": 1.0, "phase": 10.0, "fixed_v": 0.0}),
], ids=["at-rest", "three-four-five", "negative-momentum", "c-two", "subnormal-rest-energy"])
def test_mass_shell_values(P, E0, c, expected):
    values = formulas(P, E0, c)
    for name, value in expected.items():
        assert values[name] == pytest.approx(value, rel=1e-15), name
    assert values["delta"] == 0.0


@pytest.mark.parametrize("P, E0, c", [
    (1.0, 0.0, 1.0), (1.0, -1.0, 1.0), (1.0, 1.0, 0.0), (1.0, 1.0, -2.0), (NAN, 1.0, 1.0), (INF, 1.0, 1.0),
    (1.0, INF, 1.0), (1.0, NAN, 1.0), (1.0, 1.0, INF), (1.0, 1.0, NAN),
], ids=["E0-zero", "E0-negative", "c-zero", "c-negative", "P-nan", "P-inf", "E0-inf", "E0-nan", "c-inf", "c-nan"])
def test_invalid_mass_shell_gives_nan_and_the_fresh_record(P, E0, c):
    assert all(math.isnan(v) for v in formulas(P, E0, c).values())
    assert_fresh(API.action_phase_residuals(P, E0, c, 10.0))


@pytest.mark.parametrize("function, kwargs", [
    (API.internal_phase_rate_at_fixed_momentum, {"Omega0": INF}),
    (API.internal_phase_rate_at_fixed_momentum, {"Omega0": NAN}),
    (API.delta_shape_separability, {"dE0_dq": INF}),
    (API.delta_shape_separability, {"dE0_dq": NAN}),
    (API.coupled_shape_residual, {"dE0_dq": 0.0, "eps": 0.5, "f_q": NAN, "df_dq": 3.0}),
    (API.coupled_shape_residual, {"dE0_dq": 0.0, "eps": 0.5, "f_q": -INF, "df_dq": 3.0}),
    (API.coupled_shape_residual, {"dE0_dq": 0.0, "eps": INF, "f_q": 0.0, "df_dq": 3.0}),
    (API.coupled_shape_residual, {"dE0_dq": 0.0, "eps": 0.5, "f_q": 0.0, "df_dq": NAN}),
    (API.coupled_shape_residual, {"dE0_dq": INF, "eps": 0.5, "f_q": 0.0, "df_dq": 3.0}),
], ids=["omega0-inf", "omega0-nan", "dE0-inf", "dE0-nan", "f_q-nan", "f_q-inf", "eps-inf", "df_dq-nan",
        "coupled-dE0-inf"])
def test_extra_arguments_must_be_finite(function, kwargs):
    assert math.isnan(function(P=2.0, E0=1.0, c=1.0, **kwargs))


@pytest.mark.parametrize("P, E0, dE0_dq, c, eps, f_q, df_dq, expected", [
    (2.0, 1.0, 0.0, 1.0, 0.5, 0.0, 3.0, 6.0),
    (2.0, 1.0, 0.0, 1.0, -0.5, 123.0, 3.0, 6.0),  # f_q does not enter the value
    (0.0, 1.0, 7.0, 1.0, 0.5, 0.0, 3.0, 0.0),
    (1.0, 1.0, 1e17, 1.0, 1.0, 0.0, 1.0, 0.0),  # 1 is lost against X = 1e17 / sqrt(2) (ulp 8) when X is added
], ids=["p-two-eps-half", "f_q-ignored", "no-momentum", "absorbed-by-X"])
def test_coupled_shape_residual(P, E0, dE0_dq, c, eps, f_q, df_dq, expected):
    assert API.coupled_shape_residual(P, E0, dE0_dq, c, eps, f_q, df_dq) == expected


def test_action_phase_residuals_exact_triangle():
    record = API.action_phase_residuals(P=3.0, E0=4.0, c=1.0, Omega0=10.0)
    assert [getattr(record, f) for f in RESIDUAL_FIELDS] == [0.0] * 6
    assert (record.finite, record.within_tolerance, record.ok) == (True, True, True)


def test_hamiltonian_rounding_is_held_against_tol():
    # hypot(1, 1)^2 = 2.0000000000000004: the only residual that carries rounding.
    expected = abs(math.hypot(1.0, 1.0) ** 2 - 2.0) / math.hypot(1.0, 1.0) ** 2
    strict = API.action_phase_residuals(1.0, 1.0, 1.0, 10.0, tol=0.0)
    assert strict.hamiltonian_consistency == expected > 0.0
    assert (strict.finite, strict.within_tolerance, strict.ok) == (True, False, False)
    assert API.action_phase_residuals(1.0, 1.0, 1.0, 10.0).ok is True


@pytest.mark.parametrize("Omega0, tol", [(INF, 1e-12), (NAN, 1e-12), (10.0, -1.0), (10.0, NAN)],
                         ids=["omega0-inf", "omega0-nan", "tol-negative", "tol-nan"])
def test_unusable_bundle_gives_the_fresh_record(Omega0, tol):
    assert_fresh(API.action_phase_residuals(3.0, 4.0, 1.0, Omega0, tol))


def test_overflowing_square_makes_the_bundle_non_finite():
    record = API.action_phase_residuals(P=1e200, E0=1.0, c=1.0, Omega0=10.0)
    assert API.mass_shell_hamiltonian(1e200, 1.0, 1.0) == 1e200
    assert math.isnan(record.hamiltonian_consistency)
    assert (record.finite, record.within_tolerance, record.ok) == (False, False, False)


def test_relativistic_identities_on_random_shells():
    rng = random.Random(11)
    for _ in range(200):
        c = 10.0 ** rng.uniform(-2, 9)
        E0 = 10.0 ** rng.uniform(-10, 10)
        P = rng.uniform(-5, 5) * E0 / c
        Omega0 = rng.uniform(-1e3, 1e3)
        values = formulas(P, E0, c, Omega0=Omega0)
        beta = values["v"] / c
        assert values["gamma"] * values["rate"] == pytest.approx(1.0, rel=1e-12)
        assert 1.0 - beta * beta == pytest.approx(1.0 / values["gamma"] ** 2, rel=1e-12)
        # E^2 = (pc)^2 + E0^2 and v = p c^2 / E, independently of the hypot evaluation.
        assert values["H"] == pytest.approx(math.sqrt((P * c) ** 2 + E0**2), rel=1e-14)
        assert values["v"] == pytest.approx(P * c * c / values["H"], rel=1e-14)
        # Time dilation of the internal clock and gamma^2 - 1 = (p c / E0)^2.
        assert values["phase"] == pytest.approx(Omega0 / values["gamma"], rel=1e-12)
        assert values["fixed_v"] == pytest.approx((P * c / E0) ** 2, rel=1e-9, abs=1e-15)
        assert API.action_phase_residuals(P, E0, c, Omega0).ok


def mass_shell_reference(P, E0, c, Omega0):
    """H, v, gamma, proper-time rate, phase rate and gamma^2 - 1 at 60 digits."""
    with mpmath.workdps(60):
        P, E0, c, Omega0 = (mpmath.mpf(x) for x in (P, E0, c, Omega0))
        H = mpmath.sqrt((P * c) ** 2 + E0**2)
        return {"H": H, "v": c * (P * c / H), "gamma": H / E0, "rate": E0 / H, "phase": E0 * Omega0 / H,
                "fixed_v": (P * c / E0) ** 2}


def test_shape_term_is_formed_from_E0_over_H():
    # dE0_dq (E0 / H) with E0 = H = 1e10 stays finite for dE0_dq = 1e300, so both residuals are 0.
    assert API.delta_shape_separability(0.0, 1e10, 1e300, 1.0) == 0.0
    assert API.coupled_shape_residual(0.0, 1e10, 1e300, 1.0, 0.5, 0.0, 3.0) == 0.0


def test_gamma_squared_less_one_near_rest():
    # gamma^2 - 1 by subtraction kept only gamma's rounding: 0 for a momentum of 1e-9 E0/c.
    assert API.fixed_v_phase_error_factor(1e-9, 1.0, 1.0) == pytest.approx(1e-18, rel=1e-15, abs=0)
    assert API.fixed_v_phase_error_factor(-3e-170, 1.0, 1.0) == pytest.approx(9e-340, rel=1e-9, abs=0)  # subnormal


def test_mass_shell_formulas_against_mpmath_at_every_scale():
    # P c, E0 and their ratio each over the whole double range: P c or H may leave it (a momentum of 1e200
    # at c = 1e200 with E0 = 1e300 gave gamma NaN for 1e100) while the ratios do not. Within four ulps,
    # except gamma^2 - 1 from 1/16 up, kept as the plain subtraction: gamma's rounding (1.5 ulps) and its
    # square's grow by gamma^2 / (gamma^2 - 1) there, up to 17 at 1/16.
    rng = random.Random(87)
    checked = 0
    for trial in range(3000):
        E0 = 10.0 ** rng.uniform(-300, 300)
        c = 10.0 ** rng.uniform(-150, 150)
        decades = (-150, 150) if trial % 3 else (-2, 1)
        ratio = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(*decades)  # P c / E0
        P = ratio * E0 / c
        Omega0 = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-300, 300)
        if not (math.isfinite(P) and P != 0.0 and 1e-300 < abs(P) < 1e300):
            continue
        expected = mass_shell_reference(P, E0, c, Omega0)
        got = formulas(P, E0, c, Omega0=Omega0)
        for key in ("H", "v", "gamma", "rate", "phase", "fixed_v"):
            if 1e-300 < abs(expected[key]) < 1e300:
                plain = key == "fixed_v" and expected[key] >= 1 / 16
                rel = 1e-15 * (1 + 1 / float(expected[key])) if plain else 4.5e-16
                assert got[key] == pytest.approx(float(expected[key]), rel=rel, abs=0), (key, P, E0, c)
                checked += 1
    assert checked > 12000
