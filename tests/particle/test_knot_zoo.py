"""The knot dictionary's golden masses, recomputed in extended precision, and its knots' and links' bridge numbers
and genera, measured independently on the braid words' closures."""

from __future__ import annotations

import math
import random
from fractions import Fraction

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

# The dictionary's other rows, its links and the unknot, likewise. A link's genus is that of the closure of its own
# word with every strand running along the braid (docs/conventions.md).
LINK_WORDS = {
    "Link 2^2_1 (Hopf Link)": [-1, -1],
    "Link 4^2_1 (Solomon's)": [-1, -1, -1, -1],
    "Link 5^2_1 (Whitehead)": [-1, -1, 2, -1, 2],
    "Link 6^2_1": [-1, 2, 3, 4, 3, -2, 1, 3, -4, -5, 4, 3, -2, 3, -4, 3, 5, 2],
    "Link 6^3_1": [-1, 2, 2, -1, 2, 2],
    "Link 6^3_2 (Borromean)": [-1, 2, -1, 2, -1, 2],
    "Link 6^3_3": [-1, 2, 2, -1, -2, -2],
    "Link 8^2_1": [-1, 2, -3, 4, -5, 4, 6, 3, 7, -2, 1, 3, -2, 3, 4, 5, 4, -3, 2, 4, -5, -6, 5, 4, -3, 4, -5, 6, -7,
                   -6, 5, 4],
    "Unknot": [1],
    "Unlink": [1, -1],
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
    [("Unknot", 1, 0), ("Unlink", 2, 0), ("Knot 3_1 (Trefoil)", 2, 1), ("Link 6^3_1", 3, 1), ("Knot 11_1 (Torus)", 2, 5)],
)
def test_entry_masses(native, name, b, g):
    assert ulps(native.ZooEvaluator.get_entry_mass(name), golden(b, g)) <= 2


def test_trefoil_is_two_phi_squared_inverse_unknots(native):
    unknot = native.ZooEvaluator.get_entry_mass("Unknot")
    # The unlink has two bridges: twice K·b, a doubling exact in every precision.
    assert native.ZooEvaluator.get_entry_mass("Unlink") == 2 * unknot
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


# --- links: genus between the Alexander polynomial and Seifert surfaces, bridges between components and diagrams ---


def laurent_add(a, b, sign=1):
    out = dict(a)
    for power, c in b.items():
        out[power] = out.get(power, 0) + sign * c
    return {p: c for p, c in out.items() if c}


def laurent_mul(a, b):
    out = {}
    for p, c in a.items():
        for q, d in b.items():
            out[p + q] = out.get(p + q, 0) + c * d
    return {p: c for p, c in out.items() if c}


def laurent_div(a, b):
    """a / b for Laurent polynomials ({power: coefficient}) of which b divides a exactly."""
    a, quotient, top = {p: Fraction(c) for p, c in a.items()}, {}, max(b)
    while a:
        assert max(a) - min(a) >= top - min(b), "not divisible"
        power, c = max(a) - top, a[max(a)] / b[top]
        quotient[power] = c
        a = laurent_add(a, {p + power: c * d for p, d in b.items()}, -1)
    assert all(c.denominator == 1 for c in quotient.values())
    return {p: int(c) for p, c in quotient.items()}


def braid_alexander(word):
    """Alexander polynomial of the closure of `word`, every strand along the braid, up to a unit ±t^k (empty for 0):
    det(I − B) / (1 + t + ... + t^(n−1)), B the word's reduced Burau matrix on n strands."""
    size = max(abs(k) for k in word)  # n − 1
    matrix = [[{0: 1} if r == c else {} for c in range(size)] for r in range(size)]
    for k in word:
        # Multiplying by sigma_j from the right replaces column j − 1 by t·(column j − 2) − t·(column j − 1) +
        # (column j); by its inverse, by (column j − 2) − (column j − 1)/t + (column j)/t.
        j = abs(k) - 1
        factors = {j - 1: {1: 1}, j: {1: -1}, j + 1: {0: 1}} if k > 0 else {j - 1: {0: 1}, j: {-1: -1}, j + 1: {-1: 1}}
        column = [{} for _ in range(size)]
        for r in range(size):
            for c, factor in factors.items():
                if 0 <= c < size:
                    column[r] = laurent_add(column[r], laurent_mul(matrix[r][c], factor))
        for r in range(size):
            matrix[r][j] = column[r]
    a = [[laurent_add({0: 1} if r == c else {}, matrix[r][c], -1) for c in range(size)] for r in range(size)]
    # Fraction-free (Bareiss) elimination: every division is exact.
    sign, previous = 1, {0: 1}
    for c in range(size):
        pivot = next((r for r in range(c, size) if a[r][c]), None)
        if pivot is None:
            return {}
        if pivot != c:
            a[c], a[pivot], sign = a[pivot], a[c], -sign
        for r in range(c + 1, size):
            for k in range(c + 1, size):
                cross = laurent_add(laurent_mul(a[r][k], a[c][c]), laurent_mul(a[r][c], a[c][k]), -1)
                a[r][k] = laurent_div(cross, previous)
        previous = a[c][c]
    return laurent_div({p: sign * c for p, c in a[-1][-1].items()}, {p: 1 for p in range(size + 1)})


def closure_components(word):
    """Cycles of the word's permutation of its strands."""
    strands = max(abs(k) for k in word) + 1
    image = list(range(strands))
    for k in word:
        image[abs(k) - 1], image[abs(k)] = image[abs(k)], image[abs(k) - 1]
    seen, cycles = set(), 0
    for start in range(strands):
        cycles += start not in seen
        while start not in seen:
            seen.add(start)
            start = image[start]
    return cycles


def seifert_genus(diagram, components):
    """Genus of the surface Seifert's algorithm makes from a connected oriented diagram: smoothing every crossing
    along the orientation joins each incoming strand to the outgoing one beside it; with s circles from c crossings
    the surface has Euler characteristic s − c = 2 − 2g − components."""
    joins = {}
    for crossing in diagram.crossings:
        outgoing = {b for _, b in crossing.directions}
        for a, _ in crossing.directions:
            (joins[crossing, a],) = [b for b in ((a + 1) % 4, (a - 1) % 4) if b in outgoing]
    seen, circles = set(), 0
    for crossing in diagram.crossings:
        for _, b in crossing.directions:
            circles += (crossing, b) not in seen
            while (crossing, b) not in seen:
                seen.add((crossing, b))
                crossing, a = crossing.adjacent[b]
                b = joins[crossing, a]
    twice_genus = len(diagram.crossings) - circles - components + 2
    assert twice_genus % 2 == 0
    return twice_genus // 2


@pytest.fixture(scope="module")
def link_diagrams():
    """name -> diagrams of each row's closure, oriented along its word, simplified by Reidemeister moves (which keep
    the orientation) from a few random starts; a closure that simplifies to no crossings gives none."""
    spherogram = pytest.importorskip("spherogram")
    state = random.getstate()  # spherogram draws its moves from the module's generator
    diagrams = {}
    for name, word in LINK_WORDS.items():
        diagrams[name] = []
        for seed in range(4):
            random.seed(seed)
            diagram = spherogram.ClosedBraid(word)
            diagram.simplify("level")  # a global search on the 32 crossings of 8^2_1 runs out of memory
            diagram.simplify("global")
            if diagram.crossings:
                diagrams[name].append(diagram)
    random.setstate(state)
    return diagrams


def test_link_rows_are_the_words_links(entries):
    assert sorted(name for name in entries if not name.startswith("Knot ")) == sorted(LINK_WORDS)


@pytest.mark.parametrize("name", sorted(LINK_WORDS))
def test_link_genus_is_pinned_by_alexander_polynomial_and_seifert_surfaces(entries, link_diagrams, name):
    # A Seifert surface of genus g has a Seifert matrix of size 2g + components − 1, which bounds the span of the
    # Alexander polynomial: g >= (span − components + 1)/2. Seifert's algorithm on the closed braid (one circle per
    # strand) or on any diagram of the oriented link bounds it from above; on a homogeneous braid it is minimal.
    word, genus = LINK_WORDS[name], entries[name][1]
    components, strands = closure_components(word), max(abs(k) for k in word) + 1
    alexander = braid_alexander(word)
    lower = (max(alexander) - min(alexander) - components + 1) // 2 if alexander else 0
    upper = min([(len(word) - strands - components + 2) // 2] +
                [seifert_genus(diagram, components) for diagram in link_diagrams[name]])
    assert lower == upper == genus
    if all(len({k > 0 for k in word if abs(k) == j}) == 1 for j in range(1, strands)):  # homogeneous
        assert (len(word) - strands - components + 2) // 2 == genus


@pytest.mark.parametrize("name", sorted(LINK_WORDS))
def test_link_bridge_number_is_pinned_by_components_and_diagrams(entries, link_diagrams, name):
    # Every component of a bridge presentation has a maximum, so a link has at least as many bridges as
    # components; a closed n-braid has n, and the diagrams bound them from above too (a diagram without crossings
    # is a set of round circles, one bridge each).
    word, bridges = LINK_WORDS[name], entries[name][0]
    components = closure_components(word)
    diagram_bounds = [diagram.bridge_upper_bound() for diagram in link_diagrams[name]] or [components]
    assert components == bridges == min([max(abs(k) for k in word) + 1] + diagram_bounds)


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
