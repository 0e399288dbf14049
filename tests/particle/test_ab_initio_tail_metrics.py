"""Tail-energy surrogate, relativistic metrics and the derivation printout of
the ab initio evaluator, against NumPy transcriptions of their definitions."""

from __future__ import annotations

import subprocess
import sys

import numpy as np
import pytest

R_C = 1.40897017e-15
PREFACTOR = 7.705979316274285e-10
DEFAULT_CIRCULATION = 9.683619203e-9
C_LIGHT = 299792458.0
FLOOR_ENTRY = 0.0010000000000143778  # sqrt(1 - 0.999999)


def ring(n, radius, centre=(0.0, 0.0, 0.0), tilt=0.0):
    t = np.arange(n) * 2 * np.pi / n
    pts = np.stack([radius * np.cos(t), radius * np.sin(t) * np.cos(tilt), radius * np.sin(t) * np.sin(tilt)], axis=1)
    return pts + np.asarray(centre)


def configured(native, filaments, **fields):
    evaluator = native.ParticleEvaluator([np.asarray(f).tolist() for f in filaments])
    config = native.TailApproxConfig()
    config.enabled = True
    for name, value in fields.items():
        setattr(config, name, value)
    evaluator.set_tail_approx_config(config)
    return evaluator


# --------------------------------------------------------------- NumPy tail


def unit(v):
    n = np.linalg.norm(v)
    return np.array([1.0, 0.0, 0.0]) if n < 1e-30 else v / n


def frame(points, i):
    n = len(points)
    t = unit(points[(i + 1) % n] - points[(i - 1) % n])
    a = np.array([0.0, 0.0, 1.0]) if abs(t[2]) < 0.9 else np.array([0.0, 1.0, 0.0])
    nn = unit(np.cross(a, t))
    b = unit(np.cross(t, nn))
    return t, np.cross(b, t), b


def velocity(filaments, x, fi, i, excl):
    v = np.zeros(3)
    for g, p in enumerate(filaments):
        n = len(p)
        if n < 2:
            continue
        nxt = np.roll(p, -1, axis=0)
        ds_bar = np.linalg.norm(nxt - p, axis=1).sum() / n
        w = int(np.ceil(excl / max(ds_bar, 1e-30)))
        w = 1 if w < 2 else w
        k = np.arange(n)
        keep = np.ones(n, bool) if g != fi else np.minimum(abs(k - i), n - abs(k - i)) > w
        r = x - (p + nxt) / 2
        q = (r * r).sum(axis=1) + 1e-24
        terms = PREFACTOR / (np.sqrt(q) * q)[:, None] * np.cross(nxt - p, r)
        v += terms[keep].sum(axis=0)
    return v


def numpy_tail(filaments, nr=8, na=8, r_min=1.25, r_max=8.0, factor=3.0):
    nr, na = max(1, nr), max(1, na)
    r_in = max(r_min, 1.01) * R_C
    r_out = max(r_max * R_C, 1.1 * r_in)
    edges = r_in + (np.arange(nr + 1) / nr) * (r_out - r_in)
    energy = 0.0
    for l, p in enumerate(filaments):
        m = len(p)
        if m <= 2:
            continue
        ds = np.linalg.norm(np.roll(p, -1, axis=0) - p, axis=1)
        excl = ds.sum() / m * factor
        for c in range(m):
            _, nn, b = frame(p, c)
            for s in range(nr):
                rho = (edges[s] + edges[s + 1]) * 0.5
                total = 0.0
                for a in range(na):
                    phi = (a + 0.5) * 2 * np.pi / na
                    y = p[c] + rho * (np.cos(phi) * nn + np.sin(phi) * b)
                    v = velocity(filaments, y, l, c, excl)
                    total += v @ v
                energy += (total / na) * 3.5e-7 * ((edges[s + 1] ** 2 - edges[s] ** 2) * np.pi * ds[c])
    return energy


# Two linked rings of core size, 9 and 7 points: the own-filament window and
# the other filament's full sum both matter.
PAIR = [ring(9, 2.0 * R_C), ring(7, 1.5 * R_C, centre=(2.0 * R_C, 0.0, 0.0), tilt=np.pi / 2)]


@pytest.mark.parametrize(
    "fields",
    [
        {},
        {"radial_samples": 3, "azimuth_samples": 5, "r_min_factor": 2.0, "r_max_factor": 4.0},
        {"r_min_factor": 1.25, "r_max_factor": 1.0, "exclusion_ds_factor": 1.5},
        {"radial_samples": 0, "azimuth_samples": -2, "r_min_factor": 0.5},
        {"exclusion_ds_factor": 0.0},
    ],
    ids=["defaults", "custom", "r_out_floor", "clamped_low", "no_window"],
)
def test_surrogate_matches_a_numpy_transcription(native, fields):
    evaluator = configured(native, PAIR, **fields)
    keys = {"radial_samples": "nr", "azimuth_samples": "na", "r_min_factor": "r_min", "r_max_factor": "r_max",
            "exclusion_ds_factor": "factor"}
    expected = numpy_tail(PAIR, **{keys[k]: v for k, v in fields.items()})
    got = evaluator.compute_tail_energy_surrogate_J()
    assert got > 0
    # Sums of a few thousand positive terms in another order: 1e-10 relative.
    assert got == pytest.approx(expected, rel=1e-10, abs=0)
    assert evaluator.compute_tail_energy_J(True) == got
    assert evaluator.get_mass_mev_ab_initio(True) == pytest.approx(
        (evaluator.compute_core_energy_J() + got) / 1.602176634e-13, rel=1e-15, abs=0
    )


@pytest.mark.parametrize(
    "fields, same_as",
    [
        ({"r_min_factor": 0.5}, {"r_min_factor": 1.01}),
        ({"radial_samples": 0, "azimuth_samples": -5}, {"radial_samples": 1, "azimuth_samples": 1}),
        ({"use_log_shell_weight": True}, {}),
    ],
    ids=["r_min_clamp", "sample_clamps", "log_weight_inert"],
)
def test_clamped_settings_give_the_clamped_value(native, fields, same_as):
    a = configured(native, PAIR, **fields).compute_tail_energy_surrogate_J()
    b = configured(native, PAIR, **same_as).compute_tail_energy_surrogate_J()
    assert a == b


def test_tail_is_zero_while_disabled_and_for_two_point_filaments(native):
    disabled = native.ParticleEvaluator([f.tolist() for f in PAIR])
    assert disabled.compute_tail_energy_surrogate_J() == 0.0
    assert disabled.compute_tail_energy_J(True) == 0.0
    assert disabled.get_mass_mev_ab_initio(True) == disabled.get_mass_mev_ab_initio(False)
    assert configured(native, [ring(2, R_C)]).compute_tail_energy_surrogate_J() == 0.0
    assert configured(native, []).compute_tail_energy_surrogate_J() == 0.0


def test_tail_config_round_trip_and_copy_semantics(native):
    evaluator = native.ParticleEvaluator([ring(5, 1.0).tolist()])
    copy = evaluator.get_tail_approx_config()
    copy.enabled = True
    assert evaluator.get_tail_approx_config().enabled is False
    values = dict(enabled=True, radial_samples=3, azimuth_samples=-4, r_min_factor=0.25, r_max_factor=2.5,
                  exclusion_ds_factor=7.0, use_log_shell_weight=True)
    for name, value in values.items():
        setattr(copy, name, value)
    evaluator.set_tail_approx_config(copy)
    back = evaluator.get_tail_approx_config()
    assert {name: getattr(back, name) for name in values} == values


def test_radial_samples_are_bounded(native):
    evaluator = configured(native, PAIR, radial_samples=16777217)
    with pytest.raises(ValueError, match=r"^radial_samples must be at most 16777216\.$"):
        evaluator.compute_tail_energy_surrogate_J()


# ----------------------------------------------------------------- metrics


def numpy_metrics(points, circulation):
    p = np.asarray(points)
    n = len(p)
    t = np.zeros_like(p)
    d = p[2:] - p[:-2]
    t[1:-1] = d / np.linalg.norm(d, axis=1)[:, None]
    t[0], t[-1] = t[1], t[-2]
    v = np.zeros_like(p)
    for i in range(n):
        r = p[i] - p
        dist = np.linalg.norm(r, axis=1)
        keep = dist > 1e-6
        v[i] = (circulation * 0.07957747154594767 * np.cross(t[keep], r[keep]) / dist[keep, None] ** 3).sum(axis=0)
    w = t * (circulation / 6.236680122475321e-30)
    with np.errstate(over="ignore"):
        dots = np.einsum("ij,ij->i", v, w).astype(np.float32)
        helicity = float(np.add.accumulate(dots, dtype=np.float32)[-1] / np.float32(n))
    beta = np.einsum("ij,ij->i", v, v) / (C_LIGHT * C_LIGHT)
    dilation = np.where(beta < 1, np.sqrt(np.maximum(0.0, 1 - beta)), np.sqrt(1 - 0.999999))
    return helicity, dilation


@pytest.mark.parametrize("circulation", [DEFAULT_CIRCULATION, 2e8], ids=["default", "superluminal"])
def test_metrics_match_a_numpy_recomputation(native, circulation):
    evaluator = native.ParticleEvaluator("3:1:1", 300)
    points = evaluator.get_filaments()[0]
    helicity, dilation = numpy_metrics(points, circulation)
    metrics = evaluator.compute_relativistic_metrics(circulation)
    # Velocity sums in another order: 1e-12 relative. The float32 helicity
    # may round differently by an ulp of float32 or overflow identically.
    np.testing.assert_allclose(metrics.time_dilation_map, dilation, rtol=1e-12)
    assert metrics.core_time_dilation == pytest.approx(dilation.mean(), rel=1e-12, abs=0)
    if np.isinf(helicity):
        assert metrics.helicity == helicity
    else:
        assert metrics.helicity == pytest.approx(helicity, rel=1e-6, abs=0)
    if circulation > 1:
        assert FLOOR_ENTRY in metrics.time_dilation_map
        assert np.isinf(metrics.helicity)


def test_default_circulation_is_the_registered_default(native):
    evaluator = native.ParticleEvaluator("3:1:1", 100)
    assert evaluator.compute_relativistic_metrics().helicity == (
        evaluator.compute_relativistic_metrics(DEFAULT_CIRCULATION).helicity
    )


def test_metrics_after_relax_are_trivial(native):
    evaluator = native.ParticleEvaluator("3:1:1", 200)
    evaluator.relax(iterations=3)
    metrics = evaluator.compute_relativistic_metrics()
    assert metrics.helicity == 0.0 and metrics.core_time_dilation == 1.0
    assert metrics.time_dilation_map == [1.0] * 200


@pytest.mark.parametrize(
    "filaments, size",
    [([], 0), ([[]], 0), ([[[0.0, 0.0, 0.0]]], 0), ([[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]], 2)],
    ids=["none", "empty_first", "one_point", "two_points"],
)
def test_metrics_of_degenerate_first_filaments(native, filaments, size):
    metrics = native.ParticleEvaluator(filaments).compute_relativistic_metrics()
    assert (metrics.helicity, metrics.core_time_dilation) == (0.0, 1.0)
    assert metrics.time_dilation_map == [1.0] * size


def test_only_the_first_filament_counts(native):
    first = native.ParticleEvaluator("3:1:1", 100).get_filaments()[0]
    alone = native.ParticleEvaluator([first]).compute_relativistic_metrics()
    paired = native.ParticleEvaluator([first, ring(50, 0.5).tolist()]).compute_relativistic_metrics()
    assert (alone.helicity, alone.time_dilation_map) == (paired.helicity, paired.time_dilation_map)


def test_relativistic_metrics_record(native):
    record = native.RelativisticMetrics()
    assert (record.helicity, record.time_dilation_map, record.core_time_dilation) == (0.0, [], 0.0)
    record.time_dilation_map = [0.5, 0.25]
    values = record.time_dilation_map
    values.append(1.0)
    assert record.time_dilation_map == [0.5, 0.25]


# ---------------------------------------------------------------- printout

RULE = "=" * 66
DERIVATION = (
    f"\n{RULE}\nZUV CANON: DYNAMIC CLOSURE OF CORE DENSITY\n{RULE}\n"
    "The effective mass density of the vortex core (rho_core) is strictly\n"
    "derived as a dynamic closure relation. The maximum tangential tension\n"
    "(F_max) perfectly balances the hydrodynamic inertia of the fluid.\n\n"
    "Formula: rho_core = F_max / (pi * r_c^2 * ||v_swirl||^2)\n\n"
    "[*] Core Primitives:\n"
    "    F_max   = 29.053507 N\n"
    "    r_c     = 1.40897017e-15 m\n"
    "    v_swirl = 1.09384563e+06 m/s\n\n"
    "[*] Derived Invariant Densities:\n"
    "    rho_core = 3.8934358266918687e+18 kg/m^3\n"
    "    rho_E    = 3.4992456123187799e+35 J/m^3\n"
    f"{RULE}\n\n"
)


def test_derivation_printout_twice_in_order_with_python_output():
    script = (
        "import sys\nfrom tolvane import _native\n"
        "print('before', flush=True)\n"
        "_native.ParticleEvaluator.print_canonical_derivation()\n"
        "_native.ParticleEvaluator.print_canonical_derivation()\n"
        "print('after', flush=True)\n"
    )
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout
    assert out == "before\n" + DERIVATION * 2 + "after\n"


def test_derivation_doc_string(native):
    doc = native.ParticleEvaluator.print_canonical_derivation.__doc__
    assert doc.endswith("Prints the dynamic fluid derivation of the core density.\n")
