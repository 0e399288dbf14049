"""TraceFormula: the multisector cycle logarithm, its s-derivative and the phase derivative."""

from __future__ import annotations

import math
import signal
import time

import numpy as np
import pytest

from tolvane import _native

TF = _native.TraceFormula

T_GRID = np.linspace(-20.0, 40.0, 41)  # holds t = 0


def numpy_log_terms(t, sectors, thetas, weights, ell, truncation):
    """w_i·Log P_ij(t) for every (t, sector, j), with NumPy's principal complex log."""
    s = 0.5 + 1j * np.asarray(t, dtype=float)
    j = np.arange(1, truncation + 1, dtype=float)
    weights = np.ones(len(sectors)) if weights is None else np.asarray(weights, dtype=float)
    terms = []
    for nu, theta, w in zip(sectors, thetas, weights):
        z = np.exp(-s[:, None] * (nu * j * ell)[None, :])
        terms.append(w * np.log(1.0 - 2.0 * np.cos(j * theta)[None, :] * z + z * z))
    return np.concatenate(terms, axis=1) if terms else np.zeros((len(s), 0), dtype=complex)


def numpy_direct_product(t, sectors, thetas, weights, ell, truncation):
    """Π_i Π_j P_ij^(−w_i), multiplied out factor by factor."""
    s = 0.5 + 1j * np.asarray(t, dtype=float)
    product = np.ones(len(s), dtype=complex)
    weights = np.ones(len(sectors)) if weights is None else weights
    for nu, theta, w in zip(sectors, thetas, weights):
        for j in range(1, truncation + 1):
            z = np.exp(-s * nu * j * ell)
            product *= (1.0 - 2.0 * np.cos(j * theta) * z + z * z) ** (-w)
    return product


CASES = [
    pytest.param([1], [0.8], None, 0.7, 25, id="one sector"),
    pytest.param([2, 3, 5], [0.4, -1.9, 2.6], None, 0.35, 60, id="three sectors"),
    pytest.param([2, 3, 5], [0.4, -1.9, 2.6], [0.7, 1.3, -0.4], 0.35, 60, id="weighted"),
    pytest.param([1, -1], [1.2, 0.3], [1.0, 0.5], 0.2, 17, id="negative nu"),
    pytest.param([4], [3.0], [2.0], 1.1, 1, id="one harmonic"),
]


@pytest.mark.parametrize("sectors, thetas, weights, ell, truncation", CASES)
def test_log_sum_agrees_with_numpy_transcription(sectors, thetas, weights, ell, truncation):
    got = TF.evaluate_multisector_logz(T_GRID, sectors, thetas, weights, ell, truncation)
    terms = numpy_log_terms(T_GRID, sectors, thetas, weights, ell, truncation)
    # A sum of K terms carries about K·eps of Σ|term|; 1e-12 of that scale is ample.
    scale = np.abs(terms).sum(axis=1)
    np.testing.assert_allclose(got.real, -terms.real.sum(axis=1), rtol=0, atol=1e-12 * scale.max())
    np.testing.assert_allclose(got.imag, -terms.imag.sum(axis=1), rtol=0, atol=1e-12 * scale.max())
    # The imaginary part is not reduced: its exponential is still the product.
    direct = numpy_direct_product(T_GRID, sectors, thetas, weights, ell, truncation)
    np.testing.assert_allclose(np.exp(got), direct, rtol=1e-10)


@pytest.mark.parametrize(
    "sectors, thetas, weights",
    [
        pytest.param([2, 3, 5], [0.4, -1.9, 2.6], None, id="unweighted"),
        pytest.param([2, 3], [2.2, -0.3], [1.5, -0.6], id="weighted"),
    ],
)
def test_s_derivative_matches_centred_t_difference(sectors, thetas, weights):
    # ν·ℓ ≥ 2 keeps |z_j| < 0.37, so Re P_j > 0: no factor crosses the branch
    # cut and log Φ(1/2 + i t) is smooth in t, with d/dt = i·d/ds.
    ell, truncation, h = 1.0, 30, 1e-5
    t = np.linspace(-6.0, 9.0, 23)
    dlog = TF.evaluate_multisector_dlogz_ds(t, sectors, thetas, weights, ell, truncation)
    upper = TF.evaluate_multisector_logz(t + h, sectors, thetas, weights, ell, truncation)
    lower = TF.evaluate_multisector_logz(t - h, sectors, thetas, weights, ell, truncation)
    centred = (upper - lower) / (2.0 * h)
    # O(h²) truncation and eps/h rounding: both far below 1e-7 of the values here.
    np.testing.assert_allclose(1j * dlog, centred, rtol=1e-7, atol=1e-9)


def test_empty_inputs_give_empty_or_zero_sums():
    assert TF.evaluate_multisector_logz([], [1], [0.3], None, 0.5, 10).shape == (0,)
    assert TF.evaluate_multisector_dlogz_ds([], [1], [0.3], None, 0.5, 10).dtype == np.complex128
    zeros = np.zeros(3, dtype=complex)
    np.testing.assert_array_equal(TF.evaluate_multisector_logz([1.0, 2.0, 3.0], [1], [0.3], None, 0.5, 0), zeros)
    np.testing.assert_array_equal(TF.evaluate_multisector_logz([1.0, 2.0, 3.0], [], [], None, 0.5, 7), zeros)
    np.testing.assert_array_equal(TF.evaluate_multisector_dlogz_ds([1.0, 2.0, 3.0], [], [], None, 0.5, 7), zeros)


def test_weights_none_equal_ones_and_zero_weight_removes_a_sector():
    args = (T_GRID, [2, 3, 5], [0.4, -1.9, 2.6])
    unweighted = TF.evaluate_multisector_logz(*args, None, 0.35, 40)
    np.testing.assert_array_equal(TF.evaluate_multisector_logz(*args, [1.0, 1.0, 1.0], 0.35, 40), unweighted)
    without_middle = TF.evaluate_multisector_logz(T_GRID, [2, 5], [0.4, 2.6], None, 0.35, 40)
    np.testing.assert_array_equal(TF.evaluate_multisector_logz(*args, [1.0, 0.0, 1.0], 0.35, 40), without_middle)


def test_log_at_t_zero_is_real():
    # At t = 0 every z_j is real and P_j = (z_j − c_j)² + 1 − c_j² > 0.
    values = TF.evaluate_multisector_logz([0.0], [1, 2], [0.5, 2.0], [1.0, -0.5], 0.3, 50)
    assert values[0].imag == 0.0
    assert values[0].real != 0.0


def test_vanishing_factor_gives_infinite_real_part():
    # ν = 0 and θ = 0: z_j = 1 and P_j = 1 − 2 + 1 = 0, Log 0 = −∞.
    values = TF.evaluate_multisector_logz([0.0, 1.5], [0], [0.0], None, 0.7, 3)
    assert np.all(values.real == np.inf)


def test_largest_truncation_returns_at_once_past_the_underflow_point():
    # exp(−ν·j·ℓ/2) underflows near j = 152 for ν·ℓ = 10; beyond it every factor is 1.
    t = np.linspace(0.0, 30.0, 50)
    huge = TF.evaluate_multisector_logz(t, [1, 2], [0.3, 1.0], None, 10.0, 2**64 - 1)
    np.testing.assert_array_equal(huge, TF.evaluate_multisector_logz(t, [1, 2], [0.3, 1.0], None, 10.0, 400))


def test_long_sum_stops_on_ctrl_c():
    # ν = 0 never underflows, so 10^15 harmonics would run for years.
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            TF.evaluate_multisector_logz([1.0], [0], [0.3], None, 1.0, 10**15)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 5.0


# ---- phase derivative ------------------------------------------------------------


@pytest.mark.parametrize("n", [0, 1, 2])
def test_phase_derivative_of_two_or_fewer_points_is_zero(n):
    t = np.arange(n, dtype=float)
    np.testing.assert_array_equal(TF.phase_derivative_from_xi(t, np.exp(1j * t)), np.zeros(n))


def test_phase_derivative_of_three_points_is_one_centred_difference():
    t = np.array([0.0, 0.4, 1.0])
    phases = np.array([0.1, 0.5, 1.3])
    expected = -(1.3 - 0.1) / 1.0
    np.testing.assert_allclose(TF.phase_derivative_from_xi(t, np.exp(1j * phases)), [expected] * 3, rtol=1e-14)


def test_linear_phase_wrapping_many_times_has_constant_derivative():
    # ω·dt = 1.5 < π: every step unwraps to ω·dt; the phase turns about 4,800 times.
    omega = 300.0
    t = np.linspace(0.0, 100.0, 20001)
    derivative = TF.phase_derivative_from_xi(t, np.exp(1j * omega * t))
    # The unwrapped phase reaches ω·t_max = 3e4: its rounding (~4e-12) over 2·dt.
    np.testing.assert_allclose(derivative, -omega, rtol=1e-8)


@pytest.mark.parametrize(
    "xi, expected_middle",
    [
        pytest.param([1.0, -1.0, np.exp(2.0j)], -(2.0 - 0.0) / 2.0, id="step of +pi kept"),
        pytest.param([-1.0, 1.0, np.exp(2.0j)], -(2.0 - math.pi) / 2.0, id="step of -pi kept"),
    ],
)
def test_phase_step_of_exactly_pi_is_not_unwrapped(xi, expected_middle):
    result = TF.phase_derivative_from_xi([0.0, 1.0, 2.0], np.array(xi))
    assert result[1] == pytest.approx(expected_middle, rel=1e-15)


def test_equal_neighbouring_t_gives_zero():
    t = [0.0, 1.0, 0.0, 3.0, 4.0]
    result = TF.phase_derivative_from_xi(t, np.exp(1j * np.array([0.0, 0.3, 0.9, 1.1, 1.6])))
    assert result[0] == 0.0 and result[1] == 0.0
    assert result[2] == pytest.approx(-(1.1 - 0.3) / 2.0)


def test_phase_derivative_takes_real_samples():
    # Real samples have phase 0 or π.
    result = TF.phase_derivative_from_xi([0.0, 1.0, 2.0, 3.0], [1.0, 2.0, -1.0, -3.0])
    np.testing.assert_allclose(result, [-math.pi / 2.0, -math.pi / 2.0, -math.pi / 2.0, -math.pi / 2.0])


# ---- binding ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(
            lambda: TF.evaluate_multisector_logz(np.zeros((2, 2)), [1, 2], [0.1], None, 1.0, 3),
            "evaluate_multisector_logz(t_values): expected a 1D array",
            id="2-D t before lengths",
        ),
        pytest.param(
            lambda: TF.evaluate_multisector_dlogz_ds([1.0], [1, 2], [0.1], None, 1.0, 3),
            "evaluate_multisector_dlogz_ds: thetas must match sectors",
            id="thetas length",
        ),
        pytest.param(
            lambda: TF.evaluate_multisector_logz([1.0], [1, 2], [0.1, 0.2], [[1.0, 1.0]], 1.0, 3),
            "evaluate_multisector_logz(sector_weights): expected a 1D array",
            id="2-D weights",
        ),
        pytest.param(
            lambda: TF.evaluate_multisector_logz([1.0], [1, 2], [0.1, 0.2], [1.0], 1.0, 3),
            "evaluate_multisector_logz: sector_weights must match sectors",
            id="weights length",
        ),
        pytest.param(
            lambda: TF.phase_derivative_from_xi([0.0, 1.0], [1.0]),
            "phase_derivative_from_xi: xi_values must match t_values",
            id="xi length",
        ),
        pytest.param(
            lambda: TF.phase_derivative_from_xi(2.0, [1.0]),
            "phase_derivative_from_xi(t_values): expected a 1D array",
            id="scalar t",
        ),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message


def test_trace_formula_is_a_namespace():
    with pytest.raises(TypeError):
        TF()
    assert not hasattr(TF, "evaluate_sector_logz")
