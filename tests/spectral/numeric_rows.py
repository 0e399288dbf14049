"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/spectral: the multisector cycle product and its fitters, node analysis, the trace formula and the spectral
operator toolkit (whose argument checks raise RuntimeError by the library's convention)."""

from __future__ import annotations

import mpmath
import numpy as np

from numeric_relations import (SMALLER, ClosedForm, Default, NonFinite, Row, Scale, at, each, formula, found,
                               log_uniform, rows)

GRID = {"u_min": 0.0, "u_max": 1.0, "n": 8}
NODES = np.array([0.3, 0.7])
T_VALUES = np.linspace(1.0, 30.0, 60)
SECTORS = {"t_values": T_VALUES, "sectors": np.array([1, 2, 3], dtype=np.int32), "thetas": np.array([0.1, 0.2, 0.3]),
           "ell_trefoil": 1.5, "truncation_M": 6}
FITTED = {**SECTORS, "target_nodes": np.array([14.1, 21.0, 25.0]), "node_weights": np.array([1.0, 0.5, 0.25])}
MATRIX = np.array([[4.0, 1.0, 0.5, 0.0], [1.0, 3.0, 0.25, 0.5], [0.5, 0.25, 2.0, 0.125], [0.0, 0.5, 0.125, 1.0]])
VECTOR = np.array([1.0, 0.5, -0.25, 0.75])
OPERATOR = {"errors": (ValueError, RuntimeError)}  # the toolkit refuses bad arguments with RuntimeError
V2 = "MultisectorFitterV2."
NO_COMPLETION = {"alpha=*": "not read: completion mode 0 takes neither alpha nor beta",
                 "beta=*": "not read: completion mode 0 takes neither alpha nor beta"}
NAN_SAMPLES = "the library's rule: a NaN sample fails every comparison, so it is never an extremum"
TOO_FEW = ("the library's rule: NaN samples are never minima (nor are those of an infinite weight), and too few "
           "minima give the objective 1e300")
O = "TrefoilOperator."
SIGMA_RULE = "the library's rule: a width not above 1e-15, NaN among them, is taken as 1e-15"
SMOOTH_RULE = "the library's rule: a NaN smoothing strength counts as not positive: no smoothing"


def sector_product(t_values, nu, theta_nu, ell_trefoil, truncation_M):
    """Z_nu(1/2 + i t) = prod_j 1 / (1 - 2 cos(j theta) z_j + z_j^2), z_j = exp(-s nu j ell), at 60 digits."""
    values = []
    for t in t_values:
        s = mpmath.mpc(0.5, mpmath.mpf(float(t)))
        product = mpmath.mpc(1)
        for j in range(1, int(truncation_M) + 1):
            z = mpmath.exp(-s * int(nu) * j * mpmath.mpf(float(ell_trefoil)))
            product /= 1 - 2 * mpmath.cos(j * mpmath.mpf(float(theta_nu))) * z + z * z
        values.append(product)
    return values


def sector_sample(rng):
    """Points t, a sector and a cycle length for which no factor nears 0 (theta away from 0 and pi)."""
    return {"t_values": rng.uniform(0.0, 40.0, size=8), "nu": int(rng.integers(1, 4)),
            "theta_nu": float(rng.uniform(0.3, 2.8)), "ell_trefoil": float(rng.uniform(0.3, 3.0)),
            "truncation_M": int(rng.integers(1, 12))}


def symmetric_eigenvalues(matrix):
    """The eigenvalues of a real symmetric matrix, ascending, from mpmath's own solver."""
    values = mpmath.eigsy(mpmath.matrix([[mpmath.mpf(v) for v in row] for row in matrix]), eigvals_only=True)
    return sorted(values[i] for i in range(len(matrix)))


def symmetric_sample(rng):
    """A symmetric 3 x 3 matrix of random entries times a scale anywhere from 1 to 2^1000."""
    scale = 2.0 ** rng.uniform(0, 1000)
    entries = rng.normal(size=(3, 3))
    return {"matrix": ((entries + entries.T) * scale).tolist()}


# ---- the default relations: reasons (each stated in the overload's stub entry) and faults ----

ABSOLUTE_TOL = "`tol` itself is absolute"
SIGMA_FLOOR = "a width not above 1e-15 is taken as 1e-15"
MIXED_OPERATOR = "the grid bounds, prefactors, potential scales and tol are of different kinds"

OBJECTIVE_EXEMPT = {**NO_COMPLETION, "t_values*=nan": TOO_FEW, "thetas*=nan": TOO_FEW, "sector_weights*": TOO_FEW}

ROWS = [
    # Multisector cycle product and fitting
    formula("MultisectorFitter.evaluate_sector", sector_product, {}, sample=sector_sample,
            args={"t_values": T_VALUES, "nu": 2, "theta_nu": 0.2, "ell_trefoil": 1.5, "truncation_M": 6}, rel=1e-13 * 40,
            why="phases t a_j of up to 40 rounded once each: within 4e-12"),
    *rows("MultisectorFitter.evaluate_multisector", "MultisectorFitter.evaluate_multisector_abs",
          V2 + "evaluate_multisector", V2 + "evaluate_multisector_abs", args=SECTORS,
          non_finite=NonFinite(exempt=NO_COMPLETION)),
    *rows("TraceFormula.evaluate_multisector_logz", "TraceFormula.evaluate_multisector_dlogz_ds", args=SECTORS),
    Row(V2 + "evaluate_multisector_abs_batch_M",
        args={**{k: v for k, v in SECTORS.items() if k != "truncation_M"},
              "truncation_values": np.array([4, 6], dtype=np.int64)}, non_finite=NonFinite(exempt=NO_COMPLETION)),
    *rows("MultisectorFitter.objective_near_nodes", V2 + "objective_near_nodes", args=FITTED,
          non_finite=NonFinite(exempt=OBJECTIVE_EXEMPT)),
    *(Row(key, args=FITTED, non_finite=NonFinite(exempt={
        **OBJECTIVE_EXEMPT,
        "target_halfwidth=nan": "the library's rule, as in extra_minima_penalty: a NaN half-width fails every "
                                "nearness test, so every minimum counts as extra"}), default=default)
      for key, default in ((V2 + "objective_suppressed", Default()), (V2 + "objective_suppressed_breakdown", Default(
          opt_out={"t_values x0.1": "too few minima give the objective 1e300 and its parts 0"})))),
    *rows(V2 + "evaluate_sector", V2 + "evaluate_sector_abs",
          args={"t_values": T_VALUES, "nu": 2, "theta_nu": 0.2, "ell_trefoil": 1.5, "truncation_M": 6},
          non_finite=NonFinite(exempt=NO_COMPLETION)),
    formula(V2 + "completion_factor", lambda s, alpha, beta, completion_mode=1: mpmath.exp(beta + mpmath.mpc(s) *
                                                                                             alpha), {},
            sample=lambda rng: {"s": complex(0.5, float(rng.uniform(-50.0, 50.0))),
                                "alpha": float(rng.uniform(-10.0, 10.0)), "beta": float(rng.uniform(-100.0, 100.0))},
            args={"s": 0.5 + 14.1j, "completion_mode": 1, "alpha": 0.5, "beta": 0.25}, rel=1e-13 * 500,
            why="an exponent and a phase of size up to 500 rounded once: within 5e-11"),
    formula(V2 + "phase_invariants", lambda thetas: [mpmath.mpf(float(thetas[0])) - float(thetas[1]),
                                                    mpmath.mpf(float(thetas[1])) - float(thetas[2]),
                                                    mpmath.fmod(mpmath.mpf(float(thetas[0] + thetas[1]) +
                                                                            float(thetas[2])) % (2 * mpmath.pi),
                                                                2 * mpmath.pi)], {},
            sample=lambda rng: {"thetas": rng.uniform(-20.0, 20.0, size=3)},
            args={"thetas": np.array([1.0, 2.0, -4.0])}, absolute=1e-14,
            result=lambda r: [r["delta23"], r["delta35"], r["theta_sum_mod"]],
            why="the sum of the three phases rounded twice before its remainder: within 1e-14 absolute"),
    # Node analysis and the trace formula
    *rows("NodeAnalyzer.local_minima_indices", "NodeAnalyzer.local_maxima_indices",
          args={"arg0": np.cos(np.linspace(0.0, 12.0, 40))}, non_finite=NonFinite(exempt={
              "arg0*=nan": NAN_SAMPLES, "arg0*inf": "an infinite sample is an extremum like any other value"})),
    Row("NodeAnalyzer.strongest_minima_t",
        args={"t": np.linspace(0.0, 12.0, 40), "y": np.cos(np.linspace(0.0, 12.0, 40)), "keep_count": 2},
        non_finite=NonFinite(exempt={"*=nan": NAN_SAMPLES})),
    Row("NodeAnalyzer.strongest_minima_values", args={"y": np.cos(np.linspace(0.0, 12.0, 40)), "keep_count": 2},
        non_finite=NonFinite(exempt={"*=nan": NAN_SAMPLES})),
    Row("NodeAnalyzer.strongest_minima_t_with_neighborhood_exclusion",
        args={"t": np.linspace(0.0, 12.0, 40), "y": np.cos(np.linspace(0.0, 12.0, 40)),
              "target_nodes": np.array([3.1]), "target_halfwidth": 0.5, "keep_only_outside": True, "keep_count": 2},
        non_finite=NonFinite(exempt={"*=nan": "the library's rule: NaN inputs fail every comparison",
                                     "target_halfwidth=+inf": "every minimum lies within an infinite half-width: "
                                                              "none is kept, which is the honest answer"})),
    Row("NodeAnalyzer.extra_minima_penalty",
        args={"t": np.linspace(0.0, 12.0, 40), "y": np.cos(np.linspace(0.0, 12.0, 40)),
              "target_nodes": np.array([3.1]), "target_halfwidth": 0.5, "sigma_extra": 0.5},
        non_finite=NonFinite(exempt={"*=nan": "the library's rule: NaN inputs fail every comparison"})),
    Row("TraceFormula.phase_derivative_from_xi",
        args={"t_values": np.linspace(0.0, 3.0, 12), "xi_values": np.exp(1j * np.linspace(0.0, 3.0, 12) ** 2)}),
    # The spectral operator toolkit
    Row(O + "build_uniform_grid", args=GRID, **OPERATOR, scale=Scale(("u_min", "u_max"))),
    # The scalings use the Neumann ends: a Dirichlet end row holds a 1 of no degree.
    Row(O + "build_second_difference", args={**GRID, "boundary_mode": 2}, **OPERATOR,
        scale=Scale(("u_min", "u_max"), degree=-2)),
    # 1/h^2 keeps its exponent until it meets the prefactor: with every argument scaled by 2^600 the squared spacing
    # overflowed and the entries were 0.0 for 2.36e-179 (inf for 4.07e182 at 2^-600). Held at every scale, as the
    # assembled matrix below.
    Row(O + "build_laplacian_schrodinger_kinetic", args={**GRID, "boundary_mode": 2}, **OPERATOR,
        scale=(Scale(("u_min", "u_max"), degree=-2, name="grid"), Scale(("kinetic_prefactor",), name="prefactor"))),
    # A well's exponent -(u - c)^2 / (2 sigma^2) keeps its squares' exponents where they leave the range: with every
    # argument scaled by 2^600 it was NaN where the potential is 3.09e175.
    Row(O + "build_potential_from_options", args=lambda: {**GRID, "opts": potential_options()}, **OPERATOR,
        non_finite=NonFinite(exempt={"opts.gaussians[0].sigma=nan": SIGMA_RULE}),
        default=Default(opt_out=at("all", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                   reason=SIGMA_FLOOR))),
    Row(O + "build_potential_from_nodes", args={**GRID, "target_nodes": NODES, "well_amplitude": 2.0,
                                                "well_sigma": 0.1}, **OPERATOR,
        non_finite=NonFinite(exempt={"well_sigma=nan": SIGMA_RULE}),
        default=Default(opt_out=at("all", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                   reason=SIGMA_FLOOR))),
    Row(O + "build_potential_from_trace_density", args={"trace_density": np.linspace(0.5, 1.5, 8), "scale": 2.0},
        **OPERATOR, non_finite=NonFinite(exempt={"smooth_strength=nan": SMOOTH_RULE})),
    Row(O + "build_potential_from_phi_abs", args={"phi_abs": np.linspace(0.5, 1.5, 8), "scale": 2.0}, **OPERATOR,
        non_finite=NonFinite(exempt={"smooth_strength=nan": SMOOTH_RULE})),
    Row(O + "assemble_schrodinger_matrix", args={**GRID, "boundary_mode": 0, "force_center_dirichlet": False,
                                                 "potential": np.linspace(0.5, 1.5, 8)}, **OPERATOR,
        scale=Scale(("potential", "kinetic_prefactor"))),
    Row(O + "apply_diagonal_shift", args={"matrix": MATRIX, "shift": 0.5}, **OPERATOR,
        scale=Scale(("matrix", "shift"))),
    Row(O + "assemble_transfer_kernel", args={**GRID, "potential": np.linspace(0.5, 1.5, 8), "diffusion_scale": 0.2,
                                              "potential_scale": 0.5}, **OPERATOR,
        non_finite=NonFinite(exempt={"diffusion_scale=nan": "the library's rule: a diffusion scale not above 1e-15, "
                                                            "NaN among them, is taken as 1e-15"})),
    Row(O + "generator_from_transfer_kernel", args={"kernel": MATRIX / 5.5, "dt": 0.1}, **OPERATOR,
        scale=Scale(("dt",), degree=-1)),
    Row(O + "matrix_vector_multiply", args={"matrix": MATRIX, "x": VECTOR}, **OPERATOR,
        scale=(Scale(("matrix",), name="matrix"), Scale(("x",), name="x"))),
    Row(O + "rayleigh_quotient", args={"matrix": MATRIX, "x": VECTOR}, **OPERATOR,
        scale=Scale(("x",), degree=0)),
    Row(O + "normalize_vector", args={"x": VECTOR}, **OPERATOR,
        scale=Scale(("x",), degree=0)),
    Row(O + "residual_norm", args={"matrix": MATRIX, "x": VECTOR, "lambda_": 2.0}, **OPERATOR,
        scale=(Scale(("matrix", "lambda_"), name="matrix"), Scale(("x",), name="x"))),
    Row(O + "eigenvalues", args={"matrix": MATRIX}, **OPERATOR,
        scale=Scale(("matrix",), rel=1e-12, ks=(1, -1, 10, -10, 80, 300, 600, 900),
                    why="the fixed tol 1e-12 on the off-diagonal: within 1e-12, for entries from 2^-10 up"),
        default=Default(opt_out=at("matrix", steps=SMALLER, reason="its `tol` is absolute"))),
    Row(O + "trace_from_diagonal", args={"matrix": MATRIX}, **OPERATOR, scale=Scale(("matrix",))),
    formula(O + "logdet_from_eigenvalues", lambda eigenvalues, regularization=1e-15: mpmath.fsum(
                mpmath.log(abs(mpmath.mpf(float(v))) + mpmath.mpf(regularization)) for v in eigenvalues), {},
            sample=lambda rng: {"eigenvalues": np.array([log_uniform(rng, 1e-300, 1e300, signed=True)
                                                         for _ in range(6)])},
            args={"eigenvalues": np.array([0.5, 1.0, 2.0])}, **OPERATOR, absolute=1e-15 * 700 * 6,
            why="a sum of logarithms up to 700 in size that cancels: within 4e-12 absolute"),
    Row(O + "spectral_density_histogram", args={"eigenvalues": np.array([0.5, 1.0, 1.5]), "x_min": 0.0,
                                                "x_max": 2.0, "n_bins": 4}, **OPERATOR,
        names={"x_min": ("range",), "x_max": ("range",)}, scale=Scale(("eigenvalues", "x_min", "x_max"), degree=0),
        non_finite=NonFinite(exempt={"eigenvalues*": "the library's rule: values outside [x_min, x_max), NaN among "
                                                    "them, are not counted"})),
    # The Jacobi solver. Its tol is an absolute bound on the off-diagonal (kept): the relations hold for matrices
    # whose entries are at least about 2^-10, the random references are drawn from 1 up.
    Row(O + "jacobi_eigensolve_symmetric", args={"matrix": MATRIX}, **OPERATOR,
        scale=Scale(("matrix",), degree={".eigenvectors": 0, ".n": 0, "*": 1}, rel=1e-12,
                    ks=(1, -1, 10, 80, 300, 600, 900),
                    why="the fixed tol 1e-12 on the off-diagonal stops the rotations elsewhere at every size: "
                        "within 1e-12, for entries from 2^-10 up"),
        closed_form=ClosedForm(symmetric_eigenvalues, sample=symmetric_sample, result=lambda r: r["eigenvalues"],
                               cases=({"matrix": [[1e308, 5e307], [5e307, -1e308]]},
                                      {"matrix": [[1e308, 1e308], [1e308, -1e308]]},
                                      {"matrix": [[2.0, 1.0], [1.0, 3.0]]}),
                               why="eigenvalues within 1e-12 of the largest: the rotations' absolute error"),
        default=Default(opt_out=at("matrix", steps=SMALLER, reason=ABSOLUTE_TOL))),
    Row(O + "build_and_solve_node_anchored_operator",
        args={**GRID, "boundary_mode": 0, "force_center_dirichlet": False, "target_nodes": NODES,
              "well_amplitude": 2.0, "well_sigma": 0.1}, **OPERATOR,
        refusals=("TrefoilOperator::buildAndSolveNodeAnchoredOperator: H must be finite",),
        non_finite=NonFinite(exempt={"well_sigma=nan": SIGMA_RULE}), default=Default(all=False, why=MIXED_OPERATOR)),
    Row(O + "build_and_solve_trace_anchored_operator",
        args={**GRID, "boundary_mode": 0, "force_center_dirichlet": False, "trace_density": np.linspace(0.5, 1.5, 8),
              "trace_scale": 2.0}, **OPERATOR,
        refusals=("TrefoilOperator::buildAndSolveTraceAnchoredOperator: H must be finite",),
        non_finite=NonFinite(exempt={"smooth_strength=nan": SMOOTH_RULE}), default=Default(all=False, why=MIXED_OPERATOR)),
    Row(O + "nearest_eigenvalues_to_targets", args={"eigenvalues": np.array([0.5, 1.0, 2.0]),
                                                    "targets": np.array([0.9, 1.7])}, **OPERATOR,
        scale=Scale(("eigenvalues", "targets")),
        non_finite=NonFinite(exempt={"*=nan": "the library's rule: the nearest is replaced only by one strictly "
                                              "closer, so a NaN target gives the first eigenvalue and a NaN "
                                              "eigenvalue is never chosen"})),
]


def potential_options():
    from tolvane import _native

    options = _native.PotentialOptions()
    well = _native.PotentialGaussianWell()
    well.center, well.amplitude, well.sigma = 0.5, 2.0, 0.1
    options.harmonic_coeff, options.gaussians = 0.5, [well]
    return options

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS = {
}

NOT_READ = {
}

ROWS = found(ROWS, FAULTS, NOT_READ)
