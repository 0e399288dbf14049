"""Filament energy of .fseries files: non-local pair sum, local matching and core terms."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

UNIT_CIRCLE = [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)]
TREFOIL = [(0.0, 1.0, 1.0, 0.0, 0.0, 0.0), (0.0, 2.0, -2.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, -1.0)]
INT32_MAX = 2**31 - 1


def numpy_nonlocal_energy(points, m_loc, delta=0.0, rho=7e-07, gamma=1.0):
    """rho Γ²/(8π) Σ_{i≠j, cyclic |i−j| > m_loc} (t_i·t_j)/|p_j − p_i| (L/N)², built with NumPy."""
    n = len(points)
    edges = np.roll(points, -1, axis=0) - points
    lengths = np.linalg.norm(edges, axis=1)
    tangents = np.where(lengths[:, None] > 0, edges / np.where(lengths > 0, lengths, 1.0)[:, None], 0.0)
    ds = lengths.sum() / n
    index = np.arange(n)
    gap = np.abs(index[:, None] - index[None, :])
    cyclic = np.minimum(gap, n - gap)
    r = np.linalg.norm(points[None, :, :] - points[:, None, :], axis=2)
    keep = (cyclic > m_loc) & (r > 0)
    if delta > 0:
        keep &= r > delta
    terms = (tangents @ tangents.T)[keep] / r[keep] * ds**2
    return rho * gamma**2 / (8 * np.pi) * math.fsum(terms)


@pytest.fixture
def circle(fseries_file):
    return fseries_file(UNIT_CIRCLE, "circle.fseries")


def params(**fields):
    p = _native.FilamentEnergyParams()
    for name, value in fields.items():
        setattr(p, name, value)
    return p


def test_unit_circle_with_the_defaults(circle):
    e = _native.compute_filament_energy_from_fseries(circle, params())
    samples = np.array(_native.sample_curve_centered(circle, 1024))
    assert (e.path, e.nsamples, e.m_loc, e.E_local_match) == (circle, 1024, 1, 0.0)
    assert e.ds_avg == e.L / 1024
    assert e.E_core_int == pytest.approx(7e-07 * e.L / (16 * math.pi), rel=1e-15)
    # A million terms summed in index order against an exactly rounded sum:
    # the running sum's rounding stays near 1e-13 relative.
    assert e.E_nonlocal == pytest.approx(numpy_nonlocal_energy(samples, 1), rel=1e-10)
    assert e.E_total == e.E_nonlocal + e.E_local_match + e.E_core_int
    # Curve fields of the same samples; skip max(skip_neighbors_base, 1) = 1.
    curve = _native.compute_curve_metrics_from_fseries(circle, 1024, 1)
    assert (e.L, e.kappa_max, e.kappa_mean, e.bend_energy, e.min_non_neighbor_dist, e.reach_proxy) == (
        curve.L, curve.kappa_max, curve.kappa_mean, curve.bend_energy, curve.min_non_neighbor_dist, curve.reach_proxy,
    )  # fmt: skip


def test_local_band_of_two_and_a_half_samples(circle):
    ds_avg = _native.compute_filament_energy_from_fseries(circle, params()).ds_avg
    s_cut = 2.5 * ds_avg
    e = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=s_cut))
    samples = np.array(_native.sample_curve_centered(circle, 1024))
    assert e.m_loc == 3
    assert e.E_local_match == pytest.approx(7e-07 / (4 * math.pi) * e.L * math.log(s_cut / 1.0), rel=1e-14)
    assert e.E_nonlocal == pytest.approx(numpy_nonlocal_energy(samples, 3), rel=1e-10)


# The trefoil's 400 samples lie 0.072 apart along the curve; its closest
# non-neighbour pairs are 0.092 and 0.123 apart, so every delta drops pairs.
@pytest.mark.parametrize("delta", [0.13, 0.5, 1.9])
def test_delta_drops_close_pairs(fseries_file, delta):
    path = fseries_file(TREFOIL)
    e = _native.compute_filament_energy_from_fseries(path, params(delta=delta, nsamples=400))
    samples = np.array(_native.sample_curve_centered(path, 400))
    expected = numpy_nonlocal_energy(samples, 1, delta)
    assert expected != pytest.approx(numpy_nonlocal_energy(samples, 1), rel=1e-6)
    assert e.E_nonlocal == pytest.approx(expected, rel=1e-10)


def test_huge_cut_off_excludes_every_pair(circle):
    e = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=1e300))
    assert (e.m_loc, e.E_nonlocal) == (INT32_MAX, 0.0)
    assert e.E_local_match == pytest.approx(7e-07 / (4 * math.pi) * e.L * math.log(1e300), rel=1e-14)


@pytest.mark.parametrize(
    "skip_neighbors_base, m_loc, skip",
    [(5, 5, 5), (0, 0, 1), (-2, 0, 1)],
    ids=["base5", "base0_min_distance_skip1", "negative_base_meets_the_empty_band"],
)
def test_skip_neighbors_base(fseries_file, skip_neighbors_base, m_loc, skip):
    path = fseries_file(TREFOIL)
    e = _native.compute_filament_energy_from_fseries(path, params(skip_neighbors_base=skip_neighbors_base, nsamples=300))
    samples = np.array(_native.sample_curve_centered(path, 300))
    assert e.m_loc == m_loc
    assert e.min_non_neighbor_dist == _native.min_non_neighbor_distance_from_fseries(path, 300, skip)
    assert e.reach_proxy == _native.reach_proxy_from_fseries(path, 300, skip)
    assert e.E_nonlocal == pytest.approx(numpy_nonlocal_energy(samples, max(m_loc, 0)), rel=1e-10)


# Each parameter changes its own terms by the factor the formulas give, and no
# other term: (field, value, factor of E_nonlocal, factor of E_local_match, of E_core_int).
SCALINGS = [
    ("Gamma", 3.0, 9.0, 9.0, 9.0),
    ("rho_outer", 2.1e-06, 3.0, 1.0, 1.0),
    ("rho_local", 1.4e-06, 1.0, 2.0, 2.0),
    ("a_core", 0.01, 1.0, math.log(0.3 / 0.01) / math.log(0.3), 1.0),
    ("c_rankine_outer", 0.25, 1.0, (math.log(0.3) + 0.25) / math.log(0.3), 1.0),
]


@pytest.mark.parametrize("field, value, nonlocal_factor, local_factor, core_factor", SCALINGS, ids=[s[0] for s in SCALINGS])
def test_each_parameter_scales_its_own_terms(circle, field, value, nonlocal_factor, local_factor, core_factor):
    base = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=0.3, nsamples=256))
    e = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=0.3, nsamples=256, **{field: value}))
    assert e.E_nonlocal == pytest.approx(base.E_nonlocal * nonlocal_factor, rel=1e-14)
    assert e.E_local_match == pytest.approx(base.E_local_match * local_factor, rel=1e-14)
    assert e.E_core_int == pytest.approx(base.E_core_int * core_factor, rel=1e-14)
    assert getattr(e, field) == value


@pytest.mark.parametrize("flag", ["include_nonlocal", "include_local_match", "include_core_int"])
def test_switched_off_terms_are_zero(circle, flag):
    base = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=0.3, nsamples=256))
    e = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=0.3, nsamples=256, **{flag: False}))
    terms = {"include_nonlocal": "E_nonlocal", "include_local_match": "E_local_match", "include_core_int": "E_core_int"}
    for other, term in terms.items():
        assert getattr(e, term) == (0.0 if other == flag else getattr(base, term))
    assert e.E_total == e.E_nonlocal + e.E_local_match + e.E_core_int


@pytest.mark.parametrize(
    "fields",
    [dict(s_cut_local=0.0), dict(s_cut_local=-1.0), dict(a_core=0.0), dict(a_core=-1.0), dict(s_cut_local=float("nan"))],
    ids=["no_cut", "negative_cut", "zero_core", "negative_core", "nan_cut"],
)
def test_local_match_needs_a_positive_cut_and_core(circle, fields):
    e = _native.compute_filament_energy_from_fseries(circle, params(nsamples=64, **{"s_cut_local": 0.3, **fields}))
    assert e.E_local_match == 0.0
    assert e.m_loc == 1 or fields.get("s_cut_local", 0.3) == 0.3


def test_thin_ring_energy_matches_kelvins_rankine_formula(circle):
    # A ring of radius R with a uniform-vorticity core of radius a carries
    # E = ½ρΓ²R (ln(8R/a) − 7/4). Outside a band of arc s on each side the
    # pair integral of a circle is 2π·2(ln(4R/s) − 2) + O(s²), so the
    # non-local term gives ½ρΓ²R(ln(4R/s) − 2), the local term with the
    # constant ln 2 gives ½ρΓ²R(ln(s/a) + ln 2) and the core term ρΓ²R/8: the
    # sum is Kelvin's. Two errors remain: the discrete band ends half a sample
    # beyond m_loc·ds (−0.5/m_loc in the bracket) and the band is not straight
    # (+0.23 s²); at these cuts both stay below 1e-3 of the total.
    n, a_core = 4096, 1e-3
    ds = _native.compute_filament_energy_from_fseries(circle, params(nsamples=n)).ds_avg
    kelvin = 0.5 * 7e-07 * 1.0 * (math.log(8 / a_core) - 1.75)
    totals = []
    for samples in (64, 128):
        cut = samples * ds * (1 - 1e-12)
        e = _native.compute_filament_energy_from_fseries(
            circle, params(nsamples=n, a_core=a_core, s_cut_local=cut, c_rankine_outer=math.log(2.0))
        )
        assert e.m_loc == samples
        assert e.E_total == pytest.approx(kelvin, rel=1.5e-3)
        totals.append(e.E_total)
    # The split moves energy between the terms, not the total.
    assert totals[0] == pytest.approx(totals[1], rel=2e-3)


@pytest.mark.parametrize("m", [6, 12, 24])
def test_a_cut_off_of_m_two_pi_over_n_spans_one_sample_more(circle, m):
    # The unit circle's polygon is shorter than 2π (L = 2N sin(π/N)), so m·2π/N spans more than m of its
    # samples: the band takes m + 1 and ends one and a half samples beyond the cut-off, not half a sample,
    # and the total falls about three times as far below Kelvin's (−1.5/m against −0.5/m in the bracket;
    # the band's bend, +0.23 s², takes a little off both). m·ds_avg shrunk by 1e-12 keeps the band at m.
    n, a_core = 1024, 1e-3
    ds = _native.compute_filament_energy_from_fseries(circle, params(nsamples=n)).ds_avg
    kelvin = 0.5 * 7e-07 * 1.0 * (math.log(8 / a_core) - 1.75)

    def band_and_shortfall(cut):
        e = _native.compute_filament_energy_from_fseries(
            circle, params(nsamples=n, a_core=a_core, s_cut_local=cut, c_rankine_outer=math.log(2.0))
        )
        return e.m_loc, 1.0 - e.E_total / kelvin

    band, by_samples = band_and_shortfall(m * ds * (1 - 1e-12))
    wider, by_two_pi = band_and_shortfall(m * 2.0 * math.pi / n)
    assert (band, wider) == (m, m + 1)
    assert 0.0 < by_samples < 0.012 and 2.5 < by_two_pi / by_samples < 4.0


def test_params_echo(circle):
    e = _native.compute_filament_energy_from_fseries(circle, params(s_cut_local=0.5, nsamples=64))
    assert (e.s_cut_local, e.nsamples) == (0.5, 64)
    assert (e.rho_outer, e.rho_local, e.Gamma, e.a_core, e.delta, e.c_rankine_outer) == (7e-07, 7e-07, 1.0, 1.0, 0.0, 0.0)


def test_params_are_required_and_typed(circle):
    with pytest.raises(TypeError):
        _native.compute_filament_energy_from_fseries(circle)
    with pytest.raises(TypeError):
        _native.compute_filament_energy_from_fseries(circle, {"nsamples": 64})


@pytest.mark.parametrize(
    "nsamples, error, text",
    [(16777217, ValueError, "nsamples must be at most 16777216."), (-1, ValueError, "nsamples must be non-negative.")],
)
def test_sample_count_is_checked_before_reading(tmp_path, nsamples, error, text):
    with pytest.raises(error) as raised:
        _native.compute_filament_energy_from_fseries(str(tmp_path / "missing.fseries"), params(nsamples=nsamples))
    assert str(raised.value) == text


@pytest.mark.parametrize("n", [0, 1, 2, 3])
def test_few_samples(circle, n):
    e = _native.compute_filament_energy_from_fseries(circle, params(nsamples=n, s_cut_local=0.3))
    # Below four samples no pair is further apart than the band (at least 1
    # from skip_neighbors_base); one sample has L = 0, so ds_avg is 0 and the
    # cut-off adds nothing to the band.
    assert e.E_nonlocal == 0.0
    assert e.m_loc == (1 if e.ds_avg == 0 else max(1, math.ceil(0.3 / e.ds_avg)))
    assert e.E_core_int == pytest.approx(7e-07 * e.L / (16 * math.pi), rel=1e-15)
