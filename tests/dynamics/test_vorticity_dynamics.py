"""Vorticity formulas: registration, the 2-D grid vorticity and the vector right-hand sides."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

# name, argument names, doc string; in registration order.
REGISTRATION = [
    ("vorticity_z_2D", ["dv_dx", "du_dy"], "Compute 2D vorticity: dv/dx - du/dy"),
    ("local_circulation_density", ["dv_dx", "du_dy"], "Local circulation density (vorticity) via Stokes' theorem"),
    ("solid_body_rotation_vorticity", ["omega"], "Vorticity of solid body rotation: 2 * omega"),
    ("couette_vorticity", ["alpha"], "Vorticity of Couette flow: -alpha"),
    ("crocco_relation", ["vorticity", "rho", "pressure_gradient"],
     "Velocity-curl product equals pressure gradient divided by density"),
    ("compute_vorticity", ["u", "v", "nx", "ny", "dx", "dy"], "Vorticity tools for 2D flows"),
    ("rotating_frame_rhs", ["velocity", "vorticity", "grad_phi", "grad_p", "omega", "rho"],
     "Compute rotating frame momentum RHS"),
    ("crocco_gradient", ["velocity", "vorticity", "grad_phi", "grad_p", "rho"], "Compute ∇H from Crocco's theorem"),
    ("baroclinic_term", ["grad_rho", "grad_p", "rho"], "Baroclinic torque term"),
    ("compute_vorticity_rhs", ["omega", "grad_u", "div_u", "grad_rho", "grad_p", "rho"], "Vorticity transport RHS"),
]


@pytest.mark.parametrize("name, arguments, doc", REGISTRATION, ids=[row[0] for row in REGISTRATION])
def test_registered_names_arguments_and_doc_strings(name, arguments, doc, overloads, signature_arguments):
    # "compute_vorticity" is the second overload: the fluid tensor form was registered first.
    signature, registered_doc = overloads(getattr(_native, name))[-1 if name == "compute_vorticity" else 0]
    assert signature_arguments(signature) == arguments
    assert registered_doc == doc


def test_compute_vorticity_overloads_in_registration_order(overloads, signature_arguments):
    assert [signature_arguments(s) for s, _ in overloads(_native.compute_vorticity)] == [
        ["grad"], ["u", "v", "nx", "ny", "dx", "dy"]]


def test_registration_order():
    # "compute_vorticity" took its place in the namespace with the fluid registration, earlier.
    names = [row[0] for row in REGISTRATION if row[0] != "compute_vorticity"]
    assert [name for name in vars(_native) if name in set(names)] == names


# ---- scalars ----------------------------------------------------------------------------

PAIRS = [(0.0, 0.0), (1.5, -2.25), (0.1, 0.3), (-0.0, 0.0), (math.inf, 1.0), (math.nan, 2.0)]


@pytest.mark.parametrize("dv_dx, du_dy", PAIRS, ids=str)
def test_circulation_density_is_the_curl_difference(dv_dx, du_dy):
    expected = dv_dx - du_dy
    for function in (_native.vorticity_z_2D, _native.local_circulation_density):
        got = function(dv_dx, du_dy)
        assert got == expected or (math.isnan(got) and math.isnan(expected))
        assert math.copysign(1.0, got) == math.copysign(1.0, expected)


@pytest.mark.parametrize("omega, expected", [(1.5, 3.0), (-0.0, -0.0), (math.inf, math.inf), (0.1, 0.2)], ids=str)
def test_solid_body_rotation_vorticity(omega, expected):
    got = _native.solid_body_rotation_vorticity(omega)
    assert got == expected and math.copysign(1.0, got) == math.copysign(1.0, expected)


@pytest.mark.parametrize("alpha, expected", [(2.0, -2.0), (0.0, -0.0), (-math.inf, math.inf)], ids=str)
def test_couette_vorticity(alpha, expected):
    got = _native.couette_vorticity(alpha)
    assert got == expected and math.copysign(1.0, got) == math.copysign(1.0, expected)


# ---- the 2-D grid vorticity -------------------------------------------------------------


def numpy_vorticity(u, v, nx, ny, dx, dy):
    """Central-difference dv/dx - du/dy on the interior of a (ny, nx) grid, the border zero."""
    u = np.asarray(u[: nx * ny]).reshape(ny, nx)
    v = np.asarray(v[: nx * ny]).reshape(ny, nx)
    omega = np.zeros((ny, nx))
    if nx >= 3 and ny >= 3:
        dv_dx = np.gradient(v, dx, axis=1)
        du_dy = np.gradient(u, dy, axis=0)
        omega[1:-1, 1:-1] = (dv_dx - du_dy)[1:-1, 1:-1]
    return omega.ravel()


@pytest.mark.parametrize("nx, ny", [(3, 3), (4, 7), (9, 5), (3, 12), (2, 5), (5, 2), (1, 1)], ids=str)
@pytest.mark.parametrize("dx, dy", [(1.0, 1.0), (0.3, 1.7), (-0.5, 2.0)], ids=str)
def test_grid_vorticity_matches_numpy_central_differences(nx, ny, dx, dy):
    rng = np.random.default_rng(nx * 31 + ny)
    u = rng.normal(size=nx * ny + 3).tolist()  # values past nx*ny are ignored
    v = rng.normal(size=nx * ny).tolist()
    got = np.array(_native.compute_vorticity(u, v, nx, ny, dx, dy))
    # Same central-difference formula as numpy.gradient, so bit for bit.
    assert got.tobytes() == numpy_vorticity(u, v, nx, ny, dx, dy).tobytes()


@pytest.mark.parametrize("omega", [0.5, -1.25])
def test_solid_body_rotation_on_a_grid(omega):
    nx, ny, dx, dy = 6, 5, 0.25, 0.5
    x = np.arange(nx) * dx
    y = np.arange(ny) * dy
    xx, yy = np.meshgrid(x, y)  # (ny, nx), x fastest in the flat layout
    u = (-omega * yy).ravel().tolist()
    v = (omega * xx).ravel().tolist()
    got = np.array(_native.compute_vorticity(u, v, nx, ny, dx, dy)).reshape(ny, nx)
    expected = _native.solid_body_rotation_vorticity(omega)
    assert np.allclose(got[1:-1, 1:-1], expected, rtol=1e-14, atol=0)
    assert not got[0].any() and not got[-1].any() and not got[:, 0].any() and not got[:, -1].any()


def test_grid_vorticity_centre_of_a_three_by_three_shear():
    u = [0.0] * 9
    v = [float(k % 3) for k in range(9)]  # v = x index
    assert _native.compute_vorticity(u, v, 3, 3, 1.0, 1.0) == [0.0] * 4 + [1.0] + [0.0] * 4


@pytest.mark.parametrize(
    "nx, ny, expected",
    [(2, 5, [0.0] * 10), (0, 4, []), (4, 0, []), (0, 0, [])],
    ids=["2x5", "0x4", "4x0", "0x0"],
)
def test_small_grids(nx, ny, expected):
    assert _native.compute_vorticity([1.0] * 10, [2.0] * 10, nx, ny, 1.0, 1.0) == expected


@pytest.mark.parametrize(
    "u, v, nx, ny, message",
    [
        ([], [], -1, 4, "nx and ny must be non-negative."),
        ([], [], 3, -2, "nx and ny must be non-negative."),
        ([], [], 65536, 32768, "nx*ny must not exceed 2147483647."),
        ([1.0] * 8, [1.0] * 9, 3, 3, "u and v must hold at least nx*ny values."),
        ([1.0] * 9, [1.0] * 8, 3, 3, "u and v must hold at least nx*ny values."),
        ([1.0], [], 1, 1, "u and v must hold at least nx*ny values."),
    ],
    ids=["negative-nx", "negative-ny", "product-overflow", "short-u", "short-v", "empty-v"],
)
def test_grid_vorticity_refuses_bad_sizes(u, v, nx, ny, message):
    with pytest.raises(ValueError) as info:
        _native.compute_vorticity(u, v, nx, ny, 1.0, 1.0)
    assert str(info.value) == message


def test_grid_vorticity_product_bound_is_checked_before_allocating():
    # 46341 * 46341 > 2^31 - 1: refused before any allocation.
    with pytest.raises(ValueError, match="2147483647"):
        _native.compute_vorticity([], [], 46341, 46341, 1.0, 1.0)
    # 46340 * 46340 is within bounds; then the short fields are refused.
    with pytest.raises(ValueError, match="nx\\*ny values"):
        _native.compute_vorticity([], [], 46340, 46340, 1.0, 1.0)


# ---- vector formulas ----------------------------------------------------------------------

W_VALUES = [[0.0, 0.0, 0.0], [1.0, -2.0, 3.0], [math.nan, math.inf, -1.0]]


@pytest.mark.parametrize("w", W_VALUES, ids=["zero", "finite", "non-finite"])
def test_crocco_relation_ignores_vorticity(w):
    assert _native.crocco_relation(w, 2.0, [2, 4, 6]) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("w", W_VALUES, ids=["zero", "finite", "non-finite"])
def test_rotating_frame_rhs_ignores_vorticity(w):
    assert _native.rotating_frame_rhs([1, 0, 0], w, [0, 0, 0], [0, 0, 0], [0, 0, 1], 1.0) == [0.0, -2.0, 0.0]


def random_vector(rng):
    return rng.normal(size=3)


@pytest.mark.parametrize("seed", range(5))
def test_vector_formulas_against_numpy(seed):
    rng = np.random.default_rng(seed)
    velocity, vorticity, grad_phi, grad_p, omega, grad_rho = (random_vector(rng) for _ in range(6))
    rho = rng.uniform(0.5, 2.0)
    grad_u = rng.normal(size=(3, 3))
    div_u = rng.normal()
    args = [a.tolist() for a in (velocity, vorticity, grad_phi, grad_p)]
    # Tolerances: a few roundings on O(1) values; numpy's matmul may fuse or reorder.
    tol = dict(rtol=1e-13, atol=1e-14)
    coriolis = -2.0 * np.cross(omega, velocity) - grad_phi - grad_p / rho
    assert np.allclose(_native.rotating_frame_rhs(*args, omega.tolist(), rho), coriolis, **tol)
    crocco = grad_p / rho + rho * np.cross(vorticity, velocity) + grad_phi
    assert np.allclose(_native.crocco_gradient(*args, rho), crocco, **tol)
    baroclinic = np.cross(grad_rho, grad_p) / rho**2
    assert np.allclose(_native.baroclinic_term(grad_rho.tolist(), grad_p.tolist(), rho), baroclinic, **tol)
    transport = grad_u @ omega - div_u * omega + baroclinic
    got = _native.compute_vorticity_rhs(omega.tolist(), grad_u.tolist(), div_u, grad_rho.tolist(), grad_p.tolist(),
                                        rho)
    assert np.allclose(got, transport, **tol)


def test_parallel_gradients_give_no_baroclinic_torque():
    assert _native.baroclinic_term([1.0, 2.0, -3.0], [2.0, 4.0, -6.0], 1.3) == [0.0, 0.0, 0.0]
    zero = [[0.0] * 3] * 3
    assert _native.compute_vorticity_rhs([1.0, 2.0, 3.0], zero, 0.0, [1.0, 2.0, -3.0], [2.0, 4.0, -6.0], 1.3) == [
        0.0, 0.0, 0.0]


def test_axial_strain_stretches_an_axial_vortex():
    # Pure axial strain du_z/dz = s stretches an axial vortex: dω/dt = s ω (incompressibility ignored here).
    s, w = 0.5, [0.0, 0.0, 2.0]
    grad_u = [[0.0] * 3, [0.0] * 3, [0.0, 0.0, s]]
    assert _native.compute_vorticity_rhs(w, grad_u, 0.0, [0.0] * 3, [0.0] * 3, 1.0) == [0.0, 0.0, 1.0]
    # Divergence compresses it back: s - div = 0.
    assert _native.compute_vorticity_rhs(w, grad_u, s, [0.0] * 3, [0.0] * 3, 1.0) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("rho", [0.0, -0.0])
def test_zero_density_gives_ieee_infinities(rho):
    got = _native.crocco_relation([0, 0, 0], rho, [1.0, -1.0, 0.0])
    assert got[0] == math.copysign(math.inf, rho) and got[1] == -math.copysign(math.inf, rho)
    assert math.isnan(got[2])
