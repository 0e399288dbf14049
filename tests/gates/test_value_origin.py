"""Value origins: the swirl-force snapshot and its recomputations, two-figure calibration, rescale and guards."""

from __future__ import annotations

import math
from decimal import ROUND_HALF_UP, Context, Decimal
from fractions import Fraction

import numpy as np
import pytest

from tolvane import _native

API = _native.ValueOriginAPI
Origin = _native.ValueOrigin
NAN = float("nan")
INF = float("inf")

# CODATA 2018.
HBAR = 1.054571817e-34
R_INFTY = 10973731.568160
C = 299792458.0
ALPHA = 7.2973525693e-3
M_E = 9.1093837015e-31


def test_registration_surface():
    assert [(m.name, int(m)) for m in Origin.__members__.values()] == [
        ("CanonicalSnapshot", 0), ("Recomputed", 1), ("CalibratedInput", 2)]
    assert not hasattr(_native, "Recomputed")
    for cls in (_native.CanonicalValue, _native.SnapshotCompareResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.origin_name(origin=Origin.Recomputed)


@pytest.mark.parametrize("value, name", [(0, "CanonicalSnapshot"), (1, "Recomputed"), (2, "CalibratedInput"),
                                         (3, "CanonicalSnapshot"), (-1, "CanonicalSnapshot")])
def test_origin_name(value, name):
    assert API.origin_name(Origin(value)) == name


def test_make_canonical_value_keeps_its_arguments():
    value = API.make_canonical_value(name="rho_f", value=7e-7, origin=Origin.CalibratedInput)
    assert (value.name, value.value, value.origin, value.significant_figures) == (
        "rho_f", 7e-7, Origin.CalibratedInput, -1)
    odd = API.make_canonical_value("", NAN, Origin(9), -5)
    assert odd.name == "" and math.isnan(odd.value) and int(odd.origin) == 9 and odd.significant_figures == -5
    with pytest.raises(AttributeError):
        value.value = 1.0


# --- the maximal swirl force -------------------------------------------------------------------------------------


def test_recomputed_force_is_the_canonical_value():
    recomputed = API.fmax_recompute_from_primitives()
    assert recomputed == _native.ZUVCanonicalConstants.values(7e-7, 1093845.63).F_swirl_max
    # Independently: m_e c^2 / (2 r_c) with r_c = v_swirl / omega_c (rounding of two divisions and a product).
    r_c = 1093845.63 / 7.76344071105011e20
    assert recomputed == pytest.approx(8.187105776823886e-14 / (2.0 * r_c), rel=1e-15)


def test_snapshot_comparison_reports_without_replacing():
    result = API.compare_fmax_snapshot_to_recomputed()
    assert API.fmax_snapshot() == 29.053507
    assert result.snapshot == 29.053507
    assert result.recomputed == API.fmax_recompute_from_primitives()
    assert result.residual == abs(result.recomputed - 29.053507)
    assert result.residual == pytest.approx(3.18e-6, rel=1e-2)
    assert result.snapshot_unchanged is True


def test_rydberg_forms_agree_with_the_recomputed_force():
    f16 = API.fmax_rydberg_16pi2(hbar=HBAR, R_infty=R_INFTY, c=C, alpha=ALPHA)
    # Same expression in Python; only the power of alpha may round differently.
    assert f16 == pytest.approx(16 * math.pi**2 * HBAR * R_INFTY**2 * C / ALPHA**5, rel=4e-16)
    # CODATA's R_infty and alpha are consistent with m_e c^2 / (2 r_c) to their published digits.
    assert f16 == pytest.approx(API.fmax_recompute_from_primitives(), rel=1e-6)
    assert API.fmax_rydberg_32pi2(HBAR, R_INFTY, C, ALPHA) == 2.0 * f16


@pytest.mark.parametrize("position", range(4), ids=["hbar", "R_infty", "c", "alpha"])
@pytest.mark.parametrize("bad", [0.0, -0.0, -1.0, NAN], ids=["zero", "neg-zero", "negative", "nan"])
def test_rydberg_forms_refuse_non_positive_arguments(position, bad):
    args = [HBAR, R_INFTY, C, ALPHA]
    args[position] = bad
    assert math.isnan(API.fmax_rydberg_16pi2(*args))
    assert math.isnan(API.fmax_rydberg_32pi2(*args))


# --- bare mass -------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("L_tot, ratio", [(16.0, 4.0), (-8.0, -2.0), (0.0, 0.0), (1e308, 2.5e307),
                                          (INF, NAN), (-INF, NAN), (NAN, NAN)])
def test_bare_mass_ratio(L_tot, ratio):
    result = API.bare_mass_ratio_from_dimensionless_length(L_tot=L_tot)
    assert result == ratio or (math.isnan(ratio) and math.isnan(result))


@pytest.mark.parametrize("L_tot, m_e, mass", [(4.0, M_E, M_E), (16.0, 2.0, 8.0), (-4.0, 3.0, -3.0),
                                              (4.0, 0.0, NAN), (4.0, -M_E, NAN), (4.0, NAN, NAN),
                                              (INF, M_E, NAN), (NAN, M_E, NAN)])
def test_bare_mass(L_tot, m_e, mass):
    result = API.bare_mass_from_dimensionless_length(L_tot=L_tot, m_e=m_e)
    assert result == mass or (math.isnan(mass) and math.isnan(result))


# --- two-figure calibration --------------------------------------------------------------------------------------


@pytest.mark.parametrize("rho_f, rounded", [
    (7e-7, 7e-7), (7.04e-7, 7.0e-7), (7.05e-7, 7.1e-7), (12.5, 13.0), (1.0, 1.0), (99.6, 100.0),
    (1093845.63, 1.1e6), (0.0, NAN), (-0.0, NAN), (-7e-7, NAN), (NAN, NAN), (INF, NAN),
    (5e-324, 4.9e-324), (9e-323, 9e-323), (1.79e308, NAN), (1.7e308, 1.7e308),
    (0.995, 1.0), (1.15, 1.2), (1.05e-18, 1.1e-18),
], ids=["canonical", "round-down", "round-up", "half-away", "one", "carry", "v-swirl", "zero", "neg-zero",
        "negative", "nan", "inf", "min-subnormal", "subnormal", "rounds-past-the-largest-double", "largest-two-figure",
        "printed-half-stored-below", "printed-half-1.15", "printed-half-tiny"])
def test_rho_f_two_sigfig(rho_f, rounded):
    result = API.rho_f_two_sigfig(rho_f=rho_f)
    if math.isnan(rounded):
        assert math.isnan(result)
    else:
        # The nearest double to the two-figure decimal, as the literal on the right is.
        assert result == rounded


@pytest.mark.parametrize("rho_f", [3.7e-12, 0.0123456, 4.449, 650.01, 98765.4321, 2.3e200, 1.5e-300])
def test_rho_f_two_sigfig_matches_decimal_rounding(rho_f):
    assert API.rho_f_two_sigfig(rho_f) == pytest.approx(float(f"{rho_f:.1e}"), rel=5e-16)


@pytest.mark.parametrize("rho_f, calibrated", [(7e-7, True), (7.04e-7, False), (1.1e6, True), (12.0, True),
                                               (12.5, False), (0.0, False), (-7e-7, False), (NAN, False),
                                               (INF, False), (7e-37, True), (7.04e-37, False),
                                               (math.nextafter(7e-300, 1.0), False)])
def test_rho_f_is_two_sigfig_calibration(rho_f, calibrated):
    assert API.rho_f_is_two_sigfig_calibration(rho_f=rho_f) is calibrated


def decimal_two_figures(value):
    """`value` as it prints (repr: the shortest decimal that reads back as it) rounded to two significant figures,
    halves up, as the nearest double."""
    printed = Decimal(repr(value))
    quantum = Decimal(1).scaleb(printed.adjusted() - 1)
    rounded = printed.quantize(quantum, rounding=ROUND_HALF_UP, context=Context(prec=5, Emin=-9999, Emax=9999))
    return float(rounded)  # correctly rounded; inf past the largest double


def printed_halves():
    """Every three-figure decimal d.d5 x 10^e (e from -30 to 30) read as the double that prints as it: 5,490 values,
    most of them stored a little below or above the half they print as."""
    return [float(f"{digits}e{exponent}") for digits in range(105, 1000, 10) for exponent in range(-32, 29)]


def exact_halves():
    """Every positive double that lies exactly halfway between two two-figure decimals (d.d5 x 10^e)."""
    halves = []
    for digits in range(105, 1000, 10):
        for exponent in range(-30, 40):
            half = Fraction(digits) * Fraction(10) ** exponent
            if Fraction(float(half)) == half:
                halves.append(float(half))
    return halves


def random_doubles(count, seed):
    """Positive finite doubles with uniformly random bit patterns: every binade, subnormals included."""
    rng = np.random.default_rng(seed)
    bits = rng.integers(1, 0x7FF0000000000000, size=count, dtype=np.int64)
    return [float(v) for v in bits.view(np.float64)]


HALVES = exact_halves()
TWO_FIGURE_GRID = [float(f"{mantissa / 10:.1f}e{exponent}") for mantissa in range(10, 100) for exponent in range(-12, 12)]


def test_exact_halves_include_the_familiar_ones():
    assert {12.5, 0.125, 0.0625, 1.25, 0.375, 1e20 * 1.25} <= set(HALVES)
    assert 2.25e-5 not in HALVES and 1.15 not in HALVES


@pytest.mark.parametrize("values", [
    TWO_FIGURE_GRID,
    HALVES,
    [math.nextafter(h, 0.0) for h in HALVES] + [math.nextafter(h, INF) for h in HALVES],
    printed_halves(),
    [1.15, 2.25e-5, 9.95, 99.5, 0.35, 1.05e-7, 7.04e-7, 7.05e-7, 6.9e-7, 2.5e-5],
    random_doubles(3000, 83),
    [5e-324, 1e-323, 2.5e-323, 2.2250738585072014e-308, 1.7e308, 1.7499999999999999e308, 1.75e308, 1.79e308,
     1.7976931348623157e308],
], ids=["two-figure-grid", "exact-halves", "beside-the-halves", "printed-halves", "decimal-lookalikes", "random-bits",
        "extremes"])
def test_rho_f_two_sigfig_is_decimal_half_up_rounding(values):
    # Truth from Python's decimal on the printed value; a rounding no double holds (1.8e308) is NaN.
    for rho_f in values:
        expected = decimal_two_figures(rho_f)
        result = API.rho_f_two_sigfig(rho_f)
        if math.isinf(expected):
            assert math.isnan(result), rho_f
        else:
            assert result == expected, rho_f
        assert API.rho_f_is_two_sigfig_calibration(rho_f) is (result == rho_f), rho_f


def test_every_two_figure_value_is_a_calibration():
    # All 2,160 values m.n x 10^e, m.n from 1.0 to 9.9 and e from -12 to 11, print with two figures.
    assert len(TWO_FIGURE_GRID) == 2160
    assert [rho_f for rho_f in TWO_FIGURE_GRID if not API.rho_f_is_two_sigfig_calibration(rho_f)] == []
    assert [rho_f for rho_f in TWO_FIGURE_GRID if API.rho_f_two_sigfig(rho_f) != rho_f] == []


# --- rescale invariance and the line-inertia guard ---------------------------------------------------------------

PRIMITIVES = (1093845.63, 7.76344071105011e20, 1.40897017e-15, 9.68361918e-9)


def rescale_check(before, after, **kwargs):
    names = ("v_swirl", "omega_c", "r_c", "gamma_0")
    arguments = {f"{n}_before": b for n, b in zip(names, before)}
    arguments.update({f"{n}_after": a for n, a in zip(names, after)})
    return API.rho_eff_rescale_preserves_calibrated_primitives(**arguments, **kwargs)


def test_rescale_identical_primitives_pass():
    assert rescale_check(PRIMITIVES, PRIMITIVES) is True
    assert rescale_check((0.0, -0.0, 0.0, -0.0), (-0.0, 0.0, -0.0, 0.0)) is True


@pytest.mark.parametrize("index", range(4), ids=["v_swirl", "omega_c", "r_c", "gamma_0"])
def test_rescale_detects_each_primitive(index):
    after = list(PRIMITIVES)
    after[index] *= 1.0 + 1e-12
    assert rescale_check(PRIMITIVES, after) is False
    assert rescale_check(PRIMITIVES, after, rel_tol=1e-9) is True
    after[index] = NAN
    assert rescale_check(PRIMITIVES, after, rel_tol=1e-9) is False
    assert rescale_check(after, after, rel_tol=INF) is False


@pytest.mark.parametrize("index", range(4), ids=["v_swirl", "omega_c", "r_c", "gamma_0"])
@pytest.mark.parametrize("infinity", [INF, -INF], ids=["inf", "minus-inf"])
def test_rescale_to_an_infinite_primitive_fails(index, infinity):
    # |inf - x| <= rel_tol * inf holds in IEEE arithmetic for any rel_tol > 0: the check must not rest on it.
    infinite = [1.0] * 4
    infinite[index] = infinity
    assert rescale_check((1.0,) * 4, infinite, rel_tol=1e-12) is False
    assert rescale_check(infinite, (1.0,) * 4, rel_tol=1e-12) is False
    assert rescale_check(infinite, infinite) is False
    assert rescale_check(infinite, infinite, rel_tol=INF) is False


def test_rescale_tolerance_scale():
    # Below 1 the absolute difference is held against rel_tol itself; above, against the larger magnitude.
    assert rescale_check((0.5, 1, 1, 1), (0.5 + 1e-10, 1, 1, 1), rel_tol=1e-9) is True
    assert rescale_check((0.5, 1, 1, 1), (0.5 + 1e-8, 1, 1, 1), rel_tol=1e-9) is False
    assert rescale_check((1e6, 1, 1, 1), (1e6 + 5e-4, 1, 1, 1), rel_tol=1e-9) is True
    assert rescale_check((1e6, 1, 1, 1), (1e6 + 2e-3, 1, 1, 1), rel_tol=1e-9) is False
    assert rescale_check(PRIMITIVES, PRIMITIVES, rel_tol=NAN) is False


@pytest.mark.parametrize("pair", [(1e-3, 7e-7), (0.0, 0.0), (NAN, NAN), (-INF, INF)])
def test_line_inertia_is_never_a_density(pair):
    assert API.reject_qel_line_inertia_as_rho_f_derivation(
        proposed_kg_per_m=pair[0], proposed_rho_f_kg_per_m3=pair[1]) is True
