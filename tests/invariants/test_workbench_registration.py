"""The Python surface of the .fseries workbench: records, names, arguments, errors."""

from __future__ import annotations

import re

import pytest

from tolvane import _native

RECORD_DEFAULTS = {
    "CanonicalizeResult": {"path": "", "found_numeric_rows": 0, "changed": False, "reason": ""},
    "HelicityResult": dict(
        path="", a_mu=0.0, Hc=0.0, Hm=0.0, L=0.0, kappa_max=0.0, kappa_mean=0.0, bend_energy=0.0,
        min_non_neighbor_dist=0.0, reach_proxy=0.0, nsamples=0,
    ),
    "FilamentEnergyParams": dict(
        rho_outer=7e-07, rho_local=7e-07, Gamma=1.0, a_core=1.0, delta=0.0, s_cut_local=0.0, include_nonlocal=True,
        include_local_match=True, include_core_int=True, c_rankine_outer=0.0, nsamples=1024, skip_neighbors_base=1,
    ),
    "FilamentEnergyResult": dict(
        path="", L=0.0, ds_avg=0.0, m_loc=0, E_nonlocal=0.0, E_local_match=0.0, E_core_int=0.0, E_total=0.0,
        kappa_max=0.0, kappa_mean=0.0, bend_energy=0.0, min_non_neighbor_dist=0.0, reach_proxy=0.0, rho_outer=0.0,
        rho_local=0.0, Gamma=0.0, a_core=0.0, delta=0.0, s_cut_local=0.0, c_rankine_outer=0.0, nsamples=0,
    ),
}  # fmt: skip


def changed(value):
    if isinstance(value, bool):
        return not value
    if isinstance(value, str):
        return value + "x"
    return value + 3


@pytest.mark.parametrize("name", RECORD_DEFAULTS)
def test_records_construct_with_defaults_and_read_write_fields(name):
    cls = getattr(_native, name)
    record = cls()
    fields = RECORD_DEFAULTS[name]
    assert {field: getattr(record, field) for field in fields} == fields
    assert [type(getattr(record, field)) for field in fields] == [type(v) for v in fields.values()]
    # Every field takes a new value and keeps it; the others are not touched.
    for field, default in fields.items():
        setattr(record, field, changed(default))
    assert {field: getattr(record, field) for field in fields} == {f: changed(v) for f, v in fields.items()}
    assert {field: getattr(cls(), field) for field in fields} == fields


# Name, arguments with their defaults (None: no default), in registration order.
FUNCTIONS = [
    ("canonicalize_fseries_file_inplace", [("path", None)]),
    (
        "compute_helicity_from_fseries",
        [("path", None), ("grid_size", "32"), ("spacing", "0.1"), ("interior_margin", "8"), ("nsamples", "1000")],
    ),
    ("sample_curve_centered", [("path", None), ("nsamples", "1024")]),
    ("compute_curve_metrics_from_fseries", [("path", None), ("nsamples", "2048"), ("skip", "3")]),
    ("resolved_tube_metrics_from_fseries", [("path", None), ("nsamples", "2048"), ("skip", "3")]),
    ("curve_length_from_fseries", [("path", None), ("nsamples", "2048")]),
    ("min_non_neighbor_distance_from_fseries", [("path", None), ("nsamples", "2048"), ("skip", "3")]),
    ("reach_proxy_from_fseries", [("path", None), ("nsamples", "2048"), ("skip", "3")]),
    ("compute_filament_energy_from_fseries", [("path", None), ("params", None)]),
    (
        "batch_helicity_from_dir",
        [
            ("root_dir", None),
            ("grid_size", "32"),
            ("spacing", "0.1"),
            ("interior_margin", "8"),
            ("nsamples", "1000"),
            ("recurse", "False"),
        ],
    ),
    ("compare_fseries_files", [("path_a", None), ("path_b", None), ("nsamples", "2048"), ("skip", "3")]),
]


def arguments_with_defaults(signature):
    """[(name, default or None), ...]: each "name: type" or "name: type = default"."""
    pairs = []
    for name, annotation in re.findall(r"[(,] ?(\w+): ([^,)]+)", signature):
        _, _, default = annotation.partition(" = ")
        pairs.append((name, default or None))
    return pairs


@pytest.mark.parametrize("name, arguments", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_arguments_defaults_and_no_doc_string(name, arguments, overloads):
    [(signature, doc)] = overloads(getattr(_native, name))
    assert arguments_with_defaults(signature) == arguments
    assert doc == ""


def test_functions_are_registered_in_order():
    names = [name for name, _ in FUNCTIONS]
    registered = [name for name in vars(_native) if name in names]
    assert registered == names


def test_records_then_functions_form_one_block_in_order():
    block = [*RECORD_DEFAULTS, *(name for name, _ in FUNCTIONS)]
    registered = [name for name in vars(_native) if not name.startswith("__")]
    start = registered.index(block[0])
    assert registered[start : start + len(block)] == block


@pytest.mark.parametrize("name", RECORD_DEFAULTS)
def test_record_fields_are_read_write_in_data_model_order(name):
    properties = [(attr, item.fset is not None) for attr, item in vars(getattr(_native, name)).items()
                  if isinstance(item, property)]  # fmt: skip
    assert properties == [(field, True) for field in RECORD_DEFAULTS[name]]


@pytest.fixture(params=["missing", "no_block"])
def blockless_path(request, tmp_path):
    path = tmp_path / "empty.fseries"
    if request.param == "no_block":
        path.write_text("% only a header\n0 0 0\n1 2 3 4\n")
    return str(path)


SAMPLING_CALLS = {
    "sample_curve_centered": lambda p, n: _native.sample_curve_centered(p, n),
    "compute_curve_metrics_from_fseries": lambda p, n: _native.compute_curve_metrics_from_fseries(p, n),
    "resolved_tube_metrics_from_fseries": lambda p, n: _native.resolved_tube_metrics_from_fseries(p, n),
    "curve_length_from_fseries": lambda p, n: _native.curve_length_from_fseries(p, n),
    "min_non_neighbor_distance_from_fseries": lambda p, n: _native.min_non_neighbor_distance_from_fseries(p, n),
    "reach_proxy_from_fseries": lambda p, n: _native.reach_proxy_from_fseries(p, n),
    "compare_fseries_files_a": lambda p, n: _native.compare_fseries_files(p, p, n),
}


@pytest.mark.parametrize("call", SAMPLING_CALLS.values(), ids=SAMPLING_CALLS.keys())
def test_a_file_without_a_block_raises(call, blockless_path):
    with pytest.raises(RuntimeError) as error:
        call(blockless_path, 16)
    assert str(error.value) == "no blocks parsed from: " + blockless_path


def test_compare_names_the_second_file_without_a_block(fseries_file, tmp_path):
    good = fseries_file([(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)])
    missing = str(tmp_path / "missing.fseries")
    with pytest.raises(RuntimeError, match="^no blocks parsed from: " + re.escape(missing) + "$"):
        _native.compare_fseries_files(good, missing, 16)


@pytest.mark.parametrize("call", SAMPLING_CALLS.values(), ids=SAMPLING_CALLS.keys())
@pytest.mark.parametrize("nsamples", [16777217, 2**31 - 1])
def test_sample_counts_above_the_bound_are_refused_before_reading(call, nsamples, tmp_path):
    # The path does not exist: the count is checked first.
    with pytest.raises(ValueError, match=r"^nsamples must be at most 16777216\.$"):
        call(str(tmp_path / "missing.fseries"), nsamples)


@pytest.mark.parametrize("call", SAMPLING_CALLS.values(), ids=SAMPLING_CALLS.keys())
def test_negative_sample_counts_raise_value_error(call, fseries_file):
    with pytest.raises(ValueError):
        call(fseries_file([(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)]), -1)


def test_counts_beyond_int32_are_a_conversion_error(fseries_file):
    with pytest.raises(TypeError):
        _native.sample_curve_centered(fseries_file([(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)]), 2**31)
