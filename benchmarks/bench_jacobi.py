"""Jacobi eigensolver with eigenvectors against numpy.linalg.eigh, 201 × 201.

Two matrices at the solver's defaults (max_sweeps 100, tol 1e-12): the default
node-anchored operator (grid −1..1 with 201 points, Dirichlet ends, one default
well at 0) through `build_and_solve_node_anchored_operator` (assembly included),
and a random symmetric matrix through `jacobi_eigensolve_symmetric`. The
reference is `numpy.linalg.eigh` on the same matrix, with OpenBLAS held to one
thread (set before NumPy is imported: threaded OpenBLAS takes seconds per call
on a busy machine). Prints both times and the ratio native / NumPy.
Run: python benchmarks/bench_jacobi.py
"""

from __future__ import annotations

import os

os.environ["OPENBLAS_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402
from timing import best_time  # noqa: E402

from tolvane import _native  # noqa: E402

TO = _native.TrefoilOperator
N = 201



def main() -> None:
    potential = TO.build_potential_from_nodes(-1.0, 1.0, N, [0.0], -1.0, 0.1)
    anchored = TO.assemble_schrodinger_matrix(-1.0, 1.0, N, 0, True, potential)
    rng = np.random.default_rng(1)
    b = rng.normal(size=(N, N))
    random_symmetric = b + b.T

    cases = [
        ("node-anchored operator", lambda: TO.build_and_solve_node_anchored_operator(-1.0, 1.0, N, 0, True, [0.0],
                                                                                     -1.0, 0.1), anchored),
        ("random symmetric", lambda: TO.jacobi_eigensolve_symmetric(random_symmetric), random_symmetric),
    ]
    print(f"{'case':>24} {'n':>5} {'jacobi ms':>10} {'eigh ms':>9} {'ratio':>7}")
    for label, solve, matrix in cases:
        native = best_time(solve, 5)
        reference = best_time(lambda: np.linalg.eigh(matrix), 5)
        print(f"{label:>24} {N:>5} {native * 1e3:>10.1f} {reference * 1e3:>9.2f} {native / reference:>6.1f}x")
    result = TO.jacobi_eigensolve_symmetric(random_symmetric)
    np.testing.assert_allclose(result["eigenvalues"], np.linalg.eigvalsh(random_symmetric), atol=1e-9 * N)


if __name__ == "__main__":
    main()
