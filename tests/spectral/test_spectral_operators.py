"""Grids, second differences, potentials and the Schrödinger matrix of the spectral toolkit."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

TO = _native.TrefoilOperator
GRID_ERROR = "spectral::build_uniform_grid: grid.n must be >= 2"
MODE_ERROR = "spectral::build_second_difference: unsupported boundary mode"


def box_average(values, halfwidth):
    n = len(values)
    return [sum(values[max(0, i - halfwidth): min(i + halfwidth, n - 1) + 1]) /
            (min(i + halfwidth, n - 1) - max(0, i - halfwidth) + 1) for i in range(n)]


def fd_eigenvalues(n, h, js):
    """(2 − 2 cos(jπ/(n−1)))/h², the eigenvalues of −D₂ on n points."""
    return np.array([(2.0 - 2.0 * math.cos(j * math.pi / (n - 1))) / h**2 for j in js])


def test_default_grid():
    grid = _native.Grid1D()
    assert (grid.u_min, grid.u_max, grid.n) == (-1.0, 1.0, 201)
    assert grid.spacing() == pytest.approx(0.01, rel=1e-15)
    u = TO.build_uniform_grid(grid.u_min, grid.u_max, grid.n)
    assert len(u) == 201 and u[0] == -1.0
    assert abs(u[100]) < 1e-15
    assert u[-1] == pytest.approx(1.0, abs=1e-15)  # computed as 200·h − 1, not copied


def test_one_point_grid_has_zero_spacing_but_no_points():
    grid = _native.Grid1D()
    grid.n = 1
    assert grid.spacing() == 0.0
    with pytest.raises(RuntimeError, match=f"^{GRID_ERROR}$"):
        TO.build_uniform_grid(0.0, 1.0, 1)


def test_three_point_dirichlet_rows():
    e = 1.0 / 1.0**2  # h = 1
    np.testing.assert_array_equal(TO.build_second_difference(-1.0, 1.0, 3, 0),
                                  [[1, 0, 0], [e, -2 * e, e], [0, 0, 1]])
    with pytest.raises(RuntimeError, match="^spectral::build_second_difference: grid.n must be >= 3$"):
        TO.build_second_difference(-1.0, 1.0, 2)


def test_reflecting_rows():
    d = TO.build_second_difference(0.0, 3.0, 4, 2)
    np.testing.assert_array_equal(d[0], [-2, 2, 0, 0])
    np.testing.assert_array_equal(d[3], [0, 0, 2, -2])
    np.testing.assert_array_equal(d[1], [1, -2, 1, 0])


@pytest.mark.parametrize(
    "u_min, u_max, n, clamped",
    [
        pytest.param(-1.0, 1.0, 201, 100, id="default grid, centre row"),
        pytest.param(0.5, 1.5, 11, None, id="nearest point 0.5 is not within h/2"),
        pytest.param(-1.5, 1.5, 4, None, id="exactly h/2 away is not clamped"),
        pytest.param(-1.0, 1.0, 4, 2, id="rounding puts u_2 just below h/2"),
    ],
)
def test_mode_one_clamps_the_centre(u_min, u_max, n, clamped):
    mode0 = TO.build_second_difference(u_min, u_max, n, 0)
    mode1 = TO.build_second_difference(u_min, u_max, n, 1)
    changed = [i for i in range(n) if not np.array_equal(mode0[i], mode1[i])]
    if clamped is None:
        assert changed == []
    else:
        assert changed == [clamped]
        expected_row = np.zeros(n)
        expected_row[clamped] = 1.0
        np.testing.assert_array_equal(mode1[clamped], expected_row)
    np.testing.assert_array_equal(TO.build_second_difference(u_min, u_max, n, 1, False), mode0)


@pytest.mark.parametrize("mode", [3, -1])
def test_unsupported_modes(mode):
    with pytest.raises(RuntimeError, match=f"^{MODE_ERROR}$"):
        TO.build_second_difference(-1.0, 1.0, 5, mode)


@pytest.mark.parametrize("n", [5, 12, 40])
def test_interior_dirichlet_block_has_the_sine_spectrum(n):
    h = 2.0 / (n - 1)
    block = -TO.build_second_difference(-1.0, 1.0, n, 0)[1:-1, 1:-1]
    expected = fd_eigenvalues(n, h, range(1, n - 1))
    np.testing.assert_allclose(np.linalg.eigvalsh(block), expected, rtol=1e-10)
    # The sampled sine is the eigenvector: Rayleigh quotient and residual.
    j = 2
    x = np.sin(j * math.pi * np.arange(1, n - 1) / (n - 1))
    assert TO.rayleigh_quotient(block, x) == pytest.approx(expected[j - 1], rel=1e-12)
    assert TO.residual_norm(block, x, expected[j - 1]) < 1e-10 * expected[j - 1]


@pytest.mark.parametrize("n", [6, 25])
def test_reflecting_operator_has_the_cosine_spectrum(n):
    h = 3.0 / (n - 1)
    eigenvalues = np.linalg.eigvals(-TO.build_second_difference(0.0, 3.0, n, 2))
    assert np.max(np.abs(eigenvalues.imag)) < 1e-9 / h**2
    np.testing.assert_allclose(np.sort(eigenvalues.real), fd_eigenvalues(n, h, range(n)), rtol=1e-10,
                               atol=1e-10 / h**2)


BOUNDARIES = [(0, True), (1, True), (1, False), (2, True)]
BOUNDARY_IDS = ["dirichlet", "clamped-centre", "dirichlet-mode-1", "reflecting"]


@pytest.mark.parametrize("mode, centre", BOUNDARIES, ids=BOUNDARY_IDS)
@pytest.mark.parametrize("k", [2.5, -0.75, 0.0])
def test_kinetic_matrix_scales_every_row_by_minus_k(mode, centre, k):
    d = TO.build_second_difference(-1.0, 1.0, 7, mode, centre)
    kinetic = TO.build_laplacian_schrodinger_kinetic(-1.0, 1.0, 7, mode, centre, k)
    # Bit for bit, the signs of the zeros included.
    assert kinetic.tobytes() == (d * -k).tobytes()


# 1/h^2 keeps its exponent until it meets -k: a grid and a prefactor scaled by 2^p give the size-1 entries k/h^2
# times 2^-p and the Dirichlet rows' -k times 2^p, to the bit, where the squared spacing leaves the double range (it
# gave entries 0.0 at 2^600 and inf at 2^-600).
@pytest.mark.parametrize("mode, centre", BOUNDARIES, ids=BOUNDARY_IDS)
@pytest.mark.parametrize("p", [600, -600, 900, -900])
def test_kinetic_matrix_where_the_squared_spacing_leaves_the_range(mode, centre, p):
    base = TO.build_laplacian_schrodinger_kinetic(-1.0, 1.0, 7, mode, centre, 2.5)
    dirichlet = TO.build_second_difference(-1.0, 1.0, 7, mode, centre) == 1.0
    scaled = TO.build_laplacian_schrodinger_kinetic(math.ldexp(-1.0, p), math.ldexp(1.0, p), 7, mode, centre,
                                                    math.ldexp(2.5, p))
    expected = np.where(dirichlet, np.ldexp(base, p), np.ldexp(base, -p))
    assert scaled.tobytes() == expected.tobytes()


def test_schrodinger_matrix_is_not_symmetric_next_to_dirichlet_rows():
    k, n = 1.5, 9
    v = np.linspace(0.0, 4.0, n)
    h_matrix = TO.assemble_schrodinger_matrix(-1.0, 1.0, n, 0, True, v, k)
    e = 1.0 / (2.0 / (n - 1)) ** 2
    assert h_matrix[1, 0] == -k * e and h_matrix[0, 1] == 0.0
    assert h_matrix[0, 0] == -k + v[0]
    np.testing.assert_array_equal(np.diag(h_matrix)[1:-1], 2 * k * e + v[1:-1])


def test_harmonic_oscillator_levels():
    # −d²/du² + u² has the levels 1, 3, 5, 7. Second differences with h = 0.06
    # lower them by O(h²): 2e-4 to 8e-4 relative here; the box [−6, 6] costs
    # less than 1e-12. The Dirichlet rows only add the isolated values
    # −1 + V(±6), so the interior block carries the spectrum.
    n = 201
    u = TO.build_uniform_grid(-6.0, 6.0, n)
    h_matrix = TO.assemble_schrodinger_matrix(-6.0, 6.0, n, 0, True, u * u)
    levels = np.linalg.eigvalsh(h_matrix[1:-1, 1:-1])[:4]
    np.testing.assert_allclose(levels, [1.0, 3.0, 5.0, 7.0], rtol=1.5e-3)


def test_potential_from_options():
    u = TO.build_uniform_grid(-1.0, 1.0, 201)
    options = _native.PotentialOptions()
    np.testing.assert_array_equal(TO.build_potential_from_options(-1.0, 1.0, 201, options), np.zeros(201))
    options.gaussians = [_native.PotentialGaussianWell()]
    np.testing.assert_allclose(TO.build_potential_from_options(-1.0, 1.0, 201, options), -np.exp(-u * u / 0.02),
                               rtol=1e-14)
    options.harmonic_coeff, options.quartic_coeff, options.constant_shift = 2.0, -0.5, 0.25
    well = _native.PotentialGaussianWell()
    well.center, well.amplitude, well.sigma = 0.3, 1.5, 0.2
    options.gaussians = [_native.PotentialGaussianWell(), well]
    expected = (2.0 * u**2 + 0.25) - 0.5 * u**4 - np.exp(-u * u / 0.02) + 1.5 * np.exp(-((u - 0.3) ** 2) / 0.08)
    np.testing.assert_allclose(TO.build_potential_from_options(-1.0, 1.0, 201, options), expected, rtol=1e-13,
                               atol=1e-15)
    with pytest.raises(RuntimeError, match=f"^{GRID_ERROR}$"):
        TO.build_potential_from_options(0.0, 1.0, 1, options)


def test_zero_width_well_touches_only_its_own_point():
    # σ = 0 is taken as 1e-15: only points within a few 1e-15 of the centre feel it.
    v = TO.build_potential_from_nodes(-1.0, 1.0, 5, [0.0, 0.25], -3.0, 0.0)
    np.testing.assert_array_equal(v, [0.0, 0.0, -3.0, 0.0, 0.0])


def test_potential_from_nodes_is_one_well_per_node():
    u = TO.build_uniform_grid(-2.0, 2.0, 41)
    nodes = [-1.0, 0.5]
    v = TO.build_potential_from_nodes(-2.0, 2.0, 41, nodes, -2.0, 0.3, 1.0, 0.1, 0.5)
    expected = (u**2 + 0.5) + 0.1 * u**4 - 2.0 * sum(np.exp(-((u - c) ** 2) / (2 * 0.09)) for c in nodes)
    np.testing.assert_allclose(v, expected, rtol=1e-13)


TRACE = np.array([4.0, -1.0, 2.5, 7.0, 0.0, 3.0, -2.0, 5.5])


@pytest.mark.parametrize(
    "strength, halfwidth",
    [
        pytest.param(0.0, 0, id="zero"),
        pytest.param(-1.0, 0, id="negative"),
        pytest.param(math.nan, 0, id="nan"),
        pytest.param(0.4, 1, id="0.4 rounds up to 1"),
        pytest.param(1.4, 1, id="1.4"),
        pytest.param(2.5, 3, id="halves away from zero"),
        pytest.param(8.0, 8, id="as wide as the data"),
        pytest.param(1e300, 8, id="beyond 32 bits"),
    ],
)
def test_smoothing_strengths(strength, halfwidth):
    scale, shift = 2.0, -1.0
    v = list(TRACE * scale + shift)
    expected = v if halfwidth == 0 else box_average(v, halfwidth)
    np.testing.assert_allclose(TO.build_potential_from_trace_density(TRACE, scale, shift, strength), expected,
                               rtol=1e-15)
    np.testing.assert_allclose(TO.build_potential_from_phi_abs(TRACE, scale, strength, shift), expected, rtol=1e-15)


def test_wide_smoothing_gives_the_mean_everywhere():
    np.testing.assert_allclose(TO.build_potential_from_trace_density(TRACE, 1.0, 0.0, 50.0),
                               np.full(len(TRACE), TRACE.mean()), rtol=1e-15)


def test_diagonal_shift_copies_the_matrix():
    m = np.arange(9.0).reshape(3, 3)
    np.testing.assert_array_equal(TO.apply_diagonal_shift(m, 0.5), m + 0.5 * np.eye(3))
    np.testing.assert_array_equal(m, np.arange(9.0).reshape(3, 3))
