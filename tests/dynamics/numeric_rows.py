"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/dynamics: Biot-Savart kernels, filament systems and their guard, reach and clearance, frames, field kernels and
the closed-form fluid, vorticity, thermodynamic, gravity and clock-field formulas."""

from __future__ import annotations

import math

import mpmath
import numpy as np

from entry_arguments import ring
from numeric_relations import (EXTREMES, SMALLER, ClosedForm, Default, NonFinite, Row, Scale, Translation, at, each,
                               formula, log_uniform, rows)
from tolvane import _native

TREFOIL = ring(40)
TANGENTS = np.roll(TREFOIL, -1, 0) - TREFOIL
LIFTED = ring(40, 3.0)
FIELD = np.random.default_rng(7).normal(size=(64, 3))  # a 4 x 4 x 4 grid of vectors
OPTIONS = {"a_sim": 0.05, "core_delta": 0.25, "lia_constant": 0.25, "core_radius": 0.01}


def filaments():
    return [{"points": TREFOIL.copy(), "circulation": 1.0}, {"points": LIFTED.copy(), "circulation": 0.5}]


def unread(*labels: str, why: str) -> dict[str, str]:
    return {label: f"not read: {why}" for label in labels}


# Elongated cloud for the principal frame: axes of lengths 3, 1 and 0.2, turned off the coordinate axes.
CLOUD = np.random.default_rng(11).normal(size=(60, 3)) * [3.0, 1.0, 0.2] @ np.array(
    [[0.8, 0.6, 0.0], [-0.48, 0.64, 0.6], [0.36, -0.48, 0.8]])
SPIN = np.cross([0.1, -0.2, 0.3], CLOUD) + [0.5, 0.0, -0.25]



# From 2^340 on |R|^3 of the plain terms overflows: they are formed in exact power-of-two frames there.
POLYLINE_KS = (1, -1, 10, 80, 300, 340, 600, 900)
POLYLINE_CORE = ("the closed-polyline kernel adds 1e-12, a volume, to |R|^3: the velocity moves by about 1e-12 / |R|^3 "
                 "relative, within 1e-11 from size 2^-1 up (0.08 % at 2^-10)")

CUTOFF_RULE = "the library's rule: a pair counts only when its squared distance is above 0, which a NaN one is not"
CFL_RULE = ("the library's rule: a NaN speed (a NaN point or option) gives 1e-6, as a NaN quotient does; a ghost's "
            "points are not read")
CFL_INFINITE = ("the library's rule: an infinite point or circulation leaves every node speed NaN (inf - inf in the "
                "sums), which gives 1e-6; an infinite speed would give max(cfl h / inf, 1e-6) = 1e-6 alike")

# ---- the default relations: reasons (each stated in the overload's stub entry) and faults ----

KERNEL_VOLUME = "The kernel adds 1e-12, a volume, to |R|^3"
SAMPLE_CUT = "the samples that count lie farther than 1e-6 from r"
FIELD_CUT = "A source within 1e-12 of a grid point adds nothing"


def below(*units: str, reason: str, but: tuple[str, ...] = ()) -> dict[str, str]:
    """The scalings below size 1 of each unit (all but `but`), for one reason."""
    return at(*units, steps=[step for step in SMALLER if step not in but], reason=reason)


IN_FLOAT = "in single precision"
CORE_FLOOR = "A core_radius below 1e-30 counts as 1e-30"
CFL_STEP = "max(cfl h / max(1e-12, v), 1e-6)"
# The cutoff energies: degree 1 in the lengths and -1 in the points alone at every k, their distances taken past the
# range of the squares; the points alone meet the fixed cutoffs below size 1.
CUTOFF_DEFAULT = Default(
    opt_out=at("points", steps=(*SMALLER, "x0.1"), reason="a pair counts for a cutoff only where it lies farther apart"))


def offset_reference(c13):
    """1/sqrt(1 - c13) - 1, written as c13 / (r (1 + r)) with r = sqrt(1 - c13) so that it cancels at no precision."""
    root = mpmath.sqrt(1 - c13)
    return c13 / (root * (1 + root))


def gw170817_verdict(c13, tolerance=mpmath.mpf(1e-15)):
    """1 when the true fractional offset of the tensor speed is within the tolerance, else 0."""
    return mpmath.mpf(1 if abs(offset_reference(c13)) <= tolerance else 0)


def near_the_bound(rng):
    """c13 whose true offset (about c13 / 2) lies within 50 % of the default tolerance 1e-15, of either sign."""
    return {"c13": float(rng.choice([-1.0, 1.0]) * 2e-15 * rng.uniform(0.5, 1.5))}


def clock_factor(v_norm, c):
    ratio = (v_norm / c) ** 2
    return mpmath.sqrt(1 - ratio) if ratio < 1 else mpmath.mpf(0)


# ---- closed forms of the fluid, vorticity, thermodynamic, radiation, gravity, time-field and Magnus formulas ----

FULL = (1e-300, 1e300, "signed")  # the whole double range, bar the edges where one rounding leaves it
POSITIVE = (1e-300, 1e300)
NEAR_ONE = "the plain 1 - x^2 where it loses at most four bits; the exact difference of squares nearer to 1"
EXACT_RADICAND = ("past 2^+-500 the radicand 1 - v^2/c^2 is formed exactly where the plain one rounded: within 1e-15 "
                  "there")
SUM_TERMS = "each sum rounded term by term as written: within 1e-12 where its terms do not cancel (random signs)"
FLOAT_FIELD = "float32 arithmetic, as the field is defined: within 2e-5 of its largest component"


def mp(value):
    return mpmath.mpf(float(value))


def mpv(vector):
    return [mp(x) for x in np.asarray(vector, dtype=float).ravel()]


def m_dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def m_cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def vector(rng, low=1e-300, high=1e300):
    """Three components of one random size between low and high, of random signs."""
    return [log_uniform(rng, low, high) * float(x) for x in rng.normal(size=3)]


def vectors(rng, count=4, low=1e-300, high=1e300):
    size = log_uniform(rng, low, high)
    return [[size * float(x) for x in rng.normal(size=3)] for _ in range(count)]


def flat(value):
    """The numbers of a result (lists of vectors, records) as one list, for comparison with a reference."""
    return [float(x) for x in np.asarray(value, dtype=float).ravel()]


def bernoulli_reference(velocity_magnitude, rho, p_far):
    return [mp(p_far) - mp(rho) * mp(v) ** 2 / 2 for v in velocity_magnitude]


def bernoulli_sample(rho_name, far_name):
    return lambda rng: {"velocity_magnitude": [log_uniform(rng, *POSITIVE) for _ in range(4)],
                        rho_name: log_uniform(rng, *FULL), far_name: log_uniform(rng, *FULL)}


def one_sided_or_central(samples, i, spacing):
    """numpy.gradient with edge_order 1 at index i of a row of samples."""
    n = len(samples)
    if i == 0:
        return (samples[1] - samples[0]) / spacing
    if i == n - 1:
        return (samples[n - 1] - samples[n - 2]) / spacing
    return (samples[i + 1] - samples[i - 1]) / (2 * spacing)


def pressure_gradient_reference(pressure_field, dx, dy):
    p = [[mp(x) for x in row] for row in pressure_field]
    nx, ny = len(p), len(p[0])
    out = []
    for i in range(nx):
        for j in range(ny):
            out += [-one_sided_or_central([p[k][j] for k in range(nx)], i, dx),
                    -one_sided_or_central(p[i], j, dy), mpmath.mpf(0)]
    return out


def pressure_sample(rng):
    size = log_uniform(rng, *POSITIVE)
    return {"pressure_field": (size * rng.normal(size=(4, 5))).tolist(), "dx": log_uniform(rng, *POSITIVE),
            "dy": log_uniform(rng, *POSITIVE)}


def vorticity_2d_reference(u, v, nx, ny, dx, dy):
    out = [mpmath.mpf(0)] * (nx * ny)
    for j in range(1, ny - 1):
        for i in range(1, nx - 1):
            k = j * nx + i
            out[k] = (mp(v[k + 1]) - mp(v[k - 1])) / (2 * dx) - (mp(u[k + nx]) - mp(u[k - nx])) / (2 * dy)
    return out


def vorticity_2d_sample(rng):
    size = log_uniform(rng, *POSITIVE)
    return {"u": (size * rng.normal(size=16)).tolist(), "v": (size * rng.normal(size=16)).tolist(), "nx": 4,
            "ny": 4, "dx": log_uniform(rng, *POSITIVE), "dy": log_uniform(rng, *POSITIVE)}


def curl_reference(vel, spacing):
    field = np.asarray(vel, dtype=float)
    nx, ny, nz, _ = field.shape
    at = lambda i, j, k, c: mp(field[i % nx, j % ny, k % nz, c])  # noqa: E731
    d = 2 * spacing
    out = []
    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                out += [(at(i, j + 1, k, 2) - at(i, j - 1, k, 2)) / d - (at(i, j, k + 1, 1) - at(i, j, k - 1, 1)) / d,
                        (at(i, j, k + 1, 0) - at(i, j, k - 1, 0)) / d - (at(i + 1, j, k, 2) - at(i - 1, j, k, 2)) / d,
                        (at(i + 1, j, k, 1) - at(i - 1, j, k, 1)) / d - (at(i, j + 1, k, 0) - at(i, j - 1, k, 0)) / d]
    return out


def curl_sample(rng):
    return {"vel": log_uniform(rng, *POSITIVE) * rng.normal(size=(3, 3, 3, 3)), "spacing": log_uniform(rng, *POSITIVE)}


def swirl_field_reference(res, time):
    out = []
    for i in range(res):
        u = mpmath.mpf(i) / res - mpmath.mpf(0.5)
        for j in range(res):
            v = mpmath.mpf(j) / res - mpmath.mpf(0.5)
            r2 = v * v + u * u + mpmath.mpf(1e-5)
            r = mpmath.sqrt(r2)
            modulation = mpmath.sin(r * 10 - 6 * time) * mpmath.mpf(0.03) + 1
            sink, swirl = mpmath.mpf(0.1) / r2, mpmath.mpf(0.25) / r
            out += [modulation * (-sink * u - swirl * v), modulation * (swirl * u - sink * v)]
    return out


def dilation_reference(tangents, C_e=1093845.63, clamp=True):
    out = []
    for t in tangents:
        difference = 1 - m_dot(mpv(t), mpv(t)) / mp(C_e) ** 2
        if not clamp:
            out.append(difference)
        else:
            out.append(mpmath.sqrt(difference if difference > 0 else mp(1.0 - 0.999999)))
    return out


def dilation_sample(rng):
    """Speeds from 1e-9 of C_e to twice it, and some within 1e-12 of it, at any size of C_e."""
    c = log_uniform(rng, *POSITIVE)
    tangents = []
    for _ in range(4):
        direction = rng.normal(size=3)
        direction /= np.linalg.norm(direction)
        fraction = 1 - log_uniform(rng, 1e-14, 1.0, signed=True) if rng.random() < 0.5 else log_uniform(rng, 1e-9, 2)
        tangents.append((c * fraction * direction).tolist())
    return {"tangents": tangents, "C_e": c}


def pairs(positions, vorticity):
    p, w = [mpv(x) for x in positions], [mpv(x) for x in vorticity]
    return p, w, len(p)


def smoothed_potential(positions, vorticity, epsilon=7e-7):
    p, w, n = pairs(positions, vorticity)
    out = []
    for i in range(n):
        s = [mpmath.mpf(0)] * 3
        for j in range(n):
            if j != i:
                d = [a - b for a, b in zip(p[i], p[j])]
                weight = mpmath.exp(-m_dot(d, d) / (2 * mp(epsilon) ** 2))
                s = [a + weight * b for a, b in zip(s, w[j])]
        out.append(-m_dot(s, s) / 2)
    return out


def direct_potential(positions, vorticity, epsilon=7e-7):
    p, w, n = pairs(positions, vorticity)
    out = []
    for i in range(n):
        flux = mpmath.mpf(0)
        for j in range(n):
            if j != i:
                d = [a - b for a, b in zip(p[i], p[j])]
                flux += m_dot(d, w[j]) / (m_dot(d, d) + mp(epsilon) ** 2) ** mpmath.mpf(1.5)
        out.append(-flux / (4 * mpmath.pi))
    return out


def potential_sample(rng):
    """Five points of any size (a softening about as large), each vorticity of any size."""
    size = log_uniform(rng, *POSITIVE)
    return {"positions": (size * rng.normal(size=(5, 3))).tolist(), "vorticity": vectors(rng, 5, 1e-150, 1e150),
            "epsilon": size * float(rng.uniform(0.5, 2.0))}


def magnus_force(tangent, normal, curvature_radius, v_knot, v_bg, rho_f=1.0, Gamma=1.0):
    transverse = m_cross(mpv(tangent), [a - b for a, b in zip(mpv(v_knot), mpv(v_bg))])
    bend = [x / curvature_radius for x in mpv(normal)] if curvature_radius > mpmath.mpf(1e-30) else [0, 0, 0]
    return [mp(rho_f) * mp(Gamma) * (a + b) for a, b in zip(transverse, bend)]


def coulomb_accel(eval_pos, source_pos, v_swirl=0.5, r_c=0.1):
    r = [a - b for a, b in zip(mpv(eval_pos), mpv(source_pos))]
    d = mpmath.sqrt(m_dot(r, r))
    if d < mpmath.mpf(1e-30) or (d / mp(r_c)) * -2 < -700:
        return [mpmath.mpf(0)] * 3
    scale = -(mp(v_swirl) ** 2 / d) * mpmath.exp(-2 * d / mp(r_c))
    return [scale * x / d for x in r]


def magnus_built(rho_f, v_swirl, r_c, Gamma):
    """What the constructor row reads: the force and the acceleration of fixed vectors under these constants."""
    force = magnus_force([1.0, 0.0, 0.0], [0.0, 1.0, 0.0], mpmath.mpf(2), [0.1, 0.2, 0.3], [0.0, 0.5, 0.0],
                         rho_f=rho_f, Gamma=Gamma)
    return force + coulomb_accel([1.0, 0.5, 0.25], [0.0, 0.0, 0.0], v_swirl=v_swirl, r_c=r_c)


def magnus_built_sample(rng):
    """Constants of any size, with r_c large enough beside |(1, 0.5, 0.25)| that the acceleration is not cut off."""
    return {"rho_f": log_uniform(rng, *FULL), "v_swirl": log_uniform(rng, 1e-150, 1e150, signed=True),
            "r_c": log_uniform(rng, 0.01, 1e300), "Gamma": log_uniform(rng, *FULL)}


def gravity_dilation(B_field, omega_drive, v_swirl=1093845.63, B_saturation=100.0):
    decades = mpmath.log10(omega_drive) if omega_drive > 0 else 0
    out = []
    for b in B_field:
        s = mpmath.sqrt(m_dot(mpv(b), mpv(b))) / mp(B_saturation) * decades
        out.append(min(max(1 - s * s, mpmath.mpf(0)), mpmath.mpf(1)))
    return out


def gravity_dilation_sample(rng):
    saturation = log_uniform(rng, *POSITIVE)
    return {"B_field": vectors(rng, 4, saturation * 1e-3, saturation * 0.2), "omega_drive": log_uniform(rng, 1, 1e12),
            "B_saturation": saturation}


def coulomb_sample(power):
    """Radii about as large as r_c, of any size, and a Lambda for which Lambda / r_c^power is a normal double."""
    def sample(rng):
        size = log_uniform(rng, *POSITIVE)
        middle = power * math.log10(size)
        low, high = max(-300.0, middle - 300.0), min(300.0, middle + 300.0)
        return {"radii": [size * log_uniform(rng, 1e-3, 1e3, signed=True) for _ in range(4)],
                "Lambda": log_uniform(rng, 10.0 ** low, 10.0 ** high, signed=True),
                "r_c": size * log_uniform(rng, 1e-3, 1e3)}
    return sample


def radiation_reference(arg0, arg1, arg2, arg3, arg4):
    beta = arg2 / arg4
    return 2 * arg0 / mpmath.mpf(3e8) * arg1 * (arg3 / arg4) * beta / (1 - beta * beta)


def radiation_sample(rng):
    x5 = log_uniform(rng, *FULL)
    beta = (1 - log_uniform(rng, 1e-15, 1.0, signed=True)) * rng.choice([-1.0, 1.0]) if rng.random() < 0.3 else \
        log_uniform(rng, 1e-100, 1e100, signed=True)
    return {"arg0": log_uniform(rng, *FULL), "arg1": log_uniform(rng, 1e-150, 1e150, signed=True),
            "arg2": float(beta * x5), "arg3": log_uniform(rng, *FULL), "arg4": x5}


def van_der_pol_sample(rng):
    x = (1 - log_uniform(rng, 1e-15, 1.0, signed=True)) * rng.choice([-1.0, 1.0]) if rng.random() < 0.3 else \
        log_uniform(rng, 1e-150, 1e150, signed=True)
    return {"arg0": float(x), "arg1": log_uniform(rng, 1e-100, 1e100, signed=True),
            "arg2": log_uniform(rng, 1e-100, 1e100, signed=True)}


def potential_temperature_sample(rng):
    """Pressures of any size, and exponents R / cp of any size up to 2, so that many powers stay in T's range."""
    p0, p = log_uniform(rng, *POSITIVE), log_uniform(rng, *POSITIVE)
    exponent = log_uniform(rng, 1e-300, 2.0, signed=True)
    cp = log_uniform(rng, 1e-100, 1e100)
    return {"T": log_uniform(rng, 1e-150, 1e150, signed=True), "p0": p0, "p": p, "R": float(exponent * cp), "cp": cp}


def timelike_reference(grad_chi):
    g = mpv(grad_chi)
    n = mpmath.sqrt(g[0] ** 2 - g[1] ** 2 - g[2] ** 2 - g[3] ** 2)
    return [x / n for x in g]


def timelike_sample(rng):
    """A timelike gradient of any size: its spatial part at most 0.9 of its time part."""
    size = log_uniform(rng, *POSITIVE)
    spatial = rng.normal(size=3)
    spatial *= rng.uniform(0.0, 0.9) / np.linalg.norm(spatial)
    return {"grad_chi": [size * float(rng.choice([-1.0, 1.0]))] + [size * float(x) for x in spatial]}


ROWS = [
    # Clock-field EFT
    formula("ClockFieldEFT.c13", lambda c1, c3: c1 + c3, {"c1": FULL, "c3": FULL}, args={"c1": 0.1, "c3": 0.2},
            scale=("c1", "c3")),
    formula("ClockFieldEFT.tensor_speed", lambda c13, c: c / mpmath.sqrt(1 - c13),
            {"c13": (1e-300, 0.99, "signed"), "c": POSITIVE}, args={"c13": 0.3, "c": 299792458.0}, scale=("c",)),
    Row("ClockFieldEFT.tensor_speed_fractional_offset", args={"c13": 0.3},
        closed_form=ClosedForm(offset_reference, cases=({"c13": 1e-17}, {"c13": 1e-9}, {"c13": -1e-12}),
                               sample=lambda rng: {"c13": log_uniform(rng, 1e-300, 0.99, signed=True)})),
    Row("ClockFieldEFT.satisfies_gw170817", args={"c13": 1e-16},
        closed_form=ClosedForm(gw170817_verdict, result=float, sample=near_the_bound,
                               cases=({"c13": 1e-17, "tolerance": 1e-18},))),
    formula("ClockFieldEFT.constraints",
            lambda c1, c3, tolerance=1e-15: [c1 + c3, 1 / mpmath.sqrt(1 - c1 - c3), offset_reference(c1 + c3)],
            {"c1": (1e-300, 0.45, "signed"), "c3": (1e-300, 0.45, "signed")},
            result=lambda r: [r.c13, r.tensor_speed, r.tensor_speed_fractional_offset],
            args={"c1": 2e-16, "c3": -1e-16}, names={"c1": ("c13",), "c3": ("c13",)},
            default=Default(all=False, why=(
                "c13 = c1 + c3 enters 1/sqrt(1 - c13) - 1, which has no degree in the three numbers together; at c13 "
                "= 1e-16 it is c13 / 2 to 1e-9 until 2^30"))),
    formula("ClockFieldEFT.poisson_source", lambda rho_matter, G_eff: 4 * mpmath.pi * rho_matter * G_eff,
            {"rho_matter": FULL, "G_eff": POSITIVE}, args={"rho_matter": 2.0, "G_eff": 0.5},
            scale=(Scale(("rho_matter",), name="rho"), Scale(("G_eff",), name="G"))),
    formula("ClockFieldEFT.effective_gravity_from_potential_gradient", lambda grad_chi: -grad_chi,
            {"grad_chi": FULL}, args={"grad_chi": 0.5}, scale=("grad_chi",)),
    formula("ClockFieldEFT.unit_timelike_from_gradient_minkowski", timelike_reference, {}, sample=timelike_sample,
            args={"grad_chi": [2.0, 0.1, 0.2, 0.3]}, names={"grad_chi": ("gradient",)},
            scale=Scale(("grad_chi",), degree=0)),
    # Biot-Savart kernels
    Row("BiotSavart.compute_velocity", args={"curve": TREFOIL, "grid_points": LIFTED[:6]},
        scale=Scale(("curve", "grid_points"), degree=-1, ks=POLYLINE_KS, rel=1e-11, why=POLYLINE_CORE),
        default=Default(odd_rel=1e-11, why=POLYLINE_CORE,
                        opt_out=at("lengths", steps=(*SMALLER, "x0.1"), reason=KERNEL_VOLUME))),
    # The grid helpers take fields, not positions.
    Row("BiotSavart.compute_vorticity", args={"arg0": FIELD, "arg1": [4, 4, 4], "arg2": 0.5},
        default=Default(points=())),
    Row("BiotSavart.extract_interior", args={"arg0": FIELD, "arg1": [4, 4, 4], "arg2": 1}, default=Default(points=())),
    Row("BiotSavart.compute_invariants", args={"arg0": FIELD[:8], "arg1": FIELD[8:16], "arg2": np.linspace(1, 2, 8)},
        default=Default(points=())),
    Row("biot_savart_velocity", args={"r": [0.1, 0.2, 3.0], "filament_points": TREFOIL, "tangent_vectors": TANGENTS},
        non_finite=NonFinite(exempt={
            "r[1]=nan": "the library's rule: a sample at a distance that is not a number is skipped, every one here",
            "filament_points[13][1]=nan": "the library's rule: a sample at a distance that is not a number is "
                                          "skipped"}),
        # From 2^340 on |R|^3 of the plain terms overflows: they are formed in exact power-of-two frames there.
        scale=Scale(("r", "filament_points", "tangent_vectors"), degree=-1, ks=(1, -1, 10, -10, 80, 300, 340, 600, 900),
                    why="samples nearer than 1e-6 are skipped, a length: the relation holds from size 2^-18 up"),
        default=Default(opt_out=below("lengths", "all", reason=SAMPLE_CUT))),
    Row("biot_savart_velocity_grid", args={"polyline": TREFOIL, "grid": LIFTED[:6]},
        scale=Scale(("polyline", "grid"), degree=-1, ks=POLYLINE_KS, rel=1e-11, why=POLYLINE_CORE),
        default=Default(odd_rel=1e-11, why=POLYLINE_CORE,
                        opt_out=at("lengths", steps=(*SMALLER, "x0.1"), reason=KERNEL_VOLUME))),
    # Degree 1 in the points and rc together at every k: past 2^+-200 the pairs are summed in the polygon's edge frame.
    Row("calculate_neumann_self_energy", args={"points": TREFOIL, "rc": 0.1}),
    # Degree 0 in the points and rc together at every k: the distance floor is 1e-30 of rc's binade.
    Row("calculate_core_repulsion", args={"points": TREFOIL, "rc": 2.0},
        default=Default(opt_out=at("rc", steps=(*SMALLER, "x0.1"), reason="a pair counts only where q exceeds 0.1"))),
    Row("calculate_length", args={"points": TREFOIL}),
    # Degree -1 at every k: a corner is straight by 1e-20 of its own size, and a polygon whose longest edge lies past
    # 2^+-190 is measured in its edge frame.
    Row("calculate_curvature_penalty", args={"points": TREFOIL}),
    # Degree 0 in the points and rc together (the default), and in the points alone without a regularisation.
    Row("calculate_writhe", args={"points": TREFOIL, "rc": 0.1},
        scale=Scale(("points",), degree=0, given={"rc": 0.0}, name="rc=0")),
    Row("calculate_bs_cutoff_energy_scan", args={"points": TREFOIL, "tangents": TANGENTS,
                                                 "ds_arr": np.linalg.norm(TANGENTS, axis=1),
                                                 "a_values": [0.05, 0.1, 0.2]},
        non_finite=NonFinite(exempt={"points[13][1]=nan": CUTOFF_RULE}),
        default=CUTOFF_DEFAULT),
    Row("calculate_bs_cutoff_energy", args={"points": TREFOIL, "tangents": TANGENTS,
                                            "ds_arr": np.linalg.norm(TANGENTS, axis=1), "a_cutoff": 0.1},
        non_finite=NonFinite(exempt={"points[13][1]=nan": CUTOFF_RULE}),
        default=CUTOFF_DEFAULT),
    # Fluid dynamics
    formula("compute_pressure_field", lambda velocity_magnitude, rho_ae, P_infinity: bernoulli_reference(
                velocity_magnitude, rho_ae, P_infinity), {}, sample=bernoulli_sample("rho_ae", "P_infinity"), why=SUM_TERMS,
            args={"velocity_magnitude": [0.5, 1.0, 2.0], "rho_ae": 2.0, "P_infinity": 1.0},
            scale=Scale(("rho_ae", "P_infinity"))),
    formula("compute_velocity_magnitude", lambda velocity: [mpmath.sqrt(m_dot(mpv(v), mpv(v))) for v in velocity],
            {}, sample=lambda rng: {"velocity": vectors(rng)}, args={"velocity": TANGENTS[:6]},
            scale=Scale(("velocity",))),
    Row("evolve_positions_euler",
        non_finite="the update is made on a copy and nothing comes back: there is no result to carry a number"),
    formula("compute_vorticity#1", lambda grad: [mp(grad[2][1]) - mp(grad[1][2]), mp(grad[0][2]) - mp(grad[2][0]),
                                                 mp(grad[1][0]) - mp(grad[0][1])], {},
            sample=lambda rng: {"grad": vectors(rng, 3)},
            args={"grad": [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [0.7, 0.8, 0.9]]}, scale=Scale(("grad",)),
            non_finite=NonFinite(exempt=unread("grad[1][1]=nan", why="a diagonal entry of the gradient; the curl "
                                                                      "reads the others"))),
    formula("compute_vorticity#2", vorticity_2d_reference, {}, sample=vorticity_2d_sample,
            cases=({"u": [0.0] * 16, "v": [(-1.5e308, 1.5e308)[i % 2] for i in range(16)], "nx": 4, "ny": 4, "dx": 4.0,
                    "dy": 1.0},
                   {"u": [0.0] * 16, "v": [1e10 * i for i in range(16)], "nx": 4, "ny": 4, "dx": 1.5e308, "dy": 1.0}),
            args={"u": np.linspace(0, 1, 16) ** 2, "v": np.linspace(1, 0, 16) ** 3, "nx": 4, "ny": 4, "dx": 0.5,
                  "dy": 0.25}, why=SUM_TERMS,
            scale=(Scale(("u", "v"), name="fields"), Scale(("dx", "dy"), degree=-1, name="spacings"))),
    *(formula(name, lambda dv_dx, du_dy: (dv_dx - du_dy) / 2, {"dv_dx": FULL, "du_dy": FULL},
              cases=({"dv_dx": 1.5e308, "du_dy": -1.5e308},), args={"dv_dx": 0.75, "du_dy": -0.5},
              scale=("dv_dx", "du_dy"))
      for name in ("swirl_clock_rate", "local_rotation_rate")),
    *(formula(name, lambda dv_dx, du_dy: dv_dx - du_dy, {"dv_dx": FULL, "du_dy": FULL},
              args={"dv_dx": 0.75, "du_dy": -0.5}, scale=("dv_dx", "du_dy"))
      for name in ("vorticity_z_2D", "local_circulation_density")),
    Row("swirl_clock_factor_from_speed", args={"v_norm": 1e6, "c": 299792458.0},
        non_finite=NonFinite(exempt={"*=nan": "the library's rule: a NaN inside the root gives 0"}),
        closed_form=ClosedForm(clock_factor, cases=({"v_norm": 299792457.9, "c": 299792458.0},
                                                    {"v_norm": 1e-3, "c": 299792458.0}),
                               sample=lambda rng: {"v_norm": 299792458.0 * (1 - log_uniform(rng, 1e-15, 1.0)),
                                                   "c": 299792458.0}),
        scale=Scale(("v_norm", "c"), degree=0)),
    formula("vorticity_from_curvature", lambda V, R: V / R, {"V": FULL, "R": FULL}, args={"V": 3.0, "R": 0.5},
            scale=("V", "R"), degree=0),
    *(formula(name, lambda rho, c, share=share: rho * c ** 2 * share, {"rho": FULL, "c": FULL},
              args={"rho": 1.5, "c": 3.0}, scale=(Scale(("rho",), name="rho"), Scale(("c",), degree=2, name="c")))
      for name, share in (("vortex_pressure_drop", 0.5), ("vortex_transverse_pressure_diff", 0.25))),
    formula("swirl_energy", lambda rho, omega: rho * omega ** 2 / 2, {"rho": FULL, "omega": FULL},
            args={"rho": 1.5, "omega": 3.0},
            scale=(Scale(("rho",), name="rho"), Scale(("omega",), degree=2, name="omega"))),
    formula("swirl_energy_density_from_speed", lambda rho, v_norm: rho * v_norm ** 2 / 2,
            {"rho": FULL, "v_norm": FULL}, args={"rho": 1.5, "v_norm": 3.0},
            scale=(Scale(("rho",), name="rho"), Scale(("v_norm",), degree=2, name="speed"))),
    formula("swirl_tension_energy_density", lambda rho, omega, ell: rho * ell ** 2 * omega ** 2 / 2,
            {"rho": FULL, "omega": FULL, "ell": FULL}, args={"rho": 1.5, "omega": 3.0, "ell": 0.25},
            scale=(Scale(("rho",), name="rho"), Scale(("ell",), degree=2, name="ell"))),
    formula("potential_vorticity", lambda fa, zeta_r, h: (fa + zeta_r) / h, {"fa": FULL, "zeta_r": FULL, "h": FULL},
            cases=({"fa": 1.5e308, "zeta_r": 1.5e308, "h": 4.0},),
            args={"fa": 1e-4, "zeta_r": 3e-5, "h": 2.0}, scale=("fa", "zeta_r", "h"), degree=0),
    formula("bernoulli_pressure_potential", lambda velocity_squared, V: velocity_squared / 2 - V,
            {"velocity_squared": POSITIVE, "V": FULL}, args={"velocity_squared": 3.0, "V": 0.25},
            scale=("velocity_squared", "V")),
    formula("rossby_number", lambda U, omega, d: U / (2 * omega * d), {"U": FULL, "omega": FULL, "d": FULL},
            args={"U": 3.0, "omega": 0.5, "d": 2.0},
            scale=(Scale(("U", "d"), degree=0, name="lengths"), Scale(("omega",), degree=-1, name="omega"))),
    formula("ekman_number", lambda nu, omega, H: nu / (omega * H * H), {"nu": FULL, "omega": FULL, "H": FULL},
            args={"nu": 1e-6, "omega": 0.5, "H": 2.0},
            scale=(Scale(("nu", "omega"), degree=0, name="rates"), Scale(("H",), degree=-2, name="H"))),
    formula("cylinder_mass", lambda rho, R, H: rho * mpmath.pi * R * R * H, {"rho": FULL, "R": FULL, "H": FULL},
            args={"rho": 1.5, "R": 0.5, "H": 2.0},
            scale=(Scale(("rho", "H"), degree=2, name="rho H"), Scale(("R",), degree=2, name="R"))),
    formula("cylinder_inertia", lambda mass, R: mass * R * R / 2, {"mass": FULL, "R": FULL},
            args={"mass": 1.5, "R": 0.5},
            scale=(Scale(("mass",), name="mass"), Scale(("R",), degree=2, name="R"))),
    formula("torque", lambda inertia, alpha: inertia * alpha, {"inertia": FULL, "alpha": FULL},
            args={"inertia": 1.5, "alpha": 0.5}, scale=("inertia", "alpha"), degree=2),
    formula("laplacian_phi", lambda d2phidx2, d2phidy2, d2phidz2: d2phidx2 + d2phidy2 + d2phidz2,
            {"d2phidx2": FULL, "d2phidy2": FULL, "d2phidz2": FULL},
            cases=({"d2phidx2": 1.5e308, "d2phidy2": 1.5e308, "d2phidz2": -1.7e308},), why=SUM_TERMS,
            args={"d2phidx2": 1.5, "d2phidy2": 0.5, "d2phidz2": -0.25},
            scale=("d2phidx2", "d2phidy2", "d2phidz2")),
    formula("solid_body_rotation_vorticity", lambda omega: 2 * omega, {"omega": FULL}, args={"omega": 1.5},
            scale=("omega",)),
    formula("couette_vorticity", lambda alpha: -alpha, {"alpha": FULL}, args={"alpha": 1.5}, scale=("alpha",)),
    formula("kairos_energy_trigger",
            lambda rho, omega, Ce: mpmath.mpf(1 if rho * omega ** 2 / 2 > rho * Ce ** 2 / 2 else 0),
            {"rho": FULL, "omega": FULL, "Ce": FULL}, result=float,
            cases=({"rho": 1.0, "omega": 1e200, "Ce": 1e190}, {"rho": 1e-300, "omega": 1e-100, "Ce": 1e-110}),
            args={"rho": 1.0, "omega": 2.0, "Ce": 1.0}, scale=("omega", "Ce"), degree=0,
            non_finite=NonFinite(exempt={"omega=*inf": "an infinite swirl energy exceeds the finite threshold: True "
                                                       "is the honest answer"})),
    formula("compute_helicity#1", lambda velocity, vorticity, dV: mpmath.fsum(
                m_dot(mpv(a), mpv(b)) for a, b in zip(velocity, vorticity)) * dV, {},
            sample=lambda rng: {"velocity": vectors(rng), "vorticity": vectors(rng), "dV": log_uniform(rng, *FULL)},
            args={"velocity": TANGENTS[:6], "vorticity": LIFTED[:6], "dV": 0.5}, why=SUM_TERMS,
            scale=(Scale(("velocity",), name="velocity"), Scale(("dV",), name="dV"))),
    Row("compute_helicity#2", default=Default(points=(), odd_rel=2.0 ** -20, why=(
        "single precision: each product and the running sum round at 2^-24, a few of them per term"), opt_out={
            **at("arg0", "arg1", steps=("k=+300", "k=-300", *EXTREMES, "x1e+100", "x1e-100"), reason=IN_FLOAT),
            **at("all", steps=("k=+100", "k=-100", "k=+300", "k=-300", *EXTREMES, "x1e+100", "x1e-100"),
                 reason=IN_FLOAT)})),
    formula("circulation_surface_integral", lambda omega_field, dA_field: mpmath.fsum(
                m_dot(mpv(a), mpv(b)) for a, b in zip(omega_field, dA_field)), {},
            sample=lambda rng: {"omega_field": vectors(rng), "dA_field": vectors(rng)},
            cases=({"omega_field": [[1e300, 1e300, 1e-300]], "dA_field": [[1e10, -1e10, 1.0]]},),
            args={"omega_field": TANGENTS[:6], "dA_field": LIFTED[:6]}, why=SUM_TERMS,
            scale=(Scale(("omega_field",), name="omega"), Scale(("dA_field",), name="dA"))),
    formula("enstrophy", lambda omega_squared, ds_area: mpmath.fsum(
                mp(a) * mp(b) for a, b in zip(omega_squared, ds_area)), {},
            sample=lambda rng: {"omega_squared": [log_uniform(rng, *POSITIVE) for _ in range(4)],
                                "ds_area": [log_uniform(rng, *POSITIVE) for _ in range(4)]},
            cases=({"omega_squared": [1e300, 1e300, 1.0], "ds_area": [1e10, -1e10, 1.0]},),
            args={"omega_squared": [0.5, 1.0, 2.0], "ds_area": [0.1, 0.2, 0.3]},
            scale=(Scale(("omega_squared",), name="omega"), Scale(("ds_area",), name="area"))),
    formula("compute_bernoulli_pressure", lambda velocity_magnitude, rho, p_inf: bernoulli_reference(
                velocity_magnitude, rho, p_inf), {}, sample=bernoulli_sample("rho", "p_inf"),
            why=SUM_TERMS, args={"velocity_magnitude": [0.5, 1.0, 2.0], "rho": 2.0, "p_inf": 1.0},
            scale=Scale(("rho", "p_inf"))),
    formula("pressure_gradient", pressure_gradient_reference, {}, sample=pressure_sample, result=flat,
            cases=({"pressure_field": [[(-1.5e308, 1.5e308)[(i + j) % 2] for j in range(4)] for i in range(3)],
                    "dx": 4.0, "dy": 4.0},
                   {"pressure_field": [[1e10 * (i + 2 * j) for j in range(4)] for i in range(3)], "dx": 1.5e308,
                    "dy": 1.7e308}),
            args={"pressure_field": (np.arange(20.0).reshape(4, 5) ** 2 / 7).tolist(), "dx": 0.5, "dy": 0.25},
            scale=(Scale(("pressure_field",), name="pressure"), Scale(("dx",), degree=(-1.0, 0.0, 0.0), name="dx"),
                   Scale(("dy",), degree=(0.0, -1.0, 0.0), name="dy"))),
    formula("grad_phi", lambda phi_grad: mpv(phi_grad), {}, sample=lambda rng: {"phi_grad": vector(rng)},
            args={"phi_grad": [0.5, -1.0, 2.0]}, scale=("phi_grad",)),
    formula("compute_kinetic_energy", lambda velocity, rho_ae: mpmath.fsum(
                m_dot(mpv(v), mpv(v)) for v in velocity) * rho_ae / 2, {},
            sample=lambda rng: {"velocity": vectors(rng), "rho_ae": log_uniform(rng, *FULL)},
            args={"velocity": TANGENTS[:6], "rho_ae": 0.5},
            scale=(Scale(("velocity",), degree=2, name="velocity"), Scale(("rho_ae",), name="rho"))),
    # The divergence test is absolute by definition, |div| < 1e-8: it holds for gradients of order 1 (see the
    # conventions guide), so no scaling is stated.
    formula("is_incompressible", lambda dudx, dvdy, dwdz: mpmath.mpf(
                1 if abs(mp(dudx[0]) + mp(dvdy[1]) + mp(dwdz[2])) < mpmath.mpf(1e-8) else 0), {}, result=float,
            sample=lambda rng: {"dudx": [log_uniform(rng, 1e-12, 1e-4, signed=True), 1.0, 2.0],
                                "dvdy": [3.0, log_uniform(rng, 1e-12, 1e-4, signed=True), 4.0],
                                "dwdz": [5.0, 6.0, log_uniform(rng, 1e-12, 1e-4, signed=True)]},
            args={"dudx": [1.0, 0.5, 0.25], "dvdy": [0.5, -0.75, 0.25], "dwdz": [0.5, 0.25, -0.25]},
            non_finite=NonFinite(exempt=unread("dudx[1]*", "dudx[2]*", "dvdy[0]*", "dvdy[2]*", "dwdz[0]*",
                                               "dwdz[1]*", why="the divergence takes dudx[0], dvdy[1] and dwdz[2]")),
            # The gradients 1e100 times these sum to a divergence of rounding, far above the absolute bound.
            default=Default(opt_out={"all x1e+100": (
                "An absolute test, as defined: |dudx[0] + dvdy[1] + dwdz[2]| < 1e-8")})),
    Row("dipole_field_at_point", args={"r": [1.0, 0.5, 0.25], "m": [0.0, 0.0, 1.0]},
        default=Default(opt_out={**below("lengths", "all", reason="zero where |r| < 1e-12", but=("k=-30",)),
                                 "move *": "a point dipole m at the origin"})),
    # The field of degree -1 in the lengths at every k from size 1 up: a wire and grid wider than 2^301 are summed pair
    # by pair, each pair past the plain range in power-of-two frames of its own.
    Row("biot_savart_wire_grid", default=Default(
        points=("wire_points", "X", "Y", "Z"),
        opt_out=below("lengths", "all", reason=FIELD_CUT, but=("k=-30",)))),
    Row("dipole_ring_field_grid", default=Default(
        points=("positions", "X", "Y", "Z"), opt_out=below("lengths", "all", reason=FIELD_CUT, but=("k=-30",)))),
    # The potential of degree 0 in the lengths at every k from size 1 up, summed pair by pair past 2^301.
    Row("biot_savart_vector_potential_grid", args={"polyline": TREFOIL, "grid": LIFTED[:6]}, default=Default(
        opt_out=below("lengths", "all", reason=FIELD_CUT, but=("k=-30",)))),
    formula("curl3d_central", curl_reference, {}, sample=curl_sample, result=flat, args={"spacing": 0.5},
            cases=({"vel": np.fromfunction(lambda i, j, k, c: np.where((i + j + k + c) % 2 == 0, 1.5e308, -1.5e308),
                                           (3, 3, 3, 3)), "spacing": 4.0},
                   {"vel": 1e10 * np.arange(81.0).reshape(3, 3, 3, 3), "spacing": 1.5e308}),
            why=SUM_TERMS, scale=(Scale(("vel",), name="vel"), Scale(("spacing",), degree=-1, name="spacing"))),
    # Frenet frames and helicity
    Row("compute_frenet_frames", args={"arg0": TREFOIL},
        default=Default(points=("arg0",))),
    # Tangents and normals: no positions. The curvature is of degree 1 in the tangents at every k, |T[i+1] - T[i-1]|
    # taken past the range of its square.
    Row("compute_curvature_torsion", args={"arg0": TANGENTS, "arg1": np.roll(TANGENTS, 1, 0)},
        default=Default(points=())),
    # Positions moved by velocity times the two numbers: positions and velocities are lengths together.
    *rows("evolve_vortex_knot", "rk4_integrate", args={"arg0": TREFOIL, "arg1": TANGENTS, "arg2": 0.01, "arg3": 1.0},
          default=Default(points=("arg0",), lengths=("arg0", "arg1"))),
    # Magnus integrator: the constructor's numbers are read by the force. The definition's cuts are absolute (no
    # curvature term for a radius up to 1e-30, no acceleration within 1e-30 of the source or past exp(-700)): the
    # conventions guide gives their range, and no scaling is stated for the acceleration.
    formula("MagnusBernoulliIntegrator.__init__", magnus_built, {}, sample=magnus_built_sample, result=flat,
            args={"rho_f": 1.0, "v_swirl": 0.5, "r_c": 0.1, "Gamma": 1.0},
            read=lambda result, obj: (obj.compute_magnus_force([1.0, 0.0, 0.0], [0.0, 1.0, 0.0], 2.0,
                                                               [0.1, 0.2, 0.3], [0.0, 0.5, 0.0]),
                                      obj.compute_swirl_coulomb_accel([1.0, 0.5, 0.25], [0.0, 0.0, 0.0]))),
    # The methods' rows call an integrator whose rho_f Gamma (1e350) and v_swirl^2 (1e320) overflow, and whose r_c
    # lets points 1e202 apart feel the acceleration.
    formula("MagnusBernoulliIntegrator.compute_magnus_force",
            lambda **arguments: magnus_force(**arguments, rho_f=1e200, Gamma=1e150), {}, why=SUM_TERMS,
            instance=lambda: _native.MagnusBernoulliIntegrator(1e200, 1e160, 1e200, 1e150),
            sample=lambda rng: {"tangent": vector(rng, 1e-300, 1e-50), "normal": vector(rng, 1e-300, 1.0),
                                "curvature_radius": log_uniform(rng, 1e-29, 1e300),
                                "v_knot": vector(rng, 1e-300, 1e-50), "v_bg": vector(rng, 1e-300, 1e-250)},
            cases=({"tangent": [1e-200, 1e-200, 0.0], "normal": [0.0, 0.0, 0.0], "curvature_radius": 1.0,
                    "v_knot": [1e-200, 1e-200, 1e-300], "v_bg": [0.0, 0.0, 0.0]},
                   {"tangent": [1e200, 1e200, 0.0], "normal": [0.0, 0.0, 0.0], "curvature_radius": 1.0,
                    "v_knot": [1e200, 1e200, 1e-300], "v_bg": [0.0, 0.0, 0.0]}),
            args={"tangent": [1.0, 0.0, 0.0], "normal": [0.0, 1e-200, 0.0], "curvature_radius": 2.0,
                  "v_knot": [1e-201, 2e-201, 3e-201], "v_bg": [0.0, 5e-201, 0.0]},
            scale=Scale(("normal", "v_knot", "v_bg")),
            non_finite=NonFinite(exempt={"curvature_radius=nan": "the library's rule: a radius not above 1e-30, "
                                                                 "NaN among them, adds no curvature term"})),
    formula("MagnusBernoulliIntegrator.compute_swirl_coulomb_accel",
            lambda **arguments: coulomb_accel(**arguments, v_swirl=1e160, r_c=1e200), {},
            instance=lambda: _native.MagnusBernoulliIntegrator(1e200, 1e160, 1e200, 1e150),
            sample=lambda rng: {"eval_pos": vector(rng, 1e13, 1e202), "source_pos": vector(rng, 1e-300, 1e-100)},
            cases=({"eval_pos": [1e-31, 0.0, 0.0], "source_pos": [0.0, 0.0, 0.0]},),
            args={"eval_pos": [1e13, 5e12, 2.5e12], "source_pos": [0.0, 0.0, 0.0]},
            default=Default(opt_out=at("lengths", "eval_pos", steps=("k=+600", "k=+900"), reason=(
                "r_c is the integrator's own length")))),
    # Time field
    *(formula(name, smoothed_potential, {}, sample=potential_sample, why=SUM_TERMS,
              args={"positions": TREFOIL[:10], "vorticity": TANGENTS[:10], "epsilon": 0.3},
              scale=(Scale(("positions", "epsilon"), degree=0, name="lengths"),
                     Scale(("vorticity",), degree=2, name="vorticity")))
      for name in ("compute_gravitational_potential_gradient", "compute_gravitational_potential")),
    formula("compute_gravitational_potential_direct", direct_potential, {}, sample=potential_sample, why=SUM_TERMS,
            args={"positions": TREFOIL[:10], "vorticity": TANGENTS[:10], "epsilon": 0.3},
            scale=(Scale(("positions", "epsilon"), degree=-2, name="lengths"),
                   Scale(("vorticity",), name="vorticity"))),
    *(formula(name, dilation_reference, {}, sample=dilation_sample,
              args={"tangents": TANGENTS, "C_e": 1093845.63},
              scale=Scale(("tangents", "C_e"), degree=0, rel=1e-15, why=EXACT_RADICAND),
              default=Default(rel=1e-15, why=EXACT_RADICAND))
      for name in ("compute_time_dilation_map_sqrt", "compute_time_dilation_map")),
    formula("compute_time_dilation_map_linear", lambda tangents, C_e: dilation_reference(tangents, C_e, clamp=False),
            {}, sample=dilation_sample, args={"tangents": TANGENTS, "C_e": 2.0},
            scale=Scale(("tangents", "C_e"), degree=0, rel=1e-15, why=EXACT_RADICAND),
            default=Default(rel=1e-15, why=EXACT_RADICAND)),
    # Radiation, thermodynamics, swirl field
    formula("radiation_force", radiation_reference, {}, sample=radiation_sample, why=NEAR_ONE,
            cases=({"arg0": 1.0, "arg1": 1.0, "arg2": 1 - 2 ** -40, "arg3": 1.0, "arg4": 1.0},
                   {"arg0": 1.0, "arg1": 1.0, "arg2": -1e200, "arg3": 1e200, "arg4": 1e-100}),
            args={"arg0": 1.5e8, "arg1": 1.0, "arg2": 1.0, "arg3": 1.0, "arg4": 2.0},
            scale=(Scale(("arg2", "arg3", "arg4"), degree=0, name="speeds"), Scale(("arg0",), name="arg0"))),
    formula("van_der_pol_dx", lambda arg0, arg1: arg1, {"arg0": FULL, "arg1": FULL}, scale=("arg1",),
            non_finite=NonFinite(exempt=unread("arg0=*", why="dx/dt is y"))),
    formula("van_der_pol_dy", lambda arg0, arg1, arg2: (1 - arg0 ** 2) * arg2 * arg1 - arg0, {},
            sample=van_der_pol_sample, why=NEAR_ONE,
            cases=({"arg0": 1 + 2 ** -40, "arg1": 1.0, "arg2": 1e20}, {"arg0": 1e200, "arg1": 1e-200, "arg2": 1e-150}),
            args={"arg0": 0.5, "arg1": 1.5, "arg2": 2.0}),
    formula("compute_swirl_field", swirl_field_reference, {}, result=flat, rel=2e-5, absolute=2e-5, why=FLOAT_FIELD,
            sample=lambda rng: {"res": int(rng.integers(2, 12)), "time": float(rng.uniform(-10.0, 10.0))},
            args={"res": 4, "time": 0.5},
            default=Default(opt_out=at("time", steps=("k=+300", "k=+600", "k=+900", "x1e+100"), reason=(
                "time is taken in single precision")))),
    formula("potential_temperature", lambda T, p0, p, R, cp: T * (p0 / p) ** (R / cp), {},
            sample=potential_temperature_sample,
            why="the rounded exponent R / cp moves the power by up to |ln(p0 / p) R / cp| 2^-53: within 1e-12",
            cases=({"T": 300.0, "p0": 1e-200, "p": 1e200, "R": 1e-3, "cp": 1.0},
                   {"T": 1e-300, "p0": 1e300, "p": 1.0, "R": 2.0, "cp": 1.0}),
            args={"T": 300.0, "p0": 1e5, "p": 8e4, "R": 287.0, "cp": 1004.0},
            scale=(Scale(("p0", "p"), degree=0, name="pressures"), Scale(("T",), name="T"))),
    formula("entropy_from_theta", lambda cp, theta, dtheta: cp * dtheta / theta,
            {"cp": FULL, "theta": FULL, "dtheta": FULL}, args={"cp": 1004.0, "theta": 300.0, "dtheta": 0.5},
            scale=(Scale(("theta", "dtheta"), degree=0, name="temperatures"), Scale(("cp",), name="cp"))),
    formula("entropy_from_pv", lambda N, R, p, V, gamma: N * R / (gamma - 1) * (mpmath.log(V) + mpmath.log(p)),
            {"N": FULL, "R": FULL, "p": POSITIVE, "V": POSITIVE, "gamma": FULL}, why=SUM_TERMS,
            args={"N": 1.0, "R": 8.3, "p": 2.0, "V": 3.0, "gamma": 1.4},
            scale=(Scale(("N",), name="N"), Scale(("R",), name="R"))),
    formula("enthalpy", lambda internal_energy, p, V: internal_energy + p * V,
            {"internal_energy": FULL, "p": FULL, "V": FULL}, why=SUM_TERMS,
            cases=({"internal_energy": -1.5e308, "p": 1e200, "V": 2e108},),
            args={"internal_energy": 2.5, "p": 1.5, "V": 0.5},
            scale=(Scale(("internal_energy", "p"), name="p"), Scale(("internal_energy", "V"), name="V"))),
    # Single-filament evolution: the object's positions after a step.
    Row("TimeEvolution.__init__", args={"initial_positions": TREFOIL, "initial_tangents": TANGENTS},
        read=lambda result, obj: (obj.evolve(0.01, 1), obj.get_positions())[1],
        # The row reads a step of fixed length: the scale law needs it scaled by s^2.
        default=Default(opt_out={"lengths *": "under a time step scaled by s^2",
                                 **below("all", reason="samples nearer than 1e-6 are skipped")})),
    Row("TimeEvolution.evolve", args={"dt": 0.01, "steps": 1},
        instance=lambda: __import__("tolvane._native", fromlist=["_native"]).TimeEvolution(TREFOIL, TANGENTS),
        read=lambda result, obj: obj.get_positions()),
    # Vorticity dynamics
    formula("crocco_relation", lambda vorticity, rho, pressure_gradient: [x / rho for x in mpv(pressure_gradient)],
            {}, sample=lambda rng: {"vorticity": vector(rng), "rho": log_uniform(rng, *FULL),
                                    "pressure_gradient": vector(rng)},
            args={"vorticity": [0.1, 0.2, 0.3], "rho": 1.5, "pressure_gradient": [0.5, -1.0, 2.0]},
            scale=Scale(("rho", "pressure_gradient"), degree=0),
            non_finite=NonFinite(exempt=unread("vorticity*", why="the relation returns the pressure gradient over "
                                                                 "rho"))),
    formula("rotating_frame_rhs", lambda velocity, vorticity, grad_phi, grad_p, omega, rho: [
                -2 * c - g - q / rho for c, g, q in zip(m_cross(mpv(omega), mpv(velocity)), mpv(grad_phi),
                                                         mpv(grad_p))], {}, why=SUM_TERMS,
            sample=lambda rng: {"velocity": vector(rng), "vorticity": vector(rng), "grad_phi": vector(rng),
                                "grad_p": vector(rng), "omega": vector(rng), "rho": log_uniform(rng, *FULL)},
            cases=({"velocity": [1e200, 1e200, 1e-300], "vorticity": [0.0, 0.0, 0.0], "grad_phi": [0.0, 0.0, 0.0],
                    "grad_p": [0.0, 0.0, 1.0], "omega": [1e200, 1e200, 0.0], "rho": 1.0},),
            args={"velocity": [0.1, 0.2, 0.3], "vorticity": [0.0, 0.0, 1.0], "grad_phi": [0.5, -1.0, 2.0],
                  "grad_p": [1.0, 0.25, -0.5], "omega": [0.0, 0.0, 0.75], "rho": 1.5},
            scale=(Scale(("velocity", "grad_phi", "grad_p"), name="velocity"),
                   Scale(("omega", "grad_phi", "grad_p"), name="omega")),
            non_finite=NonFinite(exempt=unread("vorticity*", why="the right-hand side takes the Coriolis term of "
                                                                 "omega"))),
    formula("crocco_gradient", lambda velocity, vorticity, grad_phi, grad_p, rho: [
                q / rho + rho * c + g for c, g, q in zip(m_cross(mpv(vorticity), mpv(velocity)), mpv(grad_phi),
                                                          mpv(grad_p))], {}, why=SUM_TERMS,
            sample=lambda rng: {"velocity": vector(rng), "vorticity": vector(rng), "grad_phi": vector(rng),
                                "grad_p": vector(rng), "rho": log_uniform(rng, *FULL)},
            cases=({"velocity": [1e200, 1e200, 1e-300], "vorticity": [1e200, 1e200, 0.0], "grad_phi": [0.0, 0.0, 1.0],
                    "grad_p": [0.0, 0.0, 0.0], "rho": 1.0},),
            args={"velocity": [0.1, 0.2, 0.3], "vorticity": [0.0, 0.5, 1.0], "grad_phi": [0.5, -1.0, 2.0],
                  "grad_p": [1.0, 0.25, -0.5], "rho": 1.5},
            scale=Scale(("velocity", "grad_phi", "grad_p"))),
    formula("baroclinic_term", lambda grad_rho, grad_p, rho: [x / rho ** 2 for x in m_cross(mpv(grad_rho),
                                                                                            mpv(grad_p))], {},
            sample=lambda rng: {"grad_rho": vector(rng), "grad_p": vector(rng), "rho": log_uniform(rng, *FULL)},
            args={"grad_rho": [0.1, 0.2, 0.3], "grad_p": [1.0, 0.25, -0.5], "rho": 1.5},
            scale=(Scale(("grad_rho", "rho"), degree=-1, name="density"), Scale(("grad_p",), name="pressure"))),
    formula("compute_vorticity_rhs", lambda omega, grad_u, div_u, grad_rho, grad_p, rho: [
                m_dot(mpv(grad_u[i]), mpv(omega)) - div_u * mp(omega[i]) + b / rho ** 2
                for i, b in enumerate(m_cross(mpv(grad_rho), mpv(grad_p)))], {}, why=SUM_TERMS,
            sample=lambda rng: {"omega": vector(rng), "grad_u": vectors(rng, 3), "div_u": log_uniform(rng, *FULL),
                                "grad_rho": vector(rng), "grad_p": vector(rng), "rho": log_uniform(rng, *FULL)},
            cases=({"omega": [1e200, -1e200, 1.0], "grad_u": [[1e200, 1e200, 1.0], [1e200, 1e200, 2.0], [0.0, 0.0, 3.0]],
                    "div_u": 0.0, "grad_rho": [0.0, 0.0, 0.0], "grad_p": [0.0, 0.0, 0.0], "rho": 1.0},),
            args={"omega": [0.1, 0.2, 0.3], "grad_u": [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [0.7, 0.8, 0.9]],
                  "div_u": 0.25, "grad_rho": [0.5, -1.0, 2.0], "grad_p": [1.0, 0.25, -0.5], "rho": 1.5},
            scale=Scale(("omega", "grad_p"))),
    # Gravity formula set
    formula("ZUVGravity.compute_beltrami_shear", lambda B_field, Curl_B: [
                mpmath.sqrt(m_dot(c, c)) for c in (m_cross(mpv(b), mpv(k)) for b, k in zip(B_field, Curl_B))], {},
            sample=lambda rng: {"B_field": vectors(rng), "Curl_B": vectors(rng)},
            args={"B_field": TANGENTS[:6], "Curl_B": LIFTED[:6]},
            scale=(Scale(("B_field",), name="B"), Scale(("Curl_B",), name="curl"))),
    formula("ZUVGravity.compute_gravity_dilation", gravity_dilation, {}, sample=gravity_dilation_sample,
            args={"B_field": TANGENTS, "omega_drive": 10.0, "B_saturation": 100.0},
            scale=Scale(("B_field", "B_saturation"), degree=0),
            non_finite=NonFinite(exempt={
                **unread("v_swirl=*", why="the factor takes the field, the drive and the saturation"),
                "omega_drive=nan": "the library's rule: a drive not above 0, NaN among them, counts as no decade"})),
    formula("ZUVGravity.compute_helicity_density", lambda A_field, B_field: [
                m_dot(mpv(a), mpv(b)) for a, b in zip(A_field, B_field)], {}, why=SUM_TERMS,
            sample=lambda rng: {"A_field": vectors(rng), "B_field": vectors(rng)},
            cases=({"A_field": [[1e300, 1e300, 1.0]], "B_field": [[1e10, -1e10, 1.0]]},),
            args={"A_field": TANGENTS[:6], "B_field": LIFTED[:6]},
            scale=(Scale(("A_field",), name="A"), Scale(("B_field",), name="B"))),
    formula("ZUVGravity.compute_swirl_clock", lambda v_swirl_field, c: [
                clock_factor(mpmath.sqrt(m_dot(mpv(v), mpv(v))), c) for v in v_swirl_field], {},
            sample=lambda rng: dict(zip(("v_swirl_field", "c"), dilation_sample(rng).values())),
            args={"v_swirl_field": TANGENTS[:6] * 1e8, "c": 299792458.0},
            scale=Scale(("v_swirl_field", "c"), degree=0, rel=1e-15, why=EXACT_RADICAND),
            default=Default(rel=1e-15, why=EXACT_RADICAND)),
    formula("ZUVGravity.compute_swirl_coulomb_potential", lambda radii, Lambda, r_c: [
                -Lambda / mpmath.sqrt(mp(r) ** 2 + r_c ** 2) for r in radii], {},
            sample=coulomb_sample(1), args={"radii": [0.0, 0.5, -1.0, 2.0], "Lambda": 1.5, "r_c": 0.25},
            scale=(Scale(("radii", "r_c"), degree=-1, name="lengths"), Scale(("Lambda",), name="Lambda"))),
    formula("ZUVGravity.compute_swirl_coulomb_force", lambda radii, Lambda, r_c: [
                -Lambda * mp(r) / (mp(r) ** 2 + r_c ** 2) ** mpmath.mpf(1.5) for r in radii], {},
            sample=coulomb_sample(2), args={"radii": [0.0, 0.5, -1.0, 2.0], "Lambda": 1.5, "r_c": 0.25},
            scale=(Scale(("radii", "r_c"), degree=-2, name="lengths"), Scale(("Lambda",), name="Lambda")),
            non_finite=NonFinite(exempt={"radii*=nan": "the library's rule: a radius whose denominator is not above 0 "
                                                       "(only NaN) gives force 0"})),
    formula("ZUVGravity.compute_swirl_energy_density", lambda v_field, rho_f: [
                m_dot(mpv(v), mpv(v)) * rho_f / 2 for v in v_field], {},
            sample=lambda rng: {"v_field": vectors(rng), "rho_f": log_uniform(rng, *FULL)},
            args={"v_field": TANGENTS[:6], "rho_f": 1.5},
            scale=(Scale(("v_field",), degree=2, name="v"), Scale(("rho_f",), name="rho"))),
    formula("ZUVGravity.compute_G_swirl", lambda v_swirl, t_p, F_max, r_c, c: v_swirl * c ** 5 * t_p ** 2 / (
                2 * F_max * r_c ** 2), {"v_swirl": FULL, "t_p": FULL, "F_max": POSITIVE, "r_c": POSITIVE,
                                        "c": (1e-100, 1e100)},
            args={"v_swirl": 1093845.63, "t_p": 5.39e-44, "F_max": 29.05, "r_c": 1.41e-15, "c": 299792458.0},
            scale=(Scale(("t_p", "r_c"), degree=0, name="lengths"), Scale(("v_swirl", "F_max"), degree=0, name="v F"),
                   Scale(("c",), degree=5, name="c"))),
    # Curve sampling, Gauss integrals, clearance, reach
    *rows("resample_closed_curve", "sample_curve", args={"points": TREFOIL, "n": 30},
          scale=Scale(("points",), degree=1), translation=Translation(("points",), rounding=4.0, moves=("",), why=(
              "the samples are positions: they round at the size of the shift"))),
    Row("sample_circle", args={"n": 12}),
    Row("compute_polygonal_gauss", args={"curve_a": TREFOIL, "curve_b": LIFTED, "same_curve": False},
        scale=Scale(("curve_a", "curve_b"), degree=0), translation=Translation(("curve_a", "curve_b")),
        default=Default(terms={".signed_integral": 1.0}, why=(
            "the linking number of these curves is 0: rounding's remainder of pair terms of size about 1"))),
    *rows("analyze_resolved_tube_clearance", "compute_topology_clearance",
          args={"curves": [TREFOIL, LIFTED], "core_radius": 0.05},
          scale=Scale(("curves", "core_radius"), degree=1),
          translation=Translation(("curves",), rel=1e-12, why=(
              "measured near the origin after an exact move onto one of the curves' own coordinates, which is not "
              "the shift itself: the rounding of the distances differs")),
          default=Default(opt_out=at("curves", steps=(*SMALLER, "x0.1"), reason=(
              "at least ceil(6 core_radius / mean edge)")))),
    # Curves 1024 widths out or farther are measured moved onto their own coordinates: the reach keeps to about an ulp
    # of the moved coordinates there (a few ulps nearer, at 1e3 widths), within the default translation's rounding.
    Row("compute_continuous_reach", args={"curves": [TREFOIL, LIFTED]},
        scale=Scale(("curves",), degree={"*count": 0, ".orth_residual": 0, ".refinement_tolerance": 0, "*": 1},
                    ks=(1, -1, 10, -10, 41, 42, -30, 80, -80, 300, -300, 600, -600, 900, -900), why=(
                        "curves whose longest edge lies beyond 2^-30 ... 2^40 (these, 0.77 long, from k = 42 and "
                        "-30) are measured in units of it; within, the tie band max(1, |reach|) 1e-5 is absolute "
                        "below reach 1 (kept), so the limiter reads TIE from k = -16 to -29")),
        default=Default(terms={".orth_residual": 1.0}, why="a residual of rounding, relative to 1")),
    # Measured in the reach's frame with length_abs_tol going along: lengths of degree 1, ratios, counts and verdicts
    # of degree 0 at every k, and moved as the reach.
    Row("analyze_smooth_resolved_tube", args={"curves": [TREFOIL, LIFTED]},
        default=Default(all=False, lengths=("curves", "length_abs_tol"), why=(
            "its tolerances are of two kinds, length_abs_tol a length and length_rel_tol a fraction, and the curves "
            "are scaled with the first under the lengths"),
            terms={".orthogonality_residual": 1.0, ".spline_length_error": 30.0})),
    # Filament systems: the velocities of degree -1 in the lengths at every k from size 1 up (a system beyond 2^+-200
    # is summed node by node, each term past the range in frames of its own), and the largest speed taken past the
    # range of its square. Below, the core (0.01) reaches its floor of 1e-30 from 2^-94 on.
    *rows("compute_filament_velocity", "compute_regularized_mutual_velocity",
          args=lambda: {"filaments": filaments(), "options": dict(OPTIONS)},
          default=Default(opt_out=at("lengths", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                     reason=CORE_FLOOR))),
    # A system scaled by s with its circulations scaled by s keeps its velocities and follows its path scaled by s in a
    # time scaled by s (dt scaled by s^2 with the circulations kept, the same law, left the double range at 2^+-600).
    Row("rk4_step", args=lambda: {"filaments": filaments(), "dt": 0.01, "options": dict(OPTIONS)},
        default=Default(lengths=("filaments.points", "options.a_sim", "options.core_radius", "dt",
                                 "filaments.circulation"),
                        opt_out=at("lengths", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                   reason=CORE_FLOOR))),
    Row("estimate_cfl_dt", args=lambda: {"filaments": filaments(), "options": dict(OPTIONS)},
        non_finite=NonFinite(gives={"filaments*=nan": (1e-6, CFL_RULE), "options.*=nan": (1e-6, CFL_RULE),
                                    "cfl=nan": (1e-6, CFL_RULE), "filaments*inf": (1e-6, CFL_INFINITE)}),
        default=Default(opt_out={
            **at("lengths", steps=("k=-30", "k=-100", "k=-300", "k=+100", "k=+300", "x1e+100", "x1e-100"),
                 reason=CFL_STEP),
            **at("cfl", steps=SMALLER, reason=CFL_STEP)})),
    Row("guard_topology_step", args={"before": [TREFOIL, LIFTED], "after": [TREFOIL + 0.01, LIFTED - 0.01],
                                     "contact_threshold": 0.05, "max_displacement": 0.02, "core_radius": 0.01},
        scale=Scale(("before", "after", "contact_threshold", "max_displacement", "core_radius"),
                    degree={".safe_dt_fraction": 0, "*": 1}),
        translation=Translation(("before", "after")),
        default=Default(opt_out=at("before", "after", steps=SMALLER, reason=(
            "counts as contact when finite and below `contact_threshold`")))),
    # Principal frame and rigid motion
    Row("compute_intrinsic_frame", args={"points": CLOUD, "weights": np.linspace(0.5, 1.5, 60)},
        scale=(Scale(("points",), degree={".eigenvalues": 2, ".axis_*": 0, "*": 1}),
               # Weights are relative: the frame must not depend on their common size (1e-31 is 2^-103).
               Scale(("weights",), degree=0, name="weights", ks=(1, -1, 10, -10, -110, 300, -300))),
        translation=Translation(("points",), rel=1e-3, moves=(".centroid",),
                                why="the centroid rounds at the size of the shift")),
    Row("compute_rigid_motion", args={"points": CLOUD, "velocity": SPIN, "weights": np.linspace(0.5, 1.5, 60)},
        scale=(Scale(("points", "velocity"), degree={".omega": 0, "*relative*": 0, "*": 1}),
               Scale(("velocity",), degree={".omega": 1, "*relative*": 0, ".centroid": 0, "*": 1}, name="velocity"),
               Scale(("weights",), degree=0, name="weights", ks=(1, -1, 10, -10, -110, 300, -300))),
        default=Default(terms={".deformation_field": 1.0, ".reconstruction_relative_error": 1.0}, why=(
            "a rigid motion leaves no deformation: its field and the reconstruction error are rounding's remainder of "
            "velocities of size about 1"))),
]
