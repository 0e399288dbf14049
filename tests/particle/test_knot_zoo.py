"""The knot dictionary's golden masses, recomputed in extended precision, and its knots' bridge numbers and
genera, measured independently on the braid words' closures."""

from __future__ import annotations

import math

import numpy as np
import pytest

K = np.longdouble("1.029043743684330472e-54")
C2 = np.longdouble(89875517873681764)
MEV = np.longdouble(1.602176634e-13)
PHI = (np.sqrt(np.longdouble(5)) + np.longdouble(1)) * np.longdouble("0.5")

# The two-bridge knots of genus 1: the figure-eight and the twist knots.
TWO_BRIDGE_GENUS_1 = ["Knot 4_1 (Figure-Eight)", "Knot 5_2 (Twist)", "Knot 6_1 (Twist)", "Knot 7_2 (Twist)",
                      "Knot 8_1 (Twist)", "Knot 10_1 (Twist)", "Knot 9_2 (Twist)"]

# The dictionary's braid words of its knots (k for sigma_k, -k for its inverse), as the library holds them.
KNOT_WORDS = {
    "Knot 10_1 (Twist)": [-1, -2, 3, -4, 5, -4, -3, 2, -4, 1, -5, 6, -7, -6, 5, -4, -3, 2, -4, -5, 6, 7, -8, -7, -6,
                          5, -4, -3, -4, -5, 6, 5, 7, -4, 8, 3, 5, -2, -6, 3],
    "Knot 11_1 (Torus)": [-1] * 11,
    "Knot 12a1202": [-1, -2, -3, 4, 5, 4, 3, 2, 4, 1, -3, 2, 4, 3, -5, 6, -7, 6, -5, -4, -5, -6, -5, 7, -8, -7, 6,
                     -5, 4, -3, -2, 4, 3, -5, 4, -6, -5, 7, -6, 8],
    "Knot 15a331": [1, -2, 3, -2, -4, 3, -5, -2, -4, 3, -2, 1, -2, 1, -3, -2, 4, 1, -3, 5, 1, 4, 1, -2, 1, -3, -2],
    "Knot 3_1 (Trefoil)": [-1] * 3,
    "Knot 4_1 (Figure-Eight)": [1, -2, 1, -2],
    "Knot 5_1 (Torus)": [-1] * 5,
    "Knot 5_2 (Twist)": [-1, 2, -3, 2, 2, 1, 2, 3, 2],
    "Knot 6_1 (Twist)": [-1, 2, -3, 4, -3, 2, 1, -3, 2, -4, 3, 2],
    "Knot 6_2": [1, -2, 1, 1, 1, -2],
    "Knot 6_3": [1, -2, 1, -2, -2, 1],
    "Knot 7_1 (Torus)": [-1] * 7,
    "Knot 7_2 (Twist)": [-1, -1, -1, -2, 1, -2, -3, 2, -3],
    "Knot 8_1 (Twist)": [-1, -2, 3, -4, 3, 5, 2, -6, 1, 3, -4, 3, 5, -2, -4, 3, -4, -5, 4, 6, -5, 4, 3, 2],
    "Knot 8_12": [-1, 2, -3, 2, 1, 2, -3, 4, -3, 2, -3, -4],
    "Knot 8_17": [-1, 2, -1, -1, 2, 2, -1, 2],
    "Knot 8_19 (T_3,4)": [1, 2, 1, 2, 1, 1, 2, 1],
    "Knot 8_2": [-1, 2, -1, -1, -1, -1, -1, 2],
    "Knot 8_21": [-1, 2, -1, -1, -2, -2, 1, -2],
    "Knot 8_9": [-1, 2, 2, 2, -1, -1, -1, 2],
    "Knot 9_1 (Torus)": [-1] * 9,
    "Knot 9_2 (Twist)": [-1, -1, -1, -2, 1, -2, -3, 2, -3, -4, 3, -4],
}


def golden(b, g):
    return float(PHI ** np.longdouble(-2 * g) * (K * np.longdouble(b)) * C2 / MEV)


def ulps(a, b):
    return abs(a - b) / np.spacing(max(abs(a), abs(b)))


def test_entries_in_byte_order(native):
    results = native.ZooEvaluator.evaluate_all_golden_nls()
    names = [r.identifier for r in results]
    assert len(names) == 32
    assert names == sorted(names, key=lambda s: s.encode())
    assert names[0] == "Knot 10_1 (Twist)" and names[-1] == "Unlink"
    assert names.index("Knot 8_1 (Twist)") < names.index("Knot 8_12")
    assert names.index("Knot 8_19 (T_3,4)") < names.index("Knot 8_2")


def test_every_result_is_the_golden_form_of_its_b_and_g(native):
    for result in native.ZooEvaluator.evaluate_all_golden_nls():
        # Extended precision both sides; NumPy's longdouble power may differ
        # from the C library's by an ulp of the long double, far below 2 ulp
        # of the double.
        assert ulps(result.mass_mev, golden(result.bridge_b, result.genus_g)) <= 2, result.identifier
        assert result.mass_mev == native.ZooEvaluator.get_entry_mass(result.identifier)


@pytest.mark.parametrize(
    "name, b, g",
    [("Unknot", 1, 0), ("Unlink", 1, 0), ("Knot 3_1 (Trefoil)", 2, 1), ("Link 6^3_1", 3, 0), ("Knot 11_1 (Torus)", 2, 5)],
)
def test_entry_masses(native, name, b, g):
    assert ulps(native.ZooEvaluator.get_entry_mass(name), golden(b, g)) <= 2


def test_trefoil_is_two_phi_squared_inverse_unknots(native):
    unknot = native.ZooEvaluator.get_entry_mass("Unknot")
    assert unknot == native.ZooEvaluator.get_entry_mass("Unlink")
    trefoil = native.ZooEvaluator.get_entry_mass("Knot 3_1 (Trefoil)")
    assert ulps(trefoil, float(2 * PHI ** -2 * np.longdouble(unknot))) <= 2


def test_equal_b_and_g_give_equal_masses(native):
    masses = {native.ZooEvaluator.get_entry_mass(name) for name in TWO_BRIDGE_GENUS_1}
    assert len(masses) == 1


# --- bridge numbers and genera, against the braid words' closures ----------------------------------------------


@pytest.fixture(scope="module")
def entries(native):
    return {r.identifier: (r.bridge_b, r.genus_g) for r in native.ZooEvaluator.evaluate_all_golden_nls()}


@pytest.fixture(scope="module")
def closures():
    pytest.importorskip("snappy")  # gives spherogram's links their exterior()
    spherogram = pytest.importorskip("spherogram")
    pytest.importorskip("knot_floer_homology")
    return {name: spherogram.ClosedBraid(word) for name, word in KNOT_WORDS.items()}


def test_knot_entries_are_the_words_knots(entries):
    assert sorted(name for name in entries if name.startswith("Knot ")) == sorted(KNOT_WORDS)


def floer_genus_and_determinant(link):
    """Seifert genus from knot Floer homology, and |Alexander(-1)| from its graded Euler characteristic."""
    floer = link.knot_floer_homology()
    alexander_at_minus_one = sum(rank * (-1) ** ((a + m) % 2) for (a, m), rank in floer["ranks"].items())
    return floer["seifert_genus"], abs(alexander_at_minus_one)


def rational_knot_matches(spherogram, link, determinant):
    """Whether the hyperbolic knot `link` is the two-bridge knot p/q for some q (p its determinant): complements
    compared by isometry, which for knots fixes the knot up to mirror image. A complement of another volume (the
    non-hyperbolic ones included) is not compared further: the isometry test may not decide for those."""
    exterior = link.exterior()
    volume = exterior.volume()
    for q in range(1, determinant):
        if math.gcd(determinant, q) != 1:
            continue
        rational = spherogram.RationalTangle(determinant, q).numerator_closure().exterior()
        if abs(rational.volume() - volume) < 1e-6 and exterior.is_isometric_to(rational):
            return True
    return False


@pytest.mark.parametrize("name", sorted(KNOT_WORDS))
def test_knot_genus_is_the_floer_genus_of_its_word(entries, closures, name):
    assert entries[name][1] == floer_genus_and_determinant(closures[name])[0]


@pytest.mark.parametrize("name", sorted(KNOT_WORDS))
def test_knot_bridge_number_within_independent_bounds(entries, closures, name):
    # Every knot here is knotted (positive Floer genus), so it has at least two
    # bridges, and at most as many as its word has strands. A two-strand word
    # therefore proves two bridges; a longer word, an isometry with a rational
    # (two-bridge) knot of the same determinant. Three bridges are proved for
    # the hyperbolic knots on three strands that match no rational knot of
    # their determinant; 8_19 (not hyperbolic) and the many-strand words of
    # 12a1202 and 15a331 are checked against the lower bound only.
    spherogram = pytest.importorskip("spherogram")
    bridges, _ = entries[name]
    link = closures[name]
    genus, determinant = floer_genus_and_determinant(link)
    strands = max(abs(k) for k in KNOT_WORDS[name]) + 1
    assert genus > 0 and bridges >= 2
    if strands == 2:
        assert bridges == 2
    elif bridges == 2:
        assert rational_knot_matches(spherogram, link, determinant)
    elif strands == 3 and link.exterior().solution_type() == "all tetrahedra positively oriented":
        assert bridges == 3
        assert not rational_knot_matches(spherogram, link, determinant)


@pytest.mark.parametrize("name", ["3_1", "knot 3_1 (trefoil)", "", "Unknot "])
def test_unknown_names_give_minus_one(native, name):
    assert native.ZooEvaluator.get_entry_mass(name) == -1.0


def test_zoo_classes_are_not_constructible_and_results_read_only(native):
    with pytest.raises(TypeError):
        native.ZooEvaluator()
    with pytest.raises(TypeError):
        native.ZooResult()
    result = native.ZooEvaluator.evaluate_all_golden_nls()[0]
    with pytest.raises(AttributeError):
        result.mass_mev = 1.0
    assert native.ZooEvaluator.get_entry_mass(identifier="Unknot") > 0
    assert native.ZooEvaluator.get_entry_mass.__doc__.endswith("Get the mass of a specific knot by its dictionary ID.\n")
    assert native.ZooEvaluator.evaluate_all_golden_nls.__doc__.endswith(
        "Run ab initio Golden NLS mass evaluation for the entire ZUV Master Dictionary.\n"
    )


def test_registration_order(native):
    names = list(vars(native))
    order = ["TailApproxConfig", "RelativisticMetrics", "ParticleEvaluator", "ZooResult", "ZooEvaluator"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
