"""The knot dictionary's golden masses, recomputed in extended precision."""

from __future__ import annotations

import numpy as np
import pytest

K = np.longdouble("1.029043743684330472e-54")
C2 = np.longdouble(89875517873681764)
MEV = np.longdouble(1.602176634e-13)
PHI = (np.sqrt(np.longdouble(5)) + np.longdouble(1)) * np.longdouble("0.5")

# Model data of the dictionary: b and g per entry.
TWIST_B3_G1 = ["Knot 5_2 (Twist)", "Knot 6_1 (Twist)", "Knot 7_2 (Twist)", "Knot 8_1 (Twist)", "Knot 10_1 (Twist)"]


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
    masses = {native.ZooEvaluator.get_entry_mass(name) for name in TWIST_B3_G1}
    assert len(masses) == 1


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
