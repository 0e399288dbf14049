"""The two Xi models: the gate each assigns and the weight Xi each computes from a knot's invariant record."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

from mass_records import canonical, knot, simple

PHI = (1.0 + math.sqrt(5.0)) / 2.0  # 1.618033988749895, the double nearest the golden ratio


# --- parameter records ---------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, defaults",
    [("SimpleInvariantXiModelParams", dict(a_k=0.0, a_b=0.0, a_g=0.0, a_vol=0.0, a_L=0.0, a_chi=0.0)),
     ("ZUVCanonicalXiModelParams", dict(alpha_C=0.0, beta_L=0.0, gamma_H=0.0, delta_V=0.0, golden_layer=0,
                                        use_crossing_number_as_C=True, use_writhe_as_H=True))],
)
def test_parameter_records_in_order_with_defaults(registered_names, cls, defaults):
    params = getattr(_native, cls)()
    assert registered_names(getattr(_native, cls)) == list(defaults)
    assert {name: getattr(params, name) for name in defaults} == defaults


# --- the simple model -----------------------------------------------------------------


@pytest.mark.parametrize("crossings, gate", [(0, "Shielded"), (3, "Shielded"), (4, "Shielded"), (5, "Exposed"),
                                             (8, "Exposed")])
def test_simple_model_defaults_give_xi_one_and_gate_by_crossings(crossings, gate):
    K = knot(crossing_number=crossings, hyperbolic=False, ropelength_like=50.0, writhe=3.0)
    assert simple().compute_xi(K) == 1.0
    assert simple().assign_gate(K) == getattr(_native.SectorGate, gate)


def test_simple_model_reads_the_optional_ropelength_first():
    K = knot(ropelength_like=20.0)
    assert simple(a_L=0.1).compute_xi(K) == pytest.approx(math.e**2, rel=1e-15)
    K.ropelength = 10.0
    assert simple(a_L=0.1).compute_xi(K) == pytest.approx(math.e, rel=1e-15)


def test_simple_model_reads_the_optional_volume_first():
    K = knot(hyperbolic_volume=2.0)
    assert simple(a_vol=1.0).compute_xi(K) == pytest.approx(math.exp(2.0), rel=1e-15)
    K.hyperbolic_volume_opt = 3.0
    assert simple(a_vol=1.0).compute_xi(K) == pytest.approx(math.exp(3.0), rel=1e-15)


@pytest.mark.parametrize("weight, field, value", [
    ("a_k", "crossing_number", 3), ("a_b", "braid_index", 2), ("a_g", "seifert_genus", 1),
    ("a_vol", "hyperbolic_volume", 2.03), ("a_L", "ropelength_like", 16.4), ("a_chi", "chirality", -1),
])
def test_simple_model_weighs_each_invariant(weight, field, value):
    # Each weight multiplies its own field and nothing else: with all others
    # set too, only the named one enters.
    K = knot(crossing_number=3, braid_index=2, seifert_genus=1, hyperbolic_volume=2.03, ropelength_like=16.4,
             chirality=-1)
    assert simple(**{weight: 0.5}).compute_xi(K) == pytest.approx(math.exp(0.5 * value), rel=1e-15)


def test_simple_model_exponent_is_the_full_sum():
    K = knot(crossing_number=3, braid_index=2, seifert_genus=1, hyperbolic_volume=2.03, ropelength_like=16.4,
             chirality=-1)
    model = simple(a_k=0.1, a_b=-0.2, a_g=0.3, a_vol=0.4, a_L=-0.05, a_chi=0.7)
    exponent = 0.1 * 3 + -0.2 * 2 + 0.3 * 1 + 0.4 * 2.03 + -0.05 * 16.4 + 0.7 * -1  # left to right, as summed
    assert model.compute_xi(K) == math.exp(exponent)


@pytest.mark.parametrize("a_k, expected", [(1000.0, math.inf), (-1000.0, 0.0)], ids=["overflow", "underflow"])
def test_simple_model_is_not_clamped(a_k, expected):
    assert simple(a_k=a_k).compute_xi(knot(crossing_number=3)) == expected


# --- the canonical model ---------------------------------------------------------------


def test_canonical_model_defaults_give_xi_zero():
    assert canonical().compute_xi(knot(crossing_number=5, ropelength_like=20.0, writhe=3.0,
                                       hyperbolic_volume=2.0)) == 0.0


@pytest.mark.parametrize("layer, factor", [(0, 1.0), (1, PHI**-2), (-1, PHI**2), (3, PHI**-6)])
def test_canonical_golden_layer_multiplies_by_phi_to_minus_twice_the_layer(layer, factor):
    xi = canonical(alpha_C=1.0, golden_layer=layer).compute_xi(knot(crossing_number=5))
    assert xi == pytest.approx(5.0 * factor, rel=1e-15)


def test_canonical_bracket_weighs_crossings_ropelength_writhe_and_volume():
    K = knot(crossing_number=5, ropelength_like=20.0, writhe=-3.0, hyperbolic_volume=2.0)
    model = canonical(alpha_C=1.0, beta_L=0.5, gamma_H=2.0, delta_V=4.0)
    assert model.compute_xi(K) == ((1.0 * 5 + 0.5 * 20.0) + 2.0 * -3.0) + 4.0 * 2.0
    # The optionals come first, as in the simple model.
    K.ropelength, K.hyperbolic_volume_opt = 10.0, 1.0
    assert model.compute_xi(K) == ((1.0 * 5 + 0.5 * 10.0) + 2.0 * -3.0) + 4.0 * 1.0


@pytest.mark.parametrize("flag, weight, field", [("use_crossing_number_as_C", "alpha_C", "crossing_number"),
                                                 ("use_writhe_as_H", "gamma_H", "writhe")])
def test_canonical_switches_drop_their_term_but_not_the_gate(flag, weight, field):
    K = knot(crossing_number=7, hyperbolic=True, writhe=2.5)
    on = canonical(**{weight: 1.0})
    off = canonical(**{weight: 1.0, flag: False})
    assert on.compute_xi(K) == getattr(K, field)
    assert off.compute_xi(K) == 0.0
    assert on.assign_gate(K) == off.assign_gate(K) == _native.SectorGate.Exposed


@pytest.mark.parametrize(
    "crossings, hyperbolic, gate",
    [(7, False, "Shielded"), (5, True, "Exposed"), (4, True, "Shielded"), (3, False, "Shielded")],
)
def test_canonical_gate_needs_more_than_four_crossings_and_a_hyperbolic_knot(crossings, hyperbolic, gate):
    K = knot(crossing_number=crossings, hyperbolic=hyperbolic)
    assert canonical().assign_gate(K) == getattr(_native.SectorGate, gate)


def test_canonical_xi_may_be_negative():
    assert canonical(beta_L=-1.0).compute_xi(knot(ropelength_like=3.0)) == -3.0


# --- Python surface ----------------------------------------------------------------------


@pytest.mark.parametrize("model", ["SimpleInvariantXiModel", "ZUVCanonicalXiModel"])
def test_models_keep_a_copy_of_their_parameters(model):
    params = getattr(_native, model + "Params")()
    first = "a_k" if model.startswith("Simple") else "alpha_C"
    setattr(params, first, 1.0)
    built = getattr(_native, model)(params=params)
    setattr(params, first, 2.0)
    K = knot(crossing_number=3)
    assert built.compute_xi(K) == pytest.approx(math.e**3 if model.startswith("Simple") else 3.0, rel=1e-15)


@pytest.mark.parametrize("model", ["SimpleInvariantXiModel", "ZUVCanonicalXiModel"])
def test_models_need_parameters_and_take_K_by_name(model):
    cls = getattr(_native, model)
    with pytest.raises(TypeError):
        cls()
    built = cls(getattr(_native, model + "Params")())
    assert built.assign_gate(K=knot(crossing_number=2)) == _native.Shielded
    assert built.compute_xi(K=knot()) in (0.0, 1.0)


def test_models_share_no_python_base():
    bases = set(_native.SimpleInvariantXiModel.__mro__) & set(_native.ZUVCanonicalXiModel.__mro__)
    assert all(base.__module__ != "tolvane._native" for base in bases)


def test_model_classes_and_methods_have_no_doc_strings():
    for name in ("SimpleInvariantXiModelParams", "SimpleInvariantXiModel", "ZUVCanonicalXiModelParams",
                 "ZUVCanonicalXiModel"):
        cls = getattr(_native, name)
        assert cls.__doc__ is None
    for method in ("compute_xi", "assign_gate"):
        # pybind11 writes "signature\n"; a doc string would follow a blank line.
        assert "\n\n" not in getattr(_native.SimpleInvariantXiModel, method).__doc__.strip()
