"""Discrete Frenet frames, curvature and torsion, the single-precision helicity and the position update."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native


def framed(*lines):
    return "\n" + "".join(f"        {line}\n" for line in lines) + "    "


REGISTRATION = [
    ("compute_frenet_frames", 1,
     framed("Compute Frenet frames (T, N, B) from 3D filament points.", "Returns: (T, N, B) as tuple of lists.")),
    ("compute_curvature_torsion", 2,
     "\n\t\tCompute curvature and torsion from tangent and normal vectors.\n"
     "\t\tReturns: (curvature, torsion) as tuple of lists.\n\t"),
    ("compute_helicity", 2, framed("Compute helicity H = ∫ v · ω dV.")),
    ("evolve_vortex_knot", 4, framed("Evolve vortex knot filaments using Biot–Savart dynamics.")),
    ("rk4_integrate", 4, framed("Runge-Kutta 4th order time integrator for vortex elements.")),
]


@pytest.mark.parametrize("name, arity, doc", REGISTRATION, ids=[row[0] for row in REGISTRATION])
def test_positional_functions_and_doc_strings(name, arity, doc, overloads, signature_arguments):
    # For "compute_helicity" this form is the last overload (the fluid one came first).
    signature, registered_doc = overloads(getattr(_native, name))[-1]
    assert signature_arguments(signature) == [f"arg{i}" for i in range(arity)]
    assert registered_doc == doc


def test_helicity_overloads_dispatch_by_argument_count(overloads, signature_arguments):
    assert [signature_arguments(s) for s, _ in overloads(_native.compute_helicity)] == [
        ["velocity", "vorticity", "dV"], ["arg0", "arg1"]]
    v = [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0]]
    assert _native.compute_helicity(v, v) == 2.5  # mean
    assert _native.compute_helicity(v, v, 1.0) == 5.0  # fluid sum times dV


def test_registration_order():
    # "compute_helicity" took its place in the namespace with the fluid registration, earlier.
    names = [row[0] for row in REGISTRATION if row[0] != "compute_helicity"]
    assert [name for name in vars(_native) if name in set(names)] == names


# ---- frames ---------------------------------------------------------------------------


def helix(radius, pitch, ds, n, t0=0.3):
    """Points of (R cos t, R sin t, c t) at arclength step ds."""
    dt = ds / math.hypot(radius, pitch)
    t = t0 + dt * np.arange(n)
    return np.column_stack((radius * np.cos(t), radius * np.sin(t), pitch * t)), t


def helix_errors(radius, pitch, ds):
    points, t = helix(radius, pitch, ds, 41)
    T, N, _ = (np.array(x) for x in _native.compute_frenet_frames(points.tolist()))
    curvature, torsion = (np.array(x) for x in _native.compute_curvature_torsion(T.tolist(), N.tolist()))
    speed = math.hypot(radius, pitch)
    analytic_t = np.column_stack((-radius * np.sin(t), radius * np.cos(t), np.full_like(t, pitch))) / speed
    analytic_n = np.column_stack((-np.cos(t), -np.sin(t), np.zeros_like(t)))
    interior = slice(2, -2)  # curvature and torsion need interior frames on both sides
    kappa = radius / speed**2
    tau = pitch / speed**2
    return (
        np.abs(T[interior] - analytic_t[interior]).max(),
        np.abs(N[interior] - analytic_n[interior]).max(),
        np.abs(curvature[interior] / ds / kappa - 1.0).max(),
        np.abs(torsion[interior] / ds / tau - 1.0).max(),
    )


@pytest.mark.parametrize("radius, pitch", [(1.0, 0.5), (2.0, -0.7), (0.4, 1.3)], ids=str)
def test_helix_frames_curvature_and_torsion_converge_at_second_order(radius, pitch):
    ds = 0.05
    coarse = helix_errors(radius, pitch, ds)
    fine = helix_errors(radius, pitch, ds / 2)
    # The discrete values differ from the analytic ones by a relative O(ds²)
    # term with coefficient below 1/3 per unit curvature² (sinc expansion), so
    # ds²·(κ² + 1) bounds each error at the coarse spacing.
    kappa = radius / (radius**2 + pitch**2)
    bound = ds**2 * (kappa**2 + 1.0)
    t_error, n_error, kappa_error, tau_error = coarse
    assert t_error < bound and kappa_error < bound and tau_error < bound
    # N of a helix is the exact inward radial direction, so only rounding
    # remains, amplified by the second difference (O(ds²) from O(1)
    # coordinates: about 1/ds² times the unit roundoff).
    assert n_error < 1e-10
    # Halving the spacing divides each truncation error by about four.
    for c, f in zip((t_error, kappa_error, tau_error), (fine[0], fine[2], fine[3])):
        assert 3.6 < c / f < 4.4


@pytest.mark.parametrize("normal", [(0.0, 0.0, 1.0), (1.0, 2.0, 2.0), (-3.0, 0.0, 4.0)], ids=str)
def test_planar_circle_has_zero_torsion_and_binormal_along_the_plane_normal(normal):
    normal = np.array(normal) / np.linalg.norm(normal)
    e1 = np.cross(normal, [1.0, 0.0, 0.0] if abs(normal[0]) < 0.9 else [0.0, 1.0, 0.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(normal, e1)
    s = np.linspace(0.0, 2.0 * np.pi, 64, endpoint=False)
    radius = 1.7
    points = radius * (np.outer(np.cos(s), e1) + np.outer(np.sin(s), e2))
    T, N, B = (np.array(x) for x in _native.compute_frenet_frames(points.tolist()))
    curvature, torsion = _native.compute_curvature_torsion(T.tolist(), N.tolist())
    # N comes from a second difference, O(step²) out of O(1) coordinates:
    # about 1/step² (~100) times the unit roundoff, so 1e-12 leaves a margin.
    assert np.allclose(B, normal, rtol=0, atol=1e-12)
    assert np.allclose(torsion, 0.0, rtol=0, atol=1e-12)
    # Interior normals point at the centre (the end rows are copies of their neighbours).
    assert np.allclose(np.einsum("ij,ij->i", N, points)[1:-1] / radius, -1.0, rtol=0, atol=1e-12)
    # T[i−1] and T[i+1] are unit chords 2·step apart in angle, so half their
    # difference is sin(step) wherever both are interior rows; next to the ends
    # T[0] copies T[1], the angle is one step and the value sin(step / 2).
    step = s[1]
    assert np.allclose(curvature[2:-2], math.sin(step), rtol=1e-13, atol=0)
    assert np.allclose([curvature[0], curvature[1], curvature[-1]], math.sin(step / 2), rtol=1e-13, atol=0)


@pytest.mark.parametrize("n", [200, 2000])
def test_normals_lean_along_the_tangent_where_the_samples_are_uneven(n):
    # N is the unit second difference, not made orthogonal to T. At equal steps of a parameter s it tends to
    # X''/|X''|, so T.N tends to X'.X''/(|X'||X''|), which is not 0 where the speed changes: on this torus knot
    # it reaches 0.289 at every resolution, and |B| = |T x N| = sqrt(1 - (T.N)^2) below 1.
    s = 2.0 * np.pi * np.arange(n) / n
    c2, s2, c3, s3 = np.cos(2 * s), np.sin(2 * s), np.cos(3 * s), np.sin(3 * s)
    points = np.stack([(2 + c3) * c2, (2 + c3) * s2, s3], axis=1)
    d1 = np.stack([-3 * s3 * c2 - 2 * (2 + c3) * s2, -3 * s3 * s2 + 2 * (2 + c3) * c2, 3 * c3], axis=1)
    d2 = np.stack([12 * s3 * s2 - (9 * c3 + 4 * (2 + c3)) * c2, -12 * s3 * c2 - (9 * c3 + 4 * (2 + c3)) * s2, -9 * s3],
                  axis=1)
    T, N, B = (np.array(x) for x in _native.compute_frenet_frames(points.tolist()))
    lean = np.einsum("ij,ij->i", T, N)
    limit = np.einsum("ij,ij->i", d1, d2) / (np.linalg.norm(d1, axis=1) * np.linalg.norm(d2, axis=1))
    # Central differences: second order in the step, measured 0.36 (2 pi / n)^2 at worst.
    assert np.abs(lean - limit)[1:-1].max() < 0.5 * (2.0 * np.pi / n) ** 2
    assert 0.288 < np.abs(lean).max() < 0.29
    assert np.allclose(np.linalg.norm(B, axis=1), np.sqrt(1.0 - lean**2), rtol=0, atol=1e-15)


@pytest.mark.parametrize("spacing, normal", [("growing", 1.0), ("shrinking", -1.0)])
def test_a_straight_run_of_uneven_samples_has_its_normal_along_the_tangent(spacing, normal):
    # The second difference of collinear samples lies on their line: N = +T where the spacing grows, -T where
    # it shrinks, and B = T x N = 0 (equal spacing gives a zero difference and NaN: the test below).
    x = np.arange(6.0) ** 2
    points = np.outer(x if spacing == "growing" else x[::-1], [1.0, 2.0, 2.0]) / 3.0
    T, N, B = (np.array(x) for x in _native.compute_frenet_frames(points.tolist()))
    assert np.allclose(N, normal * T, rtol=0, atol=1e-15) and np.allclose(B, 0.0, rtol=0, atol=1e-15)


@pytest.mark.parametrize("k", [-1000, -600, -300, 300, 600, 1000], ids=lambda k: f"2^{k}")
def test_frames_are_the_same_bits_at_every_power_of_two(k):
    # The frames are ratios of differences: before, squared lengths of differences of size 2^600 overflowed (T = 0)
    # and of 2^-600 underflowed (T = +-inf). Size 1 is held to the helix's closed form above.
    s = 2.0 * np.pi * (np.arange(48) + 0.3) / 48
    points = np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))
    for unit, scaled in zip(_native.compute_frenet_frames(points), _native.compute_frenet_frames(np.ldexp(points, k))):
        np.testing.assert_array_equal(np.array(scaled), np.array(unit))


def test_three_collinear_points_give_nan_normal_and_binormal():
    T, N, B = _native.compute_frenet_frames([[0, 0, 0], [1, 0, 0], [2, 0, 0]])
    assert T == [[1.0, 0.0, 0.0]] * 3
    assert all(math.isnan(x) for row in N + B for x in row)


@pytest.mark.parametrize(
    "points, frames",
    [([], ([], [], [])), ([[1, 2, 3]], ([[0.0] * 3],) * 3), ([[1, 2, 3], [4, 5, 7]], ([[0.0] * 3] * 2,) * 3)],
    ids=["empty", "one-point", "two-points"],
)
def test_too_few_points_give_zero_frames(points, frames):
    assert _native.compute_frenet_frames(points) == frames


@pytest.mark.parametrize(
    "T, expected",
    [([], ([], [])), ([[1, 0, 0]], ([0.0], [0.0])), ([[1, 0, 0], [0, 1, 0]], ([0.0, 0.0], [0.0, 0.0]))],
    ids=["empty", "one", "two"],
)
def test_too_few_tangents_give_zero_curvature_and_torsion(T, expected):
    assert _native.compute_curvature_torsion(T, T) == expected


def test_curvature_torsion_of_a_right_angle_turn():
    # T turns by 90 degrees over two steps: curvature 0.5·√2; N constant gives torsion 0.
    T = [[1, 0, 0], [math.sqrt(0.5), math.sqrt(0.5), 0], [0, 1, 0]]
    N = [[0, 1, 0]] * 3
    curvature, torsion = _native.compute_curvature_torsion(T, N)
    assert curvature == pytest.approx([0.5 * math.sqrt(2)] * 3, rel=1e-15)
    assert torsion == [0.0] * 3


def test_short_partner_sequences_are_refused():
    cases = [
        (lambda: _native.compute_curvature_torsion([[1, 0, 0]] * 3, [[0, 1, 0]] * 2),
         "N must have at least as many entries as T."),
        (lambda: _native.compute_helicity([[1, 0, 0]] * 2, [[1, 0, 0]]), "w must have at least as many entries as v."),
        (lambda: _native.rk4_integrate([[0, 0, 0]] * 2, [[1, 0, 0]], 1.0, 1.0),
         "velocities must have at least as many entries as positions."),
        (lambda: _native.evolve_vortex_knot([[0, 0, 0]], [], 1.0, 1.0),
         "velocities must have at least as many entries as positions."),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message


# ---- helicity -------------------------------------------------------------------------


def float32_mean_of_dots(v, w):
    """(v_x w_x + v_y w_y) + v_z w_z in float64, rounded to float32, summed in order in float32, / float32(n)."""
    v, w = np.asarray(v, float), np.asarray(w, float)
    dots = (v[:, 0] * w[:, 0] + v[:, 1] * w[:, 1]) + v[:, 2] * w[:, 2]
    running = np.add.accumulate(dots.astype(np.float32), dtype=np.float32)  # sequential, not pairwise
    return float(running[-1] / np.float32(len(dots)))


@pytest.mark.parametrize("n", [1, 2, 3, 17, 1000, 10_000])
def test_helicity_is_a_float32_accumulation(n):
    rng = np.random.default_rng(n)
    v = rng.normal(size=(n, 3)) * 10.0
    w = rng.normal(size=(n + 1, 3))
    got = _native.compute_helicity(v.tolist(), w.tolist())
    assert got == float32_mean_of_dots(v, w[:n])
    assert np.float32(got) == got  # a widened single-precision value


@pytest.mark.parametrize(
    "v, w, expected",
    [([[1, 0, 0], [0, 2, 0]], [[1, 0, 0], [0, 2, 0]], 2.5), ([[1e8, 0, 0]], [[1.0, 0, 0]], 1e8),
     ([[0.1, 0, 0]], [[1, 0, 0]], float(np.float32(0.1))),
     # (1 + b) + c lands on the float tie 1 + 2^-24 and rounds to 1; 1 + (b + c) would round up.
     ([[1.0, 2.0**-24 + 2.0**-54, 2.0**-53]], [[1.0, 1.0, 1.0]], 1.0),
     # Each 2^-24 is lost against 1 in single precision; a double sum would keep them.
     ([[1.0, 0, 0], [2.0**-24, 0, 0], [2.0**-24, 0, 0]], [[1, 0, 0]] * 3, float(np.float32(1.0) / np.float32(3.0)))],
    ids=["mean", "exact-float", "rounded", "dot-order", "float-sum"],
)
def test_helicity_values(v, w, expected):
    assert _native.compute_helicity(v, w) == expected


def test_helicity_of_empty_lists_is_nan():
    assert math.isnan(_native.compute_helicity([], []))


# ---- position update ------------------------------------------------------------------


@pytest.mark.parametrize("name", ["rk4_integrate", "evolve_vortex_knot"])
def test_position_update_moves_by_step_times_velocity(name):
    positions = [[0.0, 1.0, -2.0], [3.0, 0.25, 8.0]]
    velocities = [[1.0, -2.0, 0.5], [4.0, 8.0, -16.0], [9.0, 9.0, 9.0]]
    # a·b = 0.1; each component as velocity·0.1 + position.
    expected = [[v * 0.1 + p for p, v in zip(pos, vel)] for pos, vel in zip(positions, velocities)]
    assert getattr(_native, name)(positions, velocities, 0.5, 0.2) == expected


def test_both_update_names_agree():
    rng = np.random.default_rng(7)
    positions, velocities = rng.normal(size=(2, 20, 3)).tolist()
    assert _native.rk4_integrate(positions, velocities, 0.3, 0.7) == _native.evolve_vortex_knot(
        positions, velocities, 0.3, 0.7)
