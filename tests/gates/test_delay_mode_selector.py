"""Delay times and the Newton solve for the delay-locked frequency."""

from __future__ import annotations

import math
import random

import mpmath
import pytest
from scipy.optimize import brentq

from tolvane import _native

D = _native.DelayModeSelector
TWO_PI = 2.0 * math.pi
NAN = float("nan")
INF = float("inf")


def test_result_record():
    result = _native.DelayModeResult()
    assert (result.omega, result.residual, result.tau, result.converged, result.iterations) == (0.0, 0.0, 0.0,
                                                                                                False, 0)
    result.omega, result.iterations, result.converged = 2.5, 7, True
    assert (result.omega, result.iterations, result.converged) == (2.5, 7, True)
    with pytest.raises(TypeError):
        D()


@pytest.mark.parametrize("function, kwargs, expected", [
    (D.circulation_delay, {"length": 0.0, "v_swirl": 1.0}, 0.0),
    (D.circulation_delay, {"length": 3.0, "v_swirl": 2.0}, 1.5),
    (D.core_turnover_delay, {"r_c": 1.0, "v_swirl": TWO_PI}, 1.0),
    (D.core_turnover_delay, {"r_c": 2.0, "v_swirl": 4.0}, math.pi),
    (D.discrete_mode_frequency, {"n": 0, "tau": 1.0}, 0.0),
    (D.discrete_mode_frequency, {"n": 3, "tau": TWO_PI}, 3.0),
    (D.discrete_mode_frequency, {"n": -2, "tau": math.pi}, -4.0),
    (D.discrete_mode_frequency, {"n": 1, "tau": 0.5}, 2.0 * TWO_PI),
    (D.core_turnover_delay, {"r_c": 1e308, "v_swirl": TWO_PI * 10.0}, 1e307),  # 2 pi r_c overflowed
], ids=["zero-length", "length", "one-turn", "turnover", "mode-zero", "mode-three", "negative-mode", "short-tau",
        "turnover-of-the-largest-core"])
def test_delays(function, kwargs, expected):
    assert function(**kwargs) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize("call, message", [
    (lambda: D.circulation_delay(1.0, 0.0), "length must be non-negative and v_swirl positive."),
    (lambda: D.circulation_delay(-1.0, 1.0), "length must be non-negative and v_swirl positive."),
    (lambda: D.circulation_delay(1.0, -2.0), "length must be non-negative and v_swirl positive."),
    (lambda: D.core_turnover_delay(0.0, 1.0), "r_c and v_swirl must be positive."),
    (lambda: D.core_turnover_delay(1.0, 0.0), "r_c and v_swirl must be positive."),
    (lambda: D.core_turnover_delay(-1.0, 1.0), "r_c and v_swirl must be positive."),
    (lambda: D.discrete_mode_frequency(1, 0.0), "tau must be positive."),
    (lambda: D.discrete_mode_frequency(1, -1.0), "tau must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 0.0), "tau, max_iter, and tol must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 1.0, max_iter=0), "tau, max_iter, and tol must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 1.0, max_iter=-3), "tau, max_iter, and tol must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 1.0, tol=0.0), "tau, max_iter, and tol must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 1.0, tol=-1e-9), "tau, max_iter, and tol must be positive."),
    # NaN fails a greater-than-zero test.
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, NAN), "tau, max_iter, and tol must be positive."),
    (lambda: D.solve_phase_locked_frequency(1.0, 0.5, 1.0, tol=NAN), "tau, max_iter, and tol must be positive."),
], ids=["circ-v-zero", "circ-length-negative", "circ-v-negative", "turn-r-zero", "turn-v-zero", "turn-r-negative",
        "mode-tau-zero", "mode-tau-negative", "solve-tau-zero", "solve-max-iter-zero", "solve-max-iter-negative",
        "solve-tol-zero", "solve-tol-negative", "solve-tau-nan", "solve-tol-nan"])
def test_refusals(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_nan_arguments_flow_through():
    assert math.isnan(D.circulation_delay(NAN, 1.0))
    assert math.isnan(D.core_turnover_delay(1.0, NAN))
    assert math.isnan(D.discrete_mode_frequency(1, NAN))


@pytest.mark.parametrize("Omega, omega0, kappa, tau", [(1.3, 1.0, 0.4, 0.7), (-2.0, 0.5, -0.3, 2.0),
                                                       (100.0, 99.0, 0.05, 3.0)])
def test_phase_lock_formulas(Omega, omega0, kappa, tau):
    residual = D.phase_lock_residual(Omega=Omega, omega0=omega0, kappa=kappa, tau=tau)
    assert residual == pytest.approx((Omega - omega0) + kappa * math.sin(Omega * tau), rel=1e-15)
    # The slope is the residual's derivative in Omega less one: check it by central differences
    # (step 1e-5, truncation error ~ h^2 * kappa * tau^3 ~ 1e-9).
    h = 1e-5
    derivative = (D.phase_lock_residual(Omega + h, omega0, kappa, tau)
                  - D.phase_lock_residual(Omega - h, omega0, kappa, tau)) / (2 * h)
    slope = D.phase_lock_stability_slope(Omega=Omega, kappa=kappa, tau=tau)
    assert 1.0 + slope == pytest.approx(derivative, abs=1e-8)


@pytest.mark.parametrize("omega0, kappa, tau", [
    (1.0, 0.5, 1.0), (1.0, -0.9, 1.0), (10.0, 0.3, 2.5), (-4.0, 0.2, 3.0), (0.0, 0.7, 1.2),
    (1e3, 1e-4, 5e3), (2.0, 3.0, 0.25), (5.0, -0.999, 1.0),
])
def test_newton_locks_onto_the_unique_root(omega0, kappa, tau):
    assert abs(kappa * tau) < 1.0  # the residual is strictly increasing: exactly one root
    result = D.solve_phase_locked_frequency(omega0=omega0, kappa=kappa, tau=tau)
    assert result.converged and result.tau == tau
    assert 1 <= result.iterations <= 64
    omega = result.omega
    assert abs((omega - omega0) + kappa * math.sin(omega * tau)) <= 1e-9 * max(1.0, abs(omega))
    assert result.residual == D.phase_lock_residual(omega, omega0, kappa, tau)
    bracket = abs(kappa) + 1.0
    root = brentq(lambda w: (w - omega0) + kappa * math.sin(w * tau), omega0 - bracket, omega0 + bracket,
                  xtol=1e-15, rtol=1e-15)
    assert omega == pytest.approx(root, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("kwargs, omega, residual, converged, iterations", [
    ({"omega0": 3.0, "kappa": 0.0, "tau": 1.0}, 3.0, 0.0, True, 1),
    ({"omega0": 3.0, "kappa": 0.0, "tau": 1.0, "initial_guess": 8.0}, 3.0, 0.0, True, 2),
    ({"omega0": 0.0, "kappa": -1.0, "tau": 1.0}, 0.0, 0.0, False, 0),
    ({"omega0": 0.0, "kappa": -1.0, "tau": 1.0, "initial_guess": 0.0}, 0.0, 0.0, False, 0),
], ids=["kappa-zero", "kappa-zero-from-plus-five", "vanishing-derivative", "zero-guess-means-omega0"])
def test_newton_edge_cases(kwargs, omega, residual, converged, iterations):
    result = D.solve_phase_locked_frequency(**kwargs)
    assert (result.omega, result.residual, result.converged, result.iterations) == (omega, residual, converged,
                                                                                    iterations)
    assert result.tau == kwargs["tau"]


def test_single_step_far_from_the_root_is_unconverged():
    result = D.solve_phase_locked_frequency(omega0=1.0, kappa=0.5, tau=1.0, initial_guess=40.0, max_iter=1)
    assert (result.converged, result.iterations) == (False, 1)
    assert result.residual == D.phase_lock_residual(result.omega, 1.0, 0.5, 1.0)
    assert result.residual != 0.0


@pytest.mark.parametrize("kwargs", [
    {"omega0": NAN, "kappa": 0.5, "tau": 1.0},
    {"omega0": 1.0, "kappa": 0.5, "tau": 1.0, "initial_guess": NAN},
    {"omega0": 1.0, "kappa": INF, "tau": 1.0},
], ids=["nan-omega0", "nan-guess", "infinite-kappa"])
def test_nan_runs_every_step_unconverged(kwargs):
    result = D.solve_phase_locked_frequency(max_iter=17, **kwargs)
    assert (result.converged, result.iterations) == (False, 17)


def test_infinite_iterate_is_not_converged():
    # With kappa = 0 the first step is (guess - omega0) = -2e308 = -inf in doubles, so the iterate becomes
    # +inf; |step| <= tol * |omega| then reads inf <= inf. An infinite frequency is no root.
    result = D.solve_phase_locked_frequency(omega0=1e308, kappa=0.0, tau=1.0, initial_guess=-1e308)
    assert result.converged is False
    assert result.iterations == 64  # the NaN that follows runs every step, as NaN input does
    assert math.isnan(result.omega) and math.isnan(result.residual)


@pytest.mark.parametrize("omega0, kappa, tau, guess", [
    (1.0, 1e200, 1e200, 0.0), (1.0, 1e300, 1e10, 0.0), (0.5, -1e300, 1e9, 2.0),
], ids=["both-large", "kappa-large", "negative-kappa"])
def test_step_over_an_infinite_derivative_is_not_converged(omega0, kappa, tau, guess):
    # kappa tau overflows, so d = 1 + kappa tau cos(tau W) is infinite and every step is exactly 0: the iterate never
    # moves, and its residual (W - omega0) + kappa sin(tau W) stays as large as kappa. No root was found.
    result = D.solve_phase_locked_frequency(omega0=omega0, kappa=kappa, tau=tau, initial_guess=guess, max_iter=9)
    assert result.converged is False
    assert result.iterations == 9
    assert abs(result.residual) > 1e100


def test_overflowing_residual_is_not_converged():
    # From W = 1e-300: d = 1 + kappa tau cos(W) = -1 and step = (kappa sin(W) + (W - omega0)) / d = -9e307, so
    # the iterate is 9e307, finite, and the step test passes with tol = 1; but its residual
    # (9e307 - (-9e307)) + kappa sin(9e307) exceeds the largest double: it has not been shown to be a root.
    result = D.solve_phase_locked_frequency(omega0=-9e307, kappa=-2.0, tau=1.0, initial_guess=1e-300, tol=1.0)
    assert (result.omega, result.iterations) == (9e307, 1)
    assert result.residual == math.inf == (9e307 - -9e307) + -2.0 * math.sin(9e307)
    assert result.converged is False


def test_tolerance_is_absolute_below_unit_frequency():
    # Root at Omega = 0: Newton converges cubically (the residual's second derivative vanishes there), so the
    # step falls below tol * max(|Omega|, 1) = 1e-12 within four steps; a purely relative test would need the
    # iterate to underflow to zero first.
    result = D.solve_phase_locked_frequency(omega0=0.0, kappa=0.5, tau=1.0, initial_guess=0.5, max_iter=5)
    assert result.converged and result.iterations <= 4
    assert abs(result.omega) < 1e-12


def test_step_made_small_by_a_huge_derivative_is_not_convergence():
    # kappa tau = 1e13: from 10 every Newton step is about 1e-12, although the residual there is 10.72 and
    # every root lies in |omega| <= 1 (|omega - omega0| = |kappa sin(omega tau)| <= |kappa| at a root).
    result = D.solve_phase_locked_frequency(0.0, 1.0, 1e13, 10.0)
    assert result.converged is False
    assert result.omega == pytest.approx(10.000000000001, abs=1e-9) and abs(result.residual) > 1.0


def test_root_at_the_edge_of_the_band_converges_within_tol():
    # omega0 = 0, kappa = 1, tau = 3 pi / 2: the root near 1 lies where sin(tau omega) = -1, at the edge
    # |omega - omega0| <= |kappa| of the band; a loose tol stops Newton about 1e-5 beyond it, which is
    # still within tol of the root.
    result = D.solve_phase_locked_frequency(0.0, 1.0, 1.5 * math.pi, 1.01, tol=1e-3)
    assert result.converged and 1.0 < result.omega < 1.0 + 1e-4


def residual_reference(omega, omega0, kappa, tau):
    return (omega - omega0) + kappa * mpmath.sin(tau * omega)


def root_within(omega, omega0, kappa, tau, delta):
    """Whether the residual, at 40 digits, has a root within delta of omega."""
    with mpmath.workdps(40):
        w = mpmath.mpf(omega)
        period = 2 * mpmath.pi / tau
        if 2 * delta > 64 * period:
            # The window holds many periods: the residual sweeps (w - omega0) -+ |kappa| in each.
            return abs(w - omega0) <= abs(kappa) + delta
        points = int(2 * delta / (period / 64)) + 2
        values = [residual_reference(w - delta + 2 * delta * i / points, omega0, kappa, tau)
                  for i in range(points + 1)]
        return any(v == 0 or (v > 0) != (u > 0) for u, v in zip(values, values[1:]))


def test_converged_solutions_have_a_root_within_tolerance():
    # Random locks over a wide range of kappa tau; from an iterate within tol of a root, the root lies within
    # 4 tol max(|omega|, 1) of it (the window also covers the rounding of omega). Before the residual test,
    # 0.9 % of converged results here (25 of 2,700 in a larger draw) had none.
    rng = random.Random(4)
    converged = 0
    for _ in range(400):
        omega0 = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-3, 6) if rng.random() < 0.9 else 0.0
        kappa = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-3, 3)
        tau = 10.0 ** rng.uniform(-6, 13)
        guess = 0.0 if rng.random() < 0.3 else rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-3, 6)
        result = D.solve_phase_locked_frequency(omega0, kappa, tau, guess)
        if result.converged:
            converged += 1
            delta = 4e-12 * max(abs(result.omega), 1.0)
            assert root_within(result.omega, omega0, kappa, tau, delta), (omega0, kappa, tau, guess)
    assert converged > 200
