"""Biot–Savart kernels from Python: the "BiotSavart" class, the two velocity
functions, their edge cases and error texts, and the physics they must give."""

from __future__ import annotations

import math
import re

import mpmath
import numpy as np
import pytest

from tolvane import _native

FOUR_PI = 12.566370614359172


def ring(n: int, radius: float, axis=(0.0, 0.0, 1.0), centre=(0.0, 0.0, 0.0)) -> np.ndarray:
    """Regular n-gon on a circle, counter-clockwise about `axis`."""
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    e1 = np.cross(axis, [1.0, 0.0, 0.0] if abs(axis[0]) < 0.9 else [0.0, 1.0, 0.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(axis, e1)
    s = 2.0 * np.pi * np.arange(n) / n
    return np.asarray(centre) + radius * (np.outer(np.cos(s), e1) + np.outer(np.sin(s), e2))


def numpy_velocity(curve, grid, circulation=1.0):
    """The closed-polyline formula written independently in NumPy."""
    curve, grid = np.asarray(curve, float), np.asarray(grid, float)
    nxt = np.roll(curve, -1, axis=0)
    dl, mid = nxt - curve, (curve + nxt) * 0.5
    r = grid[None, :, :] - mid[:, None, :]
    denom = np.sum(r * r, axis=2) ** 1.5 + 1e-12
    return (np.cross(dl[:, None, :], r) / denom[..., None]).sum(axis=0) * (circulation / FOUR_PI)


@pytest.fixture
def trefoil():
    s = 2.0 * np.pi * np.arange(60) / 60
    return np.column_stack(
        ((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s))
    )


def grid_field(fn, n, h):
    """Grid field with x slowest: the layout of compute_vorticity."""
    axis = (np.arange(n) - n // 2) * h
    x, y, z = np.meshgrid(axis, axis, axis, indexing="ij")
    return [list(fn(a, b, c)) for a, b, c in zip(x.ravel(), y.ravel(), z.ravel())]


# ---- the class and the velocity functions ------------------------------------


def test_biot_savart_is_a_namespace():
    with pytest.raises(TypeError):
        _native.BiotSavart()


ONE_MORE_LINE = "\nBackward compatible with the historical 2-argument call; circulation defaults to 1.0."

# Module functions of the registration: name, argument names, defaults, doc string; in registration order.
MODULE_FUNCTIONS = [
    ("biot_savart_velocity", ["r", "filament_points", "tangent_vectors", "circulation"], {"circulation": "1.0"},
     "Velocity at a single point r due to a filament."),
    ("biot_savart_velocity_grid", ["polyline", "grid", "circulation"], {"circulation": "1.0"},
     "Biot–Savart velocity at arbitrary grid points for a polyline." + ONE_MORE_LINE),
    ("calculate_neumann_self_energy", ["points", "rc"], {},
     "Calculate Neumann integral C_N(K) (trefoil_closure/zuv_core compatibility)."),
    ("calculate_core_repulsion", ["points", "rc"], {},
     "Hard-core volume repulsion (trefoil_closure/zuv_core compatibility)."),
    ("calculate_length", ["points"], {}, "Closed polyline length L(K) (trefoil_closure/zuv_core compatibility)."),
    ("calculate_writhe", ["points", "rc"], {},
     "Topological writhe H(K) with distance regularization rc (trefoil_closure/zuv_core compatibility)."),
    ("calculate_curvature_penalty", ["points"], {},
     "Menger curvature penalty integral (trefoil_closure/zuv_core compatibility)."),
    # Its wording is free; it names the one-pass scan and the shared kernel.
    ("calculate_bs_cutoff_energy_scan", ["points", "tangents", "ds_arr", "a_values"], {}, None),
    ("calculate_bs_cutoff_energy", ["points", "tangents", "ds_arr", "a_cutoff"], {},
     "Single-cutoff Biot–Savart energy for closure scans."),
]

# Static methods of "BiotSavart": name, argument names, defaults, doc string (the positional three have none).
CLASS_METHODS = [
    ("compute_velocity", ["curve", "grid_points", "circulation"], {"circulation": "1.0"},
     "Compute the Biot–Savart velocity field from a closed curve at given grid points." + ONE_MORE_LINE),
    ("compute_vorticity", ["arg0", "arg1", "arg2"], {}, ""),
    ("extract_interior", ["arg0", "arg1", "arg2"], {}, ""),
    ("compute_invariants", ["arg0", "arg1", "arg2"], {}, ""),
]


@pytest.mark.parametrize(
    "owner, name, arguments, defaults, doc",
    [(_native, *row) for row in MODULE_FUNCTIONS] + [(_native.BiotSavart, *row) for row in CLASS_METHODS],
    ids=[row[0] for row in MODULE_FUNCTIONS] + ["BiotSavart." + row[0] for row in CLASS_METHODS],
)
def test_registered_arguments_defaults_and_doc_strings(owner, name, arguments, defaults, doc, overloads,
                                                       signature_arguments, signature_defaults):
    [(signature, registered_doc)] = overloads(getattr(owner, name))
    assert signature_arguments(signature) == arguments
    assert signature_defaults(signature) == defaults
    if doc is None:
        assert "one native pass" in registered_doc and "trefoil_closure/zuv_core" in registered_doc
    else:
        assert registered_doc == doc


def test_registration_order():
    # The class first, then the module functions in table order.
    names = ["BiotSavart"] + [row[0] for row in MODULE_FUNCTIONS]
    assert [name for name in vars(_native) if name in set(names)] == names
    assert [name for name in vars(_native.BiotSavart) if not name.startswith("_")] == [
        row[0] for row in CLASS_METHODS]


def test_gate_evaluate_keywords_and_defaults(overloads, signature_arguments, signature_defaults):
    [(signature, _)] = overloads(_native.BiotSavartGateAPI.evaluate)
    assert signature_arguments(signature) == [
        "observable", "estimated_limit", "boundary_margin", "min_boundary_margin", "sample_count",
        "regularization_id", "residual_tol", "use_four_pi_identity"]
    assert signature_defaults(signature) == {"residual_tol": "0.001", "use_four_pi_identity": "True"}


def test_compute_velocity_doc():
    assert _native.BiotSavart.compute_velocity.__doc__.endswith(
        "Compute the Biot–Savart velocity field from a closed curve at given grid points.\n"
        "Backward compatible with the historical 2-argument call; circulation defaults to 1.0.\n"
    )


def test_matches_the_formula_written_in_numpy(trefoil):
    grid = np.random.default_rng(3).uniform(-3, 3, size=(50, 3))
    # Sums of 60 terms of size up to ~1: a few units of 1e-16 each.
    np.testing.assert_allclose(
        _native.biot_savart_velocity_grid(trefoil, grid, 1.5), numpy_velocity(trefoil, grid, 1.5), rtol=0, atol=1e-13
    )


def test_list_and_array_forms_agree_exactly(trefoil):
    grid = trefoil[::7] + 0.1
    listed = _native.BiotSavart.compute_velocity(trefoil.tolist(), grid.tolist(), 0.7)
    assert isinstance(listed, list) and isinstance(listed[0], list)
    assert np.array_equal(np.array(listed), _native.biot_savart_velocity_grid(trefoil, grid, 0.7))


def test_default_circulation_is_one_and_scales_linearly(trefoil):
    grid = trefoil[::5] * 1.1
    default = _native.BiotSavart.compute_velocity(trefoil.tolist(), grid.tolist())
    assert default == _native.BiotSavart.compute_velocity(trefoil.tolist(), grid.tolist(), 1.0)
    assert np.array_equal(_native.biot_savart_velocity_grid(trefoil, grid), np.array(default))
    doubled = _native.biot_savart_velocity_grid(trefoil, grid, 2.0)
    assert np.array_equal(doubled, 2.0 * np.array(default))


@pytest.mark.parametrize(
    "curve",
    [pytest.param([], id="empty"), pytest.param([[1, 2, 3]], id="one-point"),
     pytest.param([[0, 0, 0], [1, 2, 3]], id="two-points-cancel")],
)
def test_short_curves_give_zero_vectors(curve):
    grid = [[0.3, 0.1, -0.2], [5, 5, 5]]
    assert _native.BiotSavart.compute_velocity(curve, grid) == [[0.0, 0.0, 0.0]] * 2


def test_empty_grid_gives_empty_result(trefoil):
    assert _native.BiotSavart.compute_velocity(trefoil.tolist(), []) == []
    out = _native.biot_savart_velocity_grid(trefoil, np.zeros((0, 3)))
    assert out.shape == (0, 3) and out.dtype == np.float64


def test_point_at_a_segment_midpoint_gets_nothing_from_it():
    square = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float)
    target = np.array([[0.5, 0.0, 0.0]])
    # The three other segments, written out: midpoint rule, |R|^3 + 1e-12.
    dl = np.roll(square, -1, axis=0) - square
    mid = (square + np.roll(square, -1, axis=0)) * 0.5
    r = target[0] - mid[1:]
    others = (np.cross(dl[1:], r) / ((r * r).sum(axis=1) ** 1.5 + 1e-12)[:, None]).sum(axis=0) / FOUR_PI
    np.testing.assert_allclose(_native.biot_savart_velocity_grid(square, target)[0], others, rtol=1e-15, atol=0)


@pytest.mark.parametrize(
    "polyline, grid, what",
    [pytest.param(np.zeros((4, 3)), np.zeros((5, 2)), "grid has shape (5, 2)", id="grid-two-columns"),
     pytest.param(np.zeros((4, 2)), np.zeros((5, 3)), "polyline has shape (4, 2)", id="polyline-two-columns"),
     pytest.param(np.zeros(12), np.zeros((5, 3)), "polyline has shape (12,)", id="polyline-flat")],
)
def test_velocity_grid_shape_errors(polyline, grid, what):
    with pytest.raises(ValueError) as info:
        _native.biot_savart_velocity_grid(polyline, grid)
    assert str(info.value) == f"Expected array with shape (N,3): {what}"


# ---- point velocity ------------------------------------------------------------


def test_point_velocity_skips_coincident_samples():
    points = [[0, 0, 0], [1, 0, 0], [1e-7, 0, 0]]
    tangents = [[0, 1, 0], [0, 1, 0], [0, 0, 1]]
    # Only the sample at (1, 0, 0) is farther than 1e-6 from r = (0, 0, 0):
    # (t × R)/4π · Γ/|R|³ with t = (0, 1, 0), R = (−1, 0, 0).
    v = _native.biot_savart_velocity([0, 0, 0], points, tangents, 2.0)
    assert v == pytest.approx([0.0, 0.0, 2.0 / FOUR_PI], rel=1e-15)


@pytest.mark.parametrize("distance, counted", [(0.9e-6, False), (1e-6, False), (1.1e-6, True), (2e-6, True)],
                         ids=["inside", "at-the-limit", "just-outside", "outside"])
def test_point_velocity_skips_samples_within_one_micrometre(distance, counted):
    # A sample at R = (-d, 0, 0) from r with t = (0, 1, 0) gives Γ/(4π d²) along z
    # when it counts. sqrt of the rounded square of 1e-6 is 1e-6 again, so the
    # sample at the limit sits exactly on it and does not count.
    v = _native.biot_savart_velocity([0, 0, 0], [[distance, 0, 0]], [[0, 1, 0]], 2.0)
    expected = 2.0 / (FOUR_PI * distance**2) if counted else 0.0
    assert v == pytest.approx([0.0, 0.0, expected], rel=1e-14)


def _mp_point_velocity(r, points, tangents, circulation=1.0):
    """The point-velocity formula in 60-digit arithmetic: no product leaves its range there."""
    with mpmath.workdps(60):
        total = [mpmath.mpf(0)] * 3
        for p, t in zip(points, tangents):
            d = [mpmath.mpf(float(a)) - mpmath.mpf(float(b)) for a, b in zip(r, p)]
            dist = mpmath.sqrt(sum(c * c for c in d))
            if dist > mpmath.mpf(1e-6):
                t = [mpmath.mpf(float(c)) for c in t]
                cross = [t[1] * d[2] - t[2] * d[1], t[2] * d[0] - t[0] * d[2], t[0] * d[1] - t[1] * d[0]]
                total = [a + c * circulation / (FOUR_PI * dist**3) for a, c in zip(total, cross)]
        return [float(c) for c in total]


def _mp_polyline_velocity(curve, grid, circulation=1.0):
    """The closed-polyline formula (with its 1e-12 added to |R|^3) in 60-digit arithmetic."""
    with mpmath.workdps(60):
        curve = [[mpmath.mpf(float(c)) for c in p] for p in curve]
        out = []
        for q in grid:
            q = [mpmath.mpf(float(c)) for c in q]
            total = [mpmath.mpf(0)] * 3
            for a, b in zip(curve, curve[1:] + curve[:1]):
                dl = [y - x for x, y in zip(a, b)]
                d = [c - (x + y) / 2 for c, x, y in zip(q, a, b)]
                denom = sum(c * c for c in d) ** mpmath.mpf(1.5) + mpmath.mpf(1e-12)
                cross = [dl[1] * d[2] - dl[2] * d[1], dl[2] * d[0] - dl[0] * d[2], dl[0] * d[1] - dl[1] * d[0]]
                total = [t + c / denom for t, c in zip(total, cross)]
            out.append([float(t * circulation / FOUR_PI) for t in total])
        return np.array(out)


# Sizes at which |R|^3 (from 2^342) or the squared distances (from 2^512) of the plain terms overflow, targets
# far from a filament of ordinary size, and line elements beyond 2^300. The line elements are not a closed curve's
# edges, so that the terms of a far target do not cancel to its dipole field. The velocities are normal doubles:
# 1e-13 covers the rounding of sums of two dozen terms.
@pytest.mark.parametrize("size_exponent, target_exponent, tangent_exponent",
                         [(0, 0, 0), (342, 0, 0), (600, 0, 0), (900, 0, 0), (0, 400, 0), (-10, 300, 0), (0, 330, 700),
                          (400, 0, -600)],
                         ids=["unit", "cube-overflows", "square-overflows", "2^900", "far-target", "far-target-small",
                              "long-elements-far-target", "short-elements-far"])
def test_point_velocity_at_sizes_whose_cubes_overflow_matches_the_formula(size_exponent, target_exponent,
                                                                           tangent_exponent):
    points = np.ldexp(ring(24, 1.0, axis=(0.3, 0.2, 1.0)), size_exponent)
    tangents = np.ldexp(np.random.default_rng(3).normal(size=(24, 3)), size_exponent + tangent_exponent)
    targets = np.ldexp(np.array([[0.3, -0.2, 0.4], [1.5, 0.5, -0.25]]), size_exponent)
    targets[:, 0] += math.ldexp(1.0, size_exponent + target_exponent) if target_exponent else 0.0
    for q in targets:
        want = _mp_point_velocity(q, points, tangents)
        assert np.all(np.isfinite(want)) and np.max(np.abs(want)) > 1e-305
        assert _native.biot_savart_velocity(list(q), points.tolist(), tangents.tolist()) == pytest.approx(
            want, rel=1e-13, abs=1e-13 * np.max(np.abs(want)))


@pytest.mark.parametrize("size_exponent", [0, 342, 600, 900], ids=lambda k: f"2^{k}")
def test_polyline_velocity_at_sizes_whose_cubes_overflow_matches_the_formula(size_exponent):
    curve = np.ldexp(ring(24, 1.0, axis=(0.3, 0.2, 1.0)), size_exponent)
    targets = np.ldexp(np.array([[0.3, -0.2, 0.4], [1.5, 0.5, -0.25], [0.0, 0.0, 2.0]]), size_exponent)
    want = _mp_polyline_velocity(curve, targets)
    assert np.all(np.isfinite(want)) and np.max(np.abs(want)) > 1e-280
    got = _native.biot_savart_velocity_grid(curve, targets)
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-13 * np.max(np.abs(want)))


def test_point_velocity_of_empty_filament_is_zero():
    assert _native.biot_savart_velocity([1, 2, 3], [], []) == [0.0, 0.0, 0.0]


def test_point_velocity_default_circulation():
    args = ([0.2, 0.1, 0.0], [[1, 0, 0], [0, 1, 0]], [[0, 1, 0], [-1, 0, 0]])
    assert _native.biot_savart_velocity(*args) == _native.biot_savart_velocity(*args, circulation=1.0)


def test_point_velocity_rejects_missing_tangents():
    with pytest.raises(ValueError) as info:
        _native.biot_savart_velocity([0, 0, 0], [[1, 0, 0], [0, 1, 0]], [[0, 1, 0]])
    assert str(info.value) == "tangent_vectors must have at least as many entries as filament_points."


def test_point_velocity_needs_three_numbers():
    with pytest.raises(TypeError):
        _native.biot_savart_velocity([0, 0], [[1, 0, 0]], [[0, 1, 0]])


def _filament(n: int) -> np.ndarray:
    """A helix of n samples whose first three have integral coordinates."""
    s = np.linspace(0.0, 3.0, n)
    points = np.column_stack((np.cos(5 * s), np.sin(5 * s), 0.3 * s))
    points[:3] = [[2.0, -1.0, 0.0], [3.0, 0.0, 1.0], [1.0, 1.0, -2.0]]
    return points


def _with_ints(rows):
    return [[int(v) if float(v).is_integer() else v for v in row] for row in rows]


# Forms a point list takes from Python: lists, tuples and C-contiguous float64
# arrays are read directly (arrays in place), everything else through the
# general sequence conversion; all must give the same bits.
POINT_FORMS = [
    pytest.param(lambda a: a.tolist(), id="list-of-lists"),
    pytest.param(lambda a: tuple(tuple(row) for row in a.tolist()), id="tuple-of-tuples"),
    pytest.param(lambda a: _with_ints(a.tolist()), id="ints-among-floats"),
    pytest.param(np.ascontiguousarray, id="c-array"),
    pytest.param(np.asfortranarray, id="fortran-array"),
    pytest.param(lambda a: np.repeat(a, 2, axis=0)[::2], id="strided-view"),
    pytest.param(lambda a: [list(map(np.float64, row)) for row in a], id="numpy-scalars"),
    pytest.param(lambda a: list(a), id="list-of-rows"),
    pytest.param(lambda a: (row.tolist() for row in a), id="generator"),
    # Its rows are matrices, no points: it is read as the array it shows.
    pytest.param(
        lambda a: np.asarray(a).view(np.matrix),
        id="matrix",
        marks=pytest.mark.filterwarnings("ignore::PendingDeprecationWarning"),
    ),
]


@pytest.mark.parametrize("form", POINT_FORMS)
def test_point_velocity_reads_every_point_form_alike(form):
    points = _filament(37)
    tangents = np.roll(points, -1, axis=0) - points
    # NumPy scalars are no exact floats: they take pybind11's own conversion,
    # independent of the direct reading the other forms get.
    generic = [[np.float64(v) for v in row] for row in points], [[np.float64(v) for v in row] for row in tangents]
    expected = _native.biot_savart_velocity([0.2, -0.1, 0.4], *generic, 1.3)
    assert _native.biot_savart_velocity([0.2, -0.1, 0.4], form(points), form(tangents), 1.3) == expected


@pytest.mark.parametrize(
    "points",
    [
        pytest.param([[1.0, 2.0]], id="two-coordinates"),
        pytest.param([[1.0, 2.0, "3"]], id="text-coordinate"),
        pytest.param([[1.0, 2.0, 10**400]], id="int-beyond-double"),
        pytest.param(np.zeros((4, 2)), id="array-two-columns"),
        pytest.param(np.zeros(3), id="flat-array"),
        pytest.param(None, id="none"),
    ],
)
def test_point_velocity_refuses_what_a_point_list_refuses(points):
    # Real numbers of another shape get a short message naming the argument; anything else pybind11's own.
    with pytest.raises(TypeError, match=r"incompatible function arguments|^biot_savart_velocity\(\): filament_points: "):
        _native.biot_savart_velocity([0.0, 0.0, 0.0], points, [[0.0, 1.0, 0.0]] * 4)


def test_point_velocity_signature_shows_point_lists():
    # The same annotation as any other point-list parameter of the module.
    point_list = re.search(r"\(curve: (.*), grid_points: ", _native.BiotSavart.compute_velocity.__doc__).group(1)
    signature = _native.biot_savart_velocity.__doc__.splitlines()[0]
    assert f"filament_points: {point_list}, tangent_vectors: {point_list}," in signature


# ---- grid rotation, interior, invariants ------------------------------------------


def test_vorticity_of_uniform_field_is_zero():
    field = grid_field(lambda x, y, z: (1.0, -2.0, 0.5), 4, 0.5)
    assert _native.BiotSavart.compute_vorticity(field, [4, 4, 4], 0.5) == [[0.0, 0.0, 0.0]] * 64


def test_vorticity_of_rigid_rotation_is_minus_two_along_z():
    n, h = 6, 0.25
    field = grid_field(lambda x, y, z: (-y, x, 0.0), n, h)
    w = np.array(_native.BiotSavart.compute_vorticity(field, [n, n, n], h)).reshape(n, n, n, 3)
    # Away from the periodic seam the central differences are exact for a
    # linear field up to rounding of the coordinates.
    np.testing.assert_allclose(w[1:-1, 1:-1, 1:-1], np.broadcast_to([0, 0, -2.0], (4, 4, 4, 3)), atol=1e-14)


def test_vorticity_of_periodic_waves_has_all_three_components_in_closed_form():
    # u = (a1 sin ky y + a2 sin kz z, b1 sin kz z + b2 sin kx x, c1 sin kx x + c2 sin ky y)
    # with one period across each axis of the grid. Its curl is
    # (c2 ky cos ky y - b1 kz cos kz z, a2 kz cos kz z - c1 kx cos kx x, b2 kx cos kx x - a1 ky cos ky y),
    # and the periodic central difference turns each k into sin(k h)/h exactly
    # (sin(a + b) - sin(a - b) = 2 cos a sin b), seam included. compute_vorticity
    # returns minus the curl (the rigid rotation above gives -2). Distinct
    # amplitudes and axis lengths tell every term, sign and axis apart.
    dims, h = (6, 8, 10), 0.3
    a1, a2, b1, b2, c1, c2 = 1.0, 2.0, 3.0, 5.0, 7.0, 11.0
    k = [2.0 * np.pi / (n * h) for n in dims]
    d = [math.sin(kk * h) / h for kk in k]
    x, y, z = np.meshgrid(*(np.arange(n) * h for n in dims), indexing="ij")
    u = np.stack([a1 * np.sin(k[1] * y) + a2 * np.sin(k[2] * z),
                  b1 * np.sin(k[2] * z) + b2 * np.sin(k[0] * x),
                  c1 * np.sin(k[0] * x) + c2 * np.sin(k[1] * y)], axis=-1)
    curl = np.stack([c2 * d[1] * np.cos(k[1] * y) - b1 * d[2] * np.cos(k[2] * z),
                         a2 * d[2] * np.cos(k[2] * z) - c1 * d[0] * np.cos(k[0] * x),
                         b2 * d[0] * np.cos(k[0] * x) - a1 * d[1] * np.cos(k[1] * y)], axis=-1)
    w = np.array(_native.BiotSavart.compute_vorticity(u.reshape(-1, 3).tolist(), list(dims), h))
    # Rounding of the samples (|u| <= 18) divided by 2h: a few 1e-14.
    np.testing.assert_allclose(w.reshape(*dims, 3), -curl, rtol=0, atol=1e-12)


@pytest.mark.parametrize("dims", [[0, 3, 3], [3, -1, 3], [3, 3, 0]], ids=["nx-zero", "ny-negative", "nz-zero"])
def test_vorticity_with_empty_dims_is_all_zero(dims):
    field = [[1.0, 2.0, 3.0]] * 5
    assert _native.BiotSavart.compute_vorticity(field, dims, 1.0) == [[0.0, 0.0, 0.0]] * 5


@pytest.mark.parametrize("dims", [[3, 3, 3], [2, 5, 3], [5, 2, 3], [3, 3, 5]],
                         ids=["cube", "short-x", "short-y", "long-z"])
def test_vorticity_rejects_short_field(dims):
    # One entry short of the product, which no two dimensions alone reveal.
    with pytest.raises(ValueError) as info:
        _native.BiotSavart.compute_vorticity([[0.0, 0.0, 0.0]] * (math.prod(dims) - 1), dims, 1.0)
    assert str(info.value) == "velocity must have at least dims[0]*dims[1]*dims[2] entries."


def test_extract_interior_margin_zero_returns_the_grid_in_order():
    field = [[float(i), 0.0, 0.0] for i in range(30)]
    assert _native.BiotSavart.extract_interior(field, [2, 3, 4], 0) == field[:24]


def test_extract_interior_picks_the_inner_block():
    n = 5
    field = [[float(i), 0.0, 0.0] for i in range(n**3)]
    inner = _native.BiotSavart.extract_interior(field, [n, n, n], 1)
    expected = [[float((i * n + j) * n + k), 0.0, 0.0] for i in range(1, 4) for j in range(1, 4) for k in range(1, 4)]
    assert inner == expected


@pytest.mark.parametrize("dims, margin", [([4, 8, 2], 1), ([1, 8, 8], 3), ([8, 1, 8], 3), ([8, 8, 1], 3)],
                         ids=["z-reached", "x-passed", "y-passed", "z-passed"])
def test_extract_interior_empty_when_margin_reaches_a_dimension(dims, margin):
    field = [[0.0, 0.0, 0.0]] * 64
    assert _native.BiotSavart.extract_interior(field, dims, margin) == []


@pytest.mark.parametrize(
    "field_len, dims, margin, message",
    [pytest.param(27, [3, 3, 3], -1, "margin must be non-negative.", id="negative-margin"),
     pytest.param(26, [3, 3, 3], 1, "field must have at least dims[0]*dims[1]*dims[2] entries.", id="short-field")],
)
def test_extract_interior_errors(field_len, dims, margin, message):
    with pytest.raises(ValueError) as info:
        _native.BiotSavart.extract_interior([[0.0, 0.0, 0.0]] * field_len, dims, margin)
    assert str(info.value) == message


def test_invariants_of_empty_fields():
    h_charge, h_mass, a_mu = _native.BiotSavart.compute_invariants([], [], [])
    assert (h_charge, h_mass) == (0.0, 0.0) and math.isnan(a_mu)


def test_invariants_values():
    v = [[1.0, 2.0, 3.0], [0.0, 1.0, 0.0]]
    w = [[2.0, 0.0, 1.0], [0.0, 3.0, 4.0]]
    h_charge, h_mass, a_mu = _native.BiotSavart.compute_invariants(v, w, [0.5, 2.0])
    assert h_charge == 5.0 + 3.0
    assert h_mass == pytest.approx(5.0 * 0.5 + 25.0 * 2.0, rel=1e-15)
    assert a_mu == pytest.approx((8.0 / 52.5 - 1.0) * 0.5, rel=1e-15)


@pytest.mark.parametrize(
    "velocity, vorticity, weights, message",
    [pytest.param([[1, 0, 0]] * 2, [[1, 0, 0]], [1.0], "vorticity must be at least as long as velocity.",
                  id="short-vorticity"),
     pytest.param([[1, 0, 0]], [[1, 0, 0]] * 2, [1.0], "weights must be at least as long as vorticity.",
                  id="short-weights")],
)
def test_invariants_errors(velocity, vorticity, weights, message):
    with pytest.raises(ValueError) as info:
        _native.BiotSavart.compute_invariants(velocity, vorticity, weights)
    assert str(info.value) == message


# ---- physics ------------------------------------------------------------------------


@pytest.mark.parametrize("n", [100, 1000])
def test_field_at_ring_centre_is_circulation_over_twice_radius(n):
    radius, circulation = 1.7, 2.5
    axis = np.array([1.0, 2.0, 2.0]) / 3.0
    centre = np.array([0.3, -0.2, 0.5])
    v = _native.biot_savart_velocity_grid(ring(n, radius, axis, centre), centre[None, :], circulation)[0]
    # Each chord's midpoint lies at R·cos(π/n) from the centre, so the midpoint
    # sum gives Γ/(4π) · 2n·sin(π/n) / (R·cos²(π/n)) exactly (up to rounding and
    # the 1e-12 core term), which exceeds Γ/(2R) by (5/6)(π/n)² to leading order.
    t = math.pi / n
    polygon = circulation / FOUR_PI * 2 * n * math.sin(t) / (radius * math.cos(t) ** 2)
    assert np.linalg.norm(v) == pytest.approx(polygon, rel=1e-12)
    assert np.linalg.norm(v) == pytest.approx(circulation / (2 * radius), rel=0.85 * t * t)
    np.testing.assert_allclose(v / np.linalg.norm(v), axis, atol=1e-13)


def loop_field(point, radius=1.0):
    """Γ = 1 field of a circular loop about z through the origin, counter-clockwise: the closed form of the
    current loop in complete elliptic integrals (μ0 I → Γ), off its axis."""
    special = pytest.importorskip("scipy.special")
    x, y, z = point
    rho = math.hypot(x, y)
    far, near = (radius + rho) ** 2 + z * z, (radius - rho) ** 2 + z * z
    k, e = special.ellipk(4 * radius * rho / far), special.ellipe(4 * radius * rho / far)
    pre = 1.0 / (2.0 * math.pi * math.sqrt(far))
    radial = pre * z / rho * (-k + (radius**2 + rho**2 + z * z) / near * e)
    return np.array([radial * x / rho, radial * y / rho, pre * (k + (radius**2 - rho**2 - z * z) / near * e)])


def test_point_velocity_is_second_order_with_central_line_elements_first_with_forward_chords():
    # biot_savart_velocity sums the samples with the line elements given. Central differences
    # (P[i+1] - P[i-1])/2 are the tangent to O(h^3) and the periodic sum is then second order; a forward
    # chord P[i+1] - P[i] belongs half a step further on, and off the axis that offset does not cancel.
    point = np.array([0.3, 0.2, 0.5])
    exact = loop_field(point)
    errors = {"central": [], "forward": []}
    for n in (1024, 4096):
        pts = ring(n, 1.0)
        elements = {"central": 0.5 * (np.roll(pts, -1, axis=0) - np.roll(pts, 1, axis=0)),
                    "forward": np.roll(pts, -1, axis=0) - pts}
        for kind, tangents in elements.items():
            v = np.array(_native.biot_savart_velocity(point.tolist(), pts.tolist(), tangents.tolist()))
            errors[kind].append(np.linalg.norm(v - exact))
    # measured: central 2.3e-6 then 1.4e-7 (x 1/16), forward 2.6e-4 then 6.6e-5 (x 1/4)
    assert 14.0 < errors["central"][0] / errors["central"][1] < 18.0 and errors["central"][1] < 2e-7
    assert 3.5 < errors["forward"][0] / errors["forward"][1] < 4.5 and errors["forward"][1] > 5e-5


@pytest.mark.parametrize("point", [(0.3, 0.2, 0.0), (1.4, -0.5, 0.0)], ids=["inside", "outside"])
def test_forward_chords_are_second_order_in_the_rings_plane(point):
    # A forward chord is the central element plus half the second difference, which on a circle points to the
    # centre. In the ring's plane such radial elements give a field along the axis whose periodic sum vanishes
    # to rounding, so there forward chords converge at second order like central ones.
    exact = loop_field(np.array(point))
    errors = []
    for n in (1024, 4096):
        pts = ring(n, 1.0)
        v = _native.biot_savart_velocity(list(point), pts.tolist(), (np.roll(pts, -1, axis=0) - pts).tolist())
        errors.append(np.linalg.norm(np.array(v) - exact))
    # measured 3.5e-6 then 2.2e-7 inside, 9.3e-7 then 5.8e-8 outside: x 1/16
    assert 14.0 < errors[0] / errors[1] < 18.0


def test_ring_moves_along_its_axis_with_kelvin_log_growth():
    # Sampled at its own vertices, the nearest segment midpoints sit half a
    # segment away: a cut-off a ∝ 2πR/N. Kelvin's U = Γ/(4πR)[ln(8R/a) − Δ]
    # then grows by Γ/(4πR)·ln 2 per doubling of N. The midpoint sum differs from
    # this by O((π/N)² ln N): 3.5e-4 of the step from 250 to 500 points, 1e-4
    # from 500 to 1000 and 3e-5 from 1000 to 2000; the 1e-12 core term adds
    # less than 1e-5 at R = 5.
    radius, circulation = 5.0, 2.0
    axis = np.array([0.0, 0.6, 0.8])
    step = circulation / (FOUR_PI * radius) * math.log(2.0)
    speeds = []
    for n in (500, 1000, 2000, 4000):
        pts = ring(n, radius, axis)
        v = _native.biot_savart_velocity_grid(pts, pts, circulation)
        along = v @ axis
        # Every vertex moves the same way, along the axis, up to the rounding of
        # the vertices (~1e-16·R): the nearest segments, 2πR/N long and as far
        # away, amplify it by about N², hence 2e-16·N² relative.
        tol = 2e-16 * n * n * along.max()
        assert np.abs(v - np.outer(along, axis)).max() < tol
        assert along.max() - along.min() < tol
        speeds.append(along.mean())
    growth = np.diff(speeds) / step
    np.testing.assert_allclose(growth, 1.0, rtol=2e-4)


# ---- Ctrl-C -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        # 20,000 segments at 20,000 points: 4e8 pair terms, seconds of work.
        pytest.param(lambda p: _native.biot_savart_velocity_grid(p, p), id="velocity-grid"),
        # 20,000 points: 4e8 ordered pairs with a binary search each.
        pytest.param(lambda p: _native.calculate_bs_cutoff_energy_scan(p, p, np.ones(len(p)), np.linspace(0, 1, 50)),
                     id="cutoff-scan"),
    ],
)
def test_ctrl_c_stops_a_long_kernel(call, interrupted_after):
    points = np.random.default_rng(0).normal(size=(20_000, 3))
    assert interrupted_after(lambda: call(points)) < 2.0
