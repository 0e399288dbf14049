"""The Python face of the spectral toolkit: records, argument checks, size limits."""

from __future__ import annotations

import numpy as np
import pytest

from tolvane import _native

TO = _native.TrefoilOperator


def test_records_default_and_write():
    boundary = _native.BoundaryOptions()
    assert (boundary.mode, boundary.force_center_dirichlet) == (0, True)
    well = _native.PotentialGaussianWell()
    assert (well.center, well.amplitude, well.sigma) == (0.0, -1.0, 0.1)
    grid = _native.Grid1D()
    grid.u_min, grid.u_max, grid.n = 0.0, 3.0, 4
    assert grid.spacing() == 1.0
    options = _native.PotentialOptions()
    assert (options.harmonic_coeff, options.quartic_coeff, options.constant_shift) == (0.0, 0.0, 0.0)


def test_gaussians_read_as_a_copy_and_assign_as_a_whole():
    options = _native.PotentialOptions()
    assert options.gaussians == []
    options.gaussians.append(_native.PotentialGaussianWell())
    assert options.gaussians == []
    well = _native.PotentialGaussianWell()
    well.center = 0.4
    options.gaussians = [well]
    assert [w.center for w in options.gaussians] == [0.4]
    options.gaussians[0].center = 9.0  # a copy: the record keeps 0.4
    assert options.gaussians[0].center == 0.4
    held = options.gaussians[0]
    options.gaussians = []
    assert held.center == 0.4  # owns its values, nothing dangles


def test_toolkit_class_has_no_constructor():
    with pytest.raises(TypeError):
        TO()
    assert TO.build_identity(0).shape == (0, 0)
    np.testing.assert_array_equal(TO.build_identity(3), np.eye(3))


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: TO.rayleigh_quotient([1.0, 2.0], [[1.0]]), "rayleigh_quotient: matrix must be square (n,n)",
                     id="square message first"),
        pytest.param(lambda: TO.apply_diagonal_shift(np.zeros((3, 4)), 1.0),
                     "apply_diagonal_shift: matrix must be square (n,n)", id="3x4"),
        pytest.param(lambda: TO.generator_from_transfer_kernel(np.zeros(4), 1.0),
                     "generator_from_transfer_kernel: kernel must be square (n,n)", id="kernel 1-D"),
        pytest.param(lambda: TO.matrix_vector_multiply(np.eye(3), np.zeros((3, 1))),
                     "matrix_vector_multiply(x): expected a 1D array", id="x 2-D"),
        pytest.param(lambda: TO.matrix_vector_multiply(np.eye(3), [1.0, 2.0]),
                     "matrix_vector_multiply: x length must equal matrix dimension", id="x length"),
        pytest.param(lambda: TO.residual_norm(np.eye(2), [1.0], 0.0),
                     "residual_norm: x length must equal matrix dimension", id="residual x length"),
        pytest.param(lambda: TO.normalize_vector(1.0), "normalize_vector(x): expected a 1D array", id="scalar x"),
        pytest.param(lambda: TO.assemble_schrodinger_matrix(-1.0, 1.0, 5, 0, True, np.zeros(4)),
                     "assemble_schrodinger_matrix: potential length must equal n", id="potential length"),
        pytest.param(lambda: TO.assemble_schrodinger_matrix(-1.0, 1.0, 5, 0, True, np.zeros((5, 1))),
                     "assemble_schrodinger_matrix(potential): expected a 1D array", id="potential 2-D"),
        pytest.param(lambda: TO.assemble_transfer_kernel(-1.0, 1.0, 5, np.zeros(6), 0.1, 1.0),
                     "assemble_transfer_kernel: potential length must equal n", id="kernel potential length"),
        pytest.param(lambda: TO.build_potential_from_nodes(-1.0, 1.0, 5, [[0.0]], -1.0, 0.1),
                     "build_potential_from_nodes(target_nodes): expected a 1D array", id="nodes 2-D"),
        pytest.param(lambda: TO.build_potential_from_trace_density([[0.0]], 1.0),
                     "build_potential_from_trace_density(trace_density): expected a 1D array", id="trace 2-D"),
        pytest.param(lambda: TO.build_potential_from_phi_abs(0.5, 1.0), "build_potential_from_phi_abs(phi_abs): "
                     "expected a 1D array", id="phi scalar"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message


def test_nested_lists_and_integer_arrays_are_accepted():
    m = [[2, 0], [0, 3]]
    assert TO.rayleigh_quotient(m, np.array([0, 1], dtype=np.int64)) == 3.0
    np.testing.assert_array_equal(TO.apply_diagonal_shift(m, 1), [[3.0, 0.0], [0.0, 4.0]])


def test_lambda_is_given_by_position_or_through_a_keyword_dictionary():
    assert TO.residual_norm(np.eye(2), [1.0, 0.0], 1.0) == 0.0
    assert TO.residual_norm(np.eye(2), [1.0, 0.0], **{"lambda": 3.0}) == 2.0


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: TO.build_identity(2**32 + 1), "build_identity: n must be at most 8192", id="identity"),
        pytest.param(lambda: TO.build_second_difference(-1.0, 1.0, 2**40),
                     "build_second_difference: n must be at most 8192", id="second difference"),
        pytest.param(lambda: TO.build_laplacian_schrodinger_kinetic(-1.0, 1.0, 8193),
                     "build_laplacian_schrodinger_kinetic: n must be at most 8192", id="kinetic"),
        pytest.param(lambda: TO.assemble_schrodinger_matrix(-1.0, 1.0, 2**40, 0, True, [0.0]),
                     "assemble_schrodinger_matrix: n must be at most 8192", id="schrodinger"),
        pytest.param(lambda: TO.assemble_transfer_kernel(-1.0, 1.0, 2**33, [0.0], 0.1, 1.0),
                     "assemble_transfer_kernel: n must be at most 8192", id="kernel"),
        pytest.param(lambda: TO.build_uniform_grid(-1.0, 1.0, 2**40),
                     "build_uniform_grid: n must be at most 134217728", id="grid"),
        pytest.param(lambda: TO.build_potential_from_options(-1.0, 1.0, 2**27 + 1, _native.PotentialOptions()),
                     "build_potential_from_options: n must be at most 134217728", id="options"),
        pytest.param(lambda: TO.build_potential_from_nodes(-1.0, 1.0, 2**60, [0.0], -1.0, 0.1),
                     "build_potential_from_nodes: n must be at most 134217728", id="nodes"),
    ],
)
def test_huge_sizes_are_refused_before_allocating(call, message):
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


@pytest.mark.parametrize("bad", [-1, 2.0])
def test_counts_refuse_negative_and_float_values(bad):
    with pytest.raises(TypeError):
        TO.build_identity(bad)
