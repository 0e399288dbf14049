"""The fluid formula set: registration, scalar formulas, fields and the pressure gradient."""

from __future__ import annotations

import itertools
import math

import mpmath
import struct

import numpy as np
import pytest

from tolvane import _native


def indented(text):
    return "\n        " + text + "\n    "


def tab_closed(text):
    return text + "\n\t"


# name, argument names, doc string; in registration order.
REGISTRATION = [
    ("compute_pressure_field", ["velocity_magnitude", "rho_ae", "P_infinity"],
     indented("Compute Bernoulli pressure field from velocity magnitude:\n"
              "            P = P_infinity - 0.5 * rho_ae * |v|^2")),
    ("compute_velocity_magnitude", ["velocity"], indented("Compute magnitude |v| from vector velocity field.")),
    ("evolve_positions_euler", ["positions", "velocity", "dt"],
     indented("Euler-step update of particle positions from velocity vectors.")),
    ("compute_vorticity", ["grad"],
     indented("Compute vorticity vector ω = ∇ × v from the velocity gradient tensor.")),
    ("swirl_clock_rate", ["dv_dx", "du_dy"],
     indented("Legacy alias for local_rotation_rate = 0.5 * (dv/dx - du/dy). Not the Canon Swirl-Clock factor.")),
    ("local_rotation_rate", ["dv_dx", "du_dy"], "Local angular rotation rate 0.5 * (dv/dx - du/dy)."),
    ("swirl_clock_factor_from_speed", ["v_norm", "c"], "Canon Swirl-Clock factor S_t = sqrt(1 - v^2/c^2)."),
    ("vorticity_from_curvature", ["V", "R"], indented("Vorticity magnitude for curved flow V/R.")),
    ("vortex_pressure_drop", ["rho", "c"], indented("Pressure drop 0.5 * ρ * c^2 in a vortex core.")),
    ("vortex_transverse_pressure_diff", ["rho", "c"], indented("Transverse pressure difference 0.25 * ρ * c^2.")),
    ("swirl_energy", ["rho", "omega"],
     indented("Legacy helper 0.5 * rho * omega^2. Prefer swirl_energy_density_from_speed or "
              "swirl_tension_energy_density.")),
    ("swirl_energy_density_from_speed", ["rho", "v_norm"],
     "Canon kinetic swirl energy density rho_E = 0.5 * rho * v^2."),
    ("swirl_tension_energy_density", ["rho", "omega", "ell"],
     "Local vorticity/tension surrogate 0.5 * rho * ell^2 * omega^2."),
    ("kairos_energy_trigger", ["rho", "omega", "Ce"], indented("Trigger when swirl energy exceeds 0.5 * ρ * Ce^2.")),
    ("compute_helicity", ["velocity", "vorticity", "dV"],
     indented("Compute helicity ∑ (v · ω) dV over a discretized field.")),
    ("potential_vorticity", ["fa", "zeta_r", "h"], indented("Potential vorticity (fa + ζ_r) / h.")),
    ("is_incompressible", ["dudx", "dvdy", "dwdz"],
     indented("Determine if flow is incompressible by checking that the\n"
              "        divergence of the velocity field is approximately zero.")),
    ("circulation_surface_integral", ["omega_field", "dA_field"],
     tab_closed("Circulation as surface integral of vorticity dot area vector.")),
    ("enstrophy", ["omega_squared", "ds_area"], tab_closed("Enstrophy as sum of squared vorticity weighted by area.")),
    ("compute_bernoulli_pressure", ["velocity_magnitude", "rho", "p_inf"],
     tab_closed("Compute Bernoulli pressure field from velocity magnitude.")),
    ("pressure_gradient", ["pressure_field", "dx", "dy"], tab_closed("Compute spatial pressure gradient vector field.")),
    ("laplacian_phi", ["d2phidx2", "d2phidy2", "d2phidz2"], tab_closed("Compute Laplacian of potential function.")),
    ("grad_phi", ["phi_grad"], tab_closed("Compute gradient of potential function.")),
    ("bernoulli_pressure_potential", ["velocity_squared", "V"],
     tab_closed("Compute Bernoulli pressure from potential flow.")),
    ("compute_kinetic_energy", ["velocity", "rho_ae"], tab_closed("Compute kinetic energy E = (1/2) * ρ * ∑ |v|^2.")),
    ("rossby_number", ["U", "omega", "d"], tab_closed("Rossby number: Ro = U / (2Ωd).")),
    ("ekman_number", ["nu", "omega", "H"], tab_closed("Ekman number: Ek = ν / (Ω H²).")),
    ("cylinder_mass", ["rho", "R", "H"], tab_closed("Cylinder mass: m = ρ π R² H.")),
    ("cylinder_inertia", ["mass", "R"], tab_closed("Moment of inertia: I = (1/2) m R².")),
    ("torque", ["inertia", "alpha"], tab_closed("Torque: τ = I α.")),
]


@pytest.mark.parametrize("name, arguments, doc", REGISTRATION, ids=[row[0] for row in REGISTRATION])
def test_registered_names_arguments_and_doc_strings(name, arguments, doc, overloads, signature_arguments):
    # The fluid registration comes first, so its form is overload 1 of the shared names.
    signature, registered_doc = overloads(getattr(_native, name))[0]
    assert signature_arguments(signature) == arguments
    assert registered_doc == doc


def test_registration_order():
    names = [row[0] for row in REGISTRATION]
    assert [name for name in vars(_native) if name in set(names)] == names


@pytest.mark.parametrize(
    "name, call, expected_call",
    [
        ("swirl_clock_factor_from_speed", lambda f: f(1.5e8), lambda f: f(1.5e8, 299792458.0)),
        # The rho_f of the canonical values for (7e-7, 1093845.63).
        ("compute_bernoulli_pressure", lambda f: f([3.0, -2.0]), lambda f: f([3.0, -2.0], 7e-7, 0.0)),
        ("pressure_gradient", lambda f: f([[1.0, 4.0], [2.0, 9.0]]), lambda f: f([[1.0, 4.0], [2.0, 9.0]], 1.0, 1.0)),
    ],
    ids=["c", "rho-p_inf", "dx-dy"],
)
def test_defaults(name, call, expected_call):
    function = getattr(_native, name)
    assert call(function) == expected_call(function)


# ---- scalar formulas against a Python evaluation in the same order ---------------

F = np.float64


def sqrt_clamped(x):
    # Python's max keeps its first argument unless the second compares greater, as std::max does.
    return np.sqrt(F(max(F(0.0), x)))


SCALAR_REFERENCES = {
    "swirl_clock_rate": lambda a, b: (F(a) - b) * 0.5,
    "local_rotation_rate": lambda a, b: (F(a) - b) * 0.5,
    "swirl_clock_factor_from_speed": lambda v, c: sqrt_clamped(1.0 - (F(v) * v) / (F(c) * c)),
    "vorticity_from_curvature": lambda v, r: F(v) / r,
    "vortex_pressure_drop": lambda rho, c: 0.5 * F(rho) * c * c,
    "vortex_transverse_pressure_diff": lambda rho, c: 0.25 * F(rho) * c * c,
    "swirl_energy": lambda rho, w: 0.5 * F(rho) * w * w,
    "swirl_energy_density_from_speed": lambda rho, v: 0.5 * F(rho) * v * v,
    "swirl_tension_energy_density": lambda rho, w, ell: 0.5 * F(rho) * ell * ell * w * w,
    "kairos_energy_trigger": lambda rho, w, ce: bool(0.5 * F(rho) * w * w > 0.5 * F(rho) * ce * ce),
    "potential_vorticity": lambda fa, z, h: (F(fa) + z) / h,
    "laplacian_phi": lambda a, b, c: F(a) + b + c,
    "bernoulli_pressure_potential": lambda v2, v: 0.5 * F(v2) - v,
    "rossby_number": lambda u, w, d: F(u) / ((F(w) + w) * d),
    "ekman_number": lambda nu, w, h: F(nu) / (F(w) * h * h),
    "cylinder_mass": lambda rho, r, h: F(rho) * 3.141592653589793 * r * r * h,
    "cylinder_inertia": lambda m, r: 0.5 * F(m) * r * r,
    "torque": lambda i, a: F(i) * a,
}

# Zeros of both signs, negatives, values whose products round (so a reordered
# product shows), NaN and both infinities.
SCALAR_INPUTS = [0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, -7.3e-3, 1.7e8, math.nan, math.inf, -math.inf]


def same_value(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return struct.pack("<d", a) == struct.pack("<d", b)


@pytest.mark.parametrize("name", sorted(SCALAR_REFERENCES))
def test_scalar_formula_matches_same_order_evaluation(name):
    reference = SCALAR_REFERENCES[name]
    function = getattr(_native, name)
    arity = reference.__code__.co_argcount
    mismatches = []
    with np.errstate(all="ignore"):
        for args in itertools.product(SCALAR_INPUTS, repeat=arity):
            expected = reference(*args)
            expected = expected if isinstance(expected, bool) else float(expected)
            got = function(*args)
            if not same_value(got, expected):
                mismatches.append((args, got, expected))
    assert not mismatches, mismatches[:5]


@pytest.mark.parametrize(
    "dudx, dvdy, dwdz, expected",
    [
        ([1e-8, 0, 0], [0, 0, 0], [0, 0, 0], False),
        ([9e-9, 0, 0], [0, 0, 0], [0, 0, 0], True),
        ([5e-9, 7, -3], [2, 5e-9, 1e9], [math.nan, 4, 0.0], False),
        ([4e-9, 7, -3], [2, 4e-9, 1e9], [math.nan, -8, 0.0], True),
        ([0.5, 0, 0], [0, -0.25, 0], [0, 0, -0.25], True),
        ([math.nan, 0, 0], [0, 0, 0], [0, 0, 0], False),
    ],
    ids=["exactly-1e-8", "9e-9", "off-diagonal-ignored", "off-diagonal-ignored-true", "cancelling", "nan"],
)
def test_is_incompressible_reads_only_the_trace(dudx, dvdy, dwdz, expected):
    assert _native.is_incompressible(dudx, dvdy, dwdz) is expected


@pytest.mark.parametrize(
    "rho, omega, ce, expected",
    [(2.0, 3.0, 3.0, False), (2.0, 3.0, 2.0, True), (-2.0, 3.0, 2.0, False), (-2.0, 2.0, 3.0, True),
     (0.0, 5.0, 1.0, False)],
    ids=["equal", "above", "negative-rho-above", "negative-rho-below", "zero-rho"],
)
def test_kairos_energy_trigger(rho, omega, ce, expected):
    assert _native.kairos_energy_trigger(rho, omega, ce) is expected


@pytest.mark.parametrize(
    "v, c, expected",
    [(0.0, 299792458.0, 1.0), (299792458.0, 299792458.0, 0.0), (3e8, 299792458.0, 0.0), (0.0, 0.0, 0.0),
     (math.nan, 1.0, 0.0), (-0.6, 1.0, 0.8)],
    ids=["rest", "at-c", "above-c", "v-c-zero", "nan", "negative-speed"],
)
def test_swirl_clock_factor_from_speed(v, c, expected):
    assert _native.swirl_clock_factor_from_speed(v, c) == pytest.approx(expected, abs=1e-16)


def test_swirl_clock_factor_default_c_is_the_speed_of_light():
    assert _native.swirl_clock_factor_from_speed(0.0) == 1.0
    assert _native.swirl_clock_factor_from_speed(299792458.0) == 0.0


# ---- vectors and the gradient tensor -----------------------------------------------


def skew(w):
    """Gradient tensor of the rigid rotation v = w × x: g[i][j] = dv_i/dx_j."""
    return [[0.0, -w[2], w[1]], [w[2], 0.0, -w[0]], [-w[1], w[0], 0.0]]


def test_vorticity_of_planar_rigid_rotation():
    assert _native.compute_vorticity([[0, -1, 0], [1, 0, 0], [0, 0, 0]]) == [0.0, 0.0, 2.0]


@pytest.mark.parametrize("seed", range(4))
def test_vorticity_of_rigid_rotation_is_twice_the_angular_velocity(seed):
    w = np.random.default_rng(seed).normal(size=3)
    gradient = np.array(skew(w))
    # A symmetric strain adds no vorticity.
    strain = np.random.default_rng(seed + 100).normal(size=(3, 3))
    gradient += strain + strain.T
    assert np.allclose(_native.compute_vorticity(gradient.tolist()), 2.0 * w, rtol=0, atol=1e-14)


def test_grad_phi_is_the_identity():
    assert _native.grad_phi([1.5, -0.0, math.inf]) == [1.5, -0.0, math.inf]


# ---- fields ---------------------------------------------------------------------------


def random_vectors(n, seed):
    return np.random.default_rng(seed).normal(size=(n, 3)).tolist()


def dot_in_order(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


@pytest.mark.parametrize("n", [0, 1, 7, 100])
def test_field_reductions_match_same_order_sums(n):
    v = random_vectors(n, 1)
    w = random_vectors(n + 2, 2)  # extra entries of the partner field are ignored
    scalars = np.random.default_rng(3).uniform(0, 2, size=n).tolist()
    areas = np.random.default_rng(4).uniform(0, 2, size=n + 1).tolist()
    dot_sum = kinetic = enstrophy = 0.0
    for i in range(n):
        dot_sum += dot_in_order(v[i], w[i])
        kinetic += dot_in_order(v[i], v[i])
        enstrophy += scalars[i] * areas[i]
    assert _native.compute_helicity(v, w, 0.3) == 0.3 * dot_sum
    assert _native.circulation_surface_integral(v, w) == dot_sum
    assert _native.compute_kinetic_energy(v, 0.3) == (0.5 * 0.3) * kinetic
    assert _native.enstrophy(scalars, areas) == enstrophy
    assert _native.compute_velocity_magnitude(v) == [math.sqrt(dot_in_order(x, x)) for x in v]


@pytest.mark.parametrize("name", ["compute_pressure_field", "compute_bernoulli_pressure"])
def test_bernoulli_fields(name):
    speeds = [0.0, 2.0, -3.0, 0.1, math.inf]
    rho, p_far = 0.3, 1.7
    expected = [p_far - 0.5 * rho * v * v for v in speeds]
    assert getattr(_native, name)(speeds, rho, p_far) == expected


def test_bernoulli_pressure_with_defaults():
    assert _native.compute_bernoulli_pressure([2.0]) == [-1.4e-6]


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: _native.compute_pressure_field([], 1, 0), []),
        (lambda: _native.compute_velocity_magnitude([]), []),
        (lambda: _native.compute_kinetic_energy([], 2.0), 0.0),
        (lambda: _native.compute_helicity([], [], 2.0), 0.0),
        (lambda: _native.circulation_surface_integral([], [[1, 2, 3]]), 0.0),
        (lambda: _native.enstrophy([], []), 0.0),
    ],
    ids=["pressure", "magnitude", "kinetic", "helicity", "circulation", "enstrophy"],
)
def test_empty_fields(call, expected):
    assert call() == expected


def test_helicity_of_parallel_fields_is_the_energy_sum():
    v = random_vectors(50, 5)
    assert _native.compute_helicity(v, v, 1.0) == pytest.approx(2.0 * _native.compute_kinetic_energy(v, 1.0),
                                                                 rel=1e-15)


def test_evolve_positions_euler_leaves_the_callers_list_unchanged():
    positions = [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]
    before = [list(p) for p in positions]
    assert _native.evolve_positions_euler(positions, [[1.0, 1.0, 1.0], [2.0, 2.0, 2.0]], 0.5) is None
    assert positions == before


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _native.compute_helicity([[1, 0, 0], [0, 1, 0]], [[1, 0, 0]], 1.0),
         "vorticity must have at least as many entries as velocity."),
        (lambda: _native.circulation_surface_integral([[1, 0, 0]], []),
         "dA_field must have at least as many entries as omega_field."),
        (lambda: _native.enstrophy([1.0, 2.0], [1.0]), "ds_area must have at least as many entries as omega_squared."),
        (lambda: _native.evolve_positions_euler([[0, 0, 0]], [], 1.0),
         "velocity must have at least as many entries as positions."),
        (lambda: _native.pressure_gradient([[1.0, 2.0, 3.0], [1.0, 2.0]]),
         "pressure_field rows must all have the length of the first row."),
        (lambda: _native.pressure_gradient([[1.0], []]),
         "pressure_field rows must all have the length of the first row."),
    ],
    ids=["helicity", "circulation", "enstrophy", "euler", "short-row", "empty-row"],
)
def test_short_partner_fields_are_refused(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call",
    [
        lambda: _native.compute_vorticity([[0, 0, 0], [0, 0, 0]]),
        lambda: _native.is_incompressible([0, 0], [0, 0, 0], [0, 0, 0]),
        lambda: _native.grad_phi([1.0, "x", 2.0]),
    ],
    ids=["2x3-tensor", "2-vector", "non-number"],
)
def test_wrong_shapes_do_not_match(call):
    with pytest.raises(TypeError):
        call()


# ---- pressure gradient ------------------------------------------------------------------


@pytest.mark.parametrize("shape", [(2, 2), (2, 5), (3, 3), (4, 2), (5, 7), (7, 9)], ids=str)
@pytest.mark.parametrize("spacing", [(1.0, 1.0), (0.3, 2.5), (-0.7, 0.1)], ids=str)
def test_pressure_gradient_is_minus_numpy_gradient(shape, spacing):
    dx, dy = spacing
    field = np.random.default_rng(sum(shape)).normal(size=shape)
    d_x, d_y = np.gradient(field, dx, dy)
    got = np.array(_native.pressure_gradient(field.tolist(), dx, dy))
    assert got.shape == shape + (3,)
    # Same central and one-sided formulas, so bit for bit (signs of zeros included).
    assert got[..., 0].tobytes() == (-d_x).tobytes()
    assert got[..., 1].tobytes() == (-d_y).tobytes()
    assert got[..., 2].tobytes() == np.zeros(shape).tobytes()


@pytest.mark.parametrize(
    "field, expected",
    [
        ([], []),
        ([[]], [[]]),
        ([[], []], [[], []]),
        ([[1.0, 5.0, 2.0]], [[[0.0, 0.0, 0.0]] * 3]),
        ([[1.0], [5.0], [2.0]], [[[0.0, 0.0, 0.0]]] * 3),
    ],
    ids=["empty", "one-empty-row", "two-empty-rows", "one-row", "one-column"],
)
def test_pressure_gradient_of_degenerate_fields(field, expected):
    assert _native.pressure_gradient(field) == expected


def test_pressure_gradient_of_a_linear_field_is_constant_to_the_edges():
    field = [[float(i)] * 4 for i in range(5)]
    assert _native.pressure_gradient(field) == [[[-1.0, 0.0, 0.0]] * 4] * 5


# Ragged rows, longer or shorter than the first, are refused: there is no grid to differentiate.
@pytest.mark.parametrize(
    "field",
    [
        pytest.param([[1.0, 2.0], [4.0, 8.0, 99.0], [9.0, 18.0]], id="longer-row"),
        pytest.param([[1.0], [1.0, 2.0, 3.0], [1.0, 2.0]], id="first-row-shortest"),
        pytest.param([[1.0, 2.0], [4.0], [9.0, 18.0]], id="shorter-row"),
    ],
)
def test_pressure_gradient_refuses_ragged_rows(field):
    with pytest.raises(ValueError, match=r"^pressure_field rows must all have the length of the first row\.$"):
        _native.pressure_gradient(field, 0.5, 2.0)


# ---- overload dispatch ----------------------------------------------------------------


def test_tensor_and_grid_compute_vorticity_dispatch_by_arguments():
    assert _native.compute_vorticity([[0, -1, 0], [1, 0, 0], [0, 0, 0]]) == [0.0, 0.0, 2.0]
    assert _native.compute_vorticity([0.0] * 10, [0.0] * 10, 2, 5, 1.0, 1.0) == [0.0] * 10


def test_three_argument_helicity_reaches_the_fluid_formula():
    v = [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0]]
    assert _native.compute_helicity(v, v, 0.5) == 2.5
    assert _native.compute_helicity(velocity=v, vorticity=v, dV=2.0) == 10.0


def radicand_reference(components, c):
    """1 - |v|^2 / c^2 at 60 digits."""
    with mpmath.workdps(60):
        return 1 - sum(mpmath.mpf(v) ** 2 for v in components) / mpmath.mpf(c) ** 2


@pytest.mark.parametrize("v, c", [
    (299792458.0 * (1 - 1e-15), 299792458.0),  # the subtraction gave a factor 8.5 % off
    (1 - 2**-52, 1.0), (1 - 2**-30, 1.0), (0.999, 1.0),
    (3e200, 5e200), (3e-200, 5e-200), (1e-300, 1e-300 * (1 + 2**-50)), (1.7e308 * (1 - 1e-12), 1.7e308),
], ids=["si-near-c", "last-double", "2^-30", "0.999", "1e200", "1e-200", "1e-300-near-c", "largest-near-c"])
def test_swirl_clock_factor_near_c_and_at_every_scale(v, c):
    expected = float(mpmath.sqrt(radicand_reference([v], c)))
    assert _native.swirl_clock_factor_from_speed(v, c) == pytest.approx(expected, rel=2e-16, abs=0)
