"""The node- and trace-anchored operators: assembled H solved with the Jacobi method."""

from __future__ import annotations

import numpy as np
import pytest

from tolvane import _native

TO = _native.TrefoilOperator
MODE_ERROR = "spectral::build_second_difference: unsupported boundary mode"
LENGTH_ERROR = "TrefoilOperator::buildAndSolveTraceAnchoredOperator: n_trace must equal grid.n"


def node_anchored(n=81, mode=0, nodes=(-0.3, 0.4), **kwargs):
    return TO.build_and_solve_node_anchored_operator(-1.0, 1.0, n, mode, True, list(nodes), -40.0, 0.08, **kwargs)


@pytest.mark.parametrize("mode", [0, 1, 2])
def test_node_anchored_result_shape_and_invariants(mode):
    n = 81
    result = node_anchored(n, mode, harmonic_coeff=3.0, constant_shift=0.5)
    assert list(result) == ["eigenvalues", "eigenvectors", "n"] and result["n"] == n
    v = result["eigenvectors"]
    assert v.shape == (n, n)
    # Rotations are orthogonal and each keeps a_pp + a_qq, so the eigenvalues
    # sum to the trace of the assembled H (n terms of rounding: 1e-12 relative).
    np.testing.assert_allclose(v.T @ v, np.eye(n), atol=1e-10)
    potential = TO.build_potential_from_nodes(-1.0, 1.0, n, [-0.3, 0.4], -40.0, 0.08, 3.0, 0.0, 0.5)
    h_matrix = TO.assemble_schrodinger_matrix(-1.0, 1.0, n, mode, True, potential)
    scale = np.sum(np.abs(result["eigenvalues"]))
    assert abs(np.sum(result["eigenvalues"]) - np.trace(h_matrix)) <= 1e-12 * scale


def test_node_anchored_is_the_solver_on_the_assembled_matrix():
    n = 41
    potential = TO.build_potential_from_nodes(-1.0, 1.0, n, [0.1], -10.0, 0.2, 1.0, 2.0, -0.5)
    h_matrix = TO.assemble_schrodinger_matrix(-1.0, 1.0, n, 1, True, potential, 0.7)
    expected = TO.jacobi_eigensolve_symmetric(h_matrix, True, 50, 1e-10, False)
    result = TO.build_and_solve_node_anchored_operator(-1.0, 1.0, n, 1, True, [0.1], -10.0, 0.2, 1.0, 2.0, -0.5, 0.7,
                                                       50, 1e-10, False)
    np.testing.assert_array_equal(result["eigenvalues"], expected["eigenvalues"])
    np.testing.assert_array_equal(result["eigenvectors"], expected["eigenvectors"])


def test_without_nodes_the_potential_is_the_constant_shift():
    n = 31
    result = TO.build_and_solve_node_anchored_operator(-1.0, 1.0, n, 0, True, [], -5.0, 0.1, constant_shift=2.5)
    h_matrix = TO.assemble_schrodinger_matrix(-1.0, 1.0, n, 0, True, np.full(n, 2.5))
    np.testing.assert_array_equal(result["eigenvalues"], TO.jacobi_eigensolve_symmetric(h_matrix)["eigenvalues"])
    np.testing.assert_array_equal(np.diag(h_matrix)[[0, -1]], [-1.0 + 2.5, -1.0 + 2.5])


def test_trace_anchored_smooths_and_solves():
    n = 51
    trace = np.cos(np.linspace(0.0, 9.0, n)) ** 2
    result = TO.build_and_solve_trace_anchored_operator(-1.0, 1.0, n, 2, True, trace, 4.0, 2.5, -1.0)
    potential = TO.build_potential_from_trace_density(trace, 4.0, -1.0, 2.5)
    h_matrix = TO.assemble_schrodinger_matrix(-1.0, 1.0, n, 2, True, potential)
    np.testing.assert_array_equal(result["eigenvalues"], TO.jacobi_eigensolve_symmetric(h_matrix)["eigenvalues"])
    assert result["eigenvectors"].shape == (n, n) and result["n"] == n


def test_trace_one_entry_short_raises_the_core_message():
    with pytest.raises(RuntimeError, match=f"^{LENGTH_ERROR}$"):
        TO.build_and_solve_trace_anchored_operator(-1.0, 1.0, 21, 0, True, np.zeros(20), 1.0)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: node_anchored(21, 5), id="node"),
        pytest.param(lambda: TO.build_and_solve_trace_anchored_operator(-1.0, 1.0, 21, 5, True, np.zeros(21), 1.0),
                     id="trace"),
    ],
)
def test_unsupported_boundary_mode(call):
    with pytest.raises(RuntimeError, match=f"^{MODE_ERROR}$"):
        call()


def test_grid_errors_come_in_step_order():
    with pytest.raises(RuntimeError, match="^spectral::build_uniform_grid: grid.n must be >= 2$"):
        node_anchored(1)
    with pytest.raises(RuntimeError, match="^spectral::build_second_difference: grid.n must be >= 3$"):
        node_anchored(2)


@pytest.mark.parametrize(
    "call, error, message",
    [
        pytest.param(lambda: node_anchored(8193), ValueError,
                     "build_and_solve_node_anchored_operator: n must be at most 8192", id="node size"),
        pytest.param(lambda: TO.build_and_solve_trace_anchored_operator(-1.0, 1.0, 2**40, 0, True, [0.0], 1.0),
                     ValueError, "build_and_solve_trace_anchored_operator: n must be at most 8192", id="trace size"),
        pytest.param(lambda: node_anchored(21, 0, nodes=[[0.0]]), RuntimeError,
                     "build_and_solve_node_anchored_operator(target_nodes): expected a 1D array", id="nodes 2-D"),
        pytest.param(lambda: TO.build_and_solve_trace_anchored_operator(-1.0, 1.0, 21, 0, True, 0.5, 1.0),
                     RuntimeError, "build_and_solve_trace_anchored_operator(trace_density): expected a 1D array",
                     id="trace scalar"),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


NODE_FINITE = "TrefoilOperator::buildAndSolveNodeAnchoredOperator: H must be finite"
TRACE_FINITE = "TrefoilOperator::buildAndSolveTraceAnchoredOperator: H must be finite"


def trace_anchored(trace=None, u_min=-1.0, u_max=1.0, trace_scale=1.0, **kwargs):
    trace = np.linspace(0.0, 1.0, 21) if trace is None else trace
    return TO.build_and_solve_trace_anchored_operator(u_min, u_max, 21, 0, True, trace, trace_scale, **kwargs)


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda: node_anchored(21, nodes=[0.1, float("nan")]), NODE_FINITE, id="nan-node"),
    pytest.param(lambda: TO.build_and_solve_node_anchored_operator(-1.0, 1.0, 21, 0, True, [0.1], float("inf"), 0.1),
                 NODE_FINITE, id="infinite-well"),
    pytest.param(lambda: node_anchored(21, kinetic_prefactor=float("nan")), NODE_FINITE, id="nan-prefactor"),
    pytest.param(lambda: node_anchored(21, harmonic_coeff=1e308, quartic_coeff=1e308), NODE_FINITE,
                 id="potential-overflows"),
    pytest.param(lambda: TO.build_and_solve_node_anchored_operator(1.0, 1.0, 21, 0, True, [], -1.0, 0.1),
                 NODE_FINITE, id="zero-width-grid"),  # spacing 0: D2 holds 1/h^2 = inf
    pytest.param(lambda: trace_anchored(np.r_[np.zeros(20), float("nan")]), TRACE_FINITE, id="nan-trace"),
    pytest.param(lambda: trace_anchored(trace_scale=float("inf")), TRACE_FINITE, id="infinite-scale"),
    pytest.param(lambda: trace_anchored(constant_shift=float("-inf"), smooth_strength=2.0), TRACE_FINITE,
                 id="infinite-shift-smoothed"),
    pytest.param(lambda: trace_anchored(u_max=float("nan")), TRACE_FINITE, id="nan-grid"),
])
def test_non_finite_operator_is_refused(call, message):
    # The solver would return finite eigenpairs of some other matrix; the assembled H is checked first.
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


def test_length_error_comes_before_the_finite_check():
    with pytest.raises(RuntimeError, match=f"^{LENGTH_ERROR}$"):
        trace_anchored(np.full(20, float("nan")))


def test_registration_order_of_the_toolkit():
    names = [name for name in vars(TO) if not name.startswith("_")]
    assert names == [
        "build_identity", "build_uniform_grid", "build_second_difference", "build_laplacian_schrodinger_kinetic",
        "build_potential_from_options", "build_potential_from_nodes", "build_potential_from_trace_density",
        "build_potential_from_phi_abs", "assemble_schrodinger_matrix", "apply_diagonal_shift",
        "assemble_transfer_kernel", "generator_from_transfer_kernel", "matrix_vector_multiply", "rayleigh_quotient",
        "normalize_vector", "residual_norm", "eigenvalues", "trace_from_diagonal", "logdet_from_eigenvalues",
        "spectral_density_histogram", "jacobi_eigensolve_symmetric", "build_and_solve_node_anchored_operator",
        "build_and_solve_trace_anchored_operator", "nearest_eigenvalues_to_targets",
    ]
