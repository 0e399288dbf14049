"""The installed package is typed, and its stub says what the module does.

Each call below is checked twice: by mypy against the stub, and by running it. mypy must flag exactly
the calls that the module refuses with TypeError, and the types it infers for results must be the
types the calls return.
"""

from __future__ import annotations

import importlib.resources
import re
import runpy

import pytest

PRELUDE = '''
from __future__ import annotations

import numpy as np
from tolvane import _native

block = _native.load_embedded_knot_block("3_1")
points = np.array(_native.evaluate_fourier_block(block, [0.2 * i for i in range(32)]))
t_values = np.linspace(1.0, 2.0, 3)
sectors = np.ones(3, dtype=np.int32)
thetas = np.ones(3)
system = _native.VortexKnotSystem()
CIRCLE = {circle!r}
'''

# (id, statement, whether the module accepts it)
CALLS = [
    ("points_as_array", "_native.compute_writhe(points)", True),
    ("points_as_nested_lists", "_native.compute_writhe(points.tolist())", True),
    ("numpy_integer_for_count", "_native.describe_fourier_block(block, nsamples=np.int64(64))", True),
    ("int_for_float", "_native.VortexKnotSystem(circulation=1)", True),
    ("record_default_left_out", "_native.predict_particle_from_fourier_block(block, nsamples=64)", True),
    ("early_default_left_out_by_keywords",
     "_native.MultisectorFitter.evaluate_multisector_abs(t_values, sectors, thetas, ell_trefoil=1.0, truncation_M=5)",
     True),
    ("keyword_named_parameter_by_position", "_native.TrefoilOperator.residual_norm(np.eye(2), np.ones(2), 1.0)", True),
    ("int_for_knot_id", "_native.load_embedded_knot_block(3)", False),
    ("string_as_points", "_native.compute_writhe('abc')", False),
    ("scalar_as_parameters", "_native.evaluate_fourier_block(block, 1.0)", False),
    ("float_for_count", "_native.describe_fourier_block(block, nsamples=64.0)", False),
    ("float_for_vertex_count", "_native.sample_circle(3.5)", False),
    ("float_for_steps", "system.evolve(0.1, 2.5)", False),
    ("string_for_circulation", "_native.VortexKnotSystem(circulation='one')", False),
    ("string_for_flag", "_native.list_bindings(include_private='yes')", False),
    ("int_for_record", "_native.resolved_tube_tighten(points, options=3)", False),
    ("wrong_enumeration", "_native.GoldenNLSClosure(regime=_native.SectorGate.Exposed)", False),
    ("string_for_coefficients", "block.a_x = 'abc'", False),
    ("unnamed_parameter_by_keyword", "_native.compute_writhe(arg0=points)", False),
    ("keyword_named_parameter_by_keyword",
     "_native.TrefoilOperator.residual_norm(np.eye(2), np.ones(2), lambda_=1.0)", False),
    ("early_default_left_out_by_position",
     "_native.MultisectorFitter.evaluate_multisector_abs(t_values, sectors, thetas, 1.0, 5)", False),
]

# (id, expression): the type mypy infers must be the type the call returns
RESULTS = [
    ("list_of_points", "_native.evaluate_fourier_block(block, [0.0, 1.0])"),
    ("positions", "system.get_positions()"),
    ("array_of_points", "_native.resample_closed_curve(points, 16)"),
    ("float", "_native.compute_writhe(points)"),
    ("record", "_native.describe_fourier_block(block, nsamples=64)"),
    ("record_named_in_cxx", "_native.resolved_tube_metrics_from_fseries(CIRCLE, nsamples=64)"),
    ("tuple", "_native.compute_helicity_from_fourier_block(block, grid_size=4, nsamples=32)"),
    ("dictionary", "_native.get_embedded_knot_files()"),
    ("complex_array", "_native.MultisectorFitter.evaluate_multisector(t_values, sectors, thetas, None, 1.0, 5)"),
]


@pytest.fixture(scope="module")
def circle_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("circle") / "circle.fseries"
    path.write_text("% unit circle\n1 0 0 1 0 0\n")
    return str(path)


def write_cases(path, circle, body):
    path.write_text(PRELUDE.format(circle=circle) + "\n" + body)
    return path


def case_source(calls):
    return "".join(f"\n\ndef case_{name}() -> None:\n    {statement}\n" for name, statement, _ in calls)


def flagged_lines(report, path):
    pattern = re.compile(rf"^{re.escape(str(path))}:(\d+): error:")
    return {int(m.group(1)) for line in report if (m := pattern.match(line))}


def test_package_ships_stub_and_marker():
    package = importlib.resources.files("tolvane")
    assert (package / "py.typed").is_file()
    assert (package / "_native.pyi").is_file()


def test_mypy_flags_exactly_the_calls_the_module_refuses(mypy_strict, tmp_path, circle_file):
    path = write_cases(tmp_path / "calls.py", circle_file, case_source(CALLS))
    status, report = mypy_strict(path)
    lines = path.read_text().splitlines()
    flagged = flagged_lines(report, path)
    namespace = runpy.run_path(str(path))
    for name, statement, accepted in CALLS:
        line = next(i for i, text in enumerate(lines, 1) if text.strip() == statement)
        assert (line not in flagged) == accepted, f"{name}: mypy {'flags' if accepted else 'accepts'} {statement}"
        try:
            namespace[f"case_{name}"]()
            refused = False
        except TypeError:
            refused = True
        assert refused != accepted, f"{name}: the module {'refuses' if accepted else 'accepts'} {statement}"
    assert flagged <= {next(i for i, t in enumerate(lines, 1) if t.strip() == s) for _, s, a in CALLS if not a}, report
    assert status == 1, report


def test_inferred_result_types_are_the_returned_types(mypy_strict, tmp_path, circle_file):
    body = "".join(f"\nreveal_type({expression})  # {name}\n" for name, expression in RESULTS)
    path = write_cases(tmp_path / "results.py", circle_file, body)
    status, report = mypy_strict(path)
    revealed = {}
    lines = path.read_text().splitlines()
    for line in report:
        if m := re.match(rf"^{re.escape(str(path))}:(\d+): note: Revealed type is \"(.*)\"$", line):
            revealed[lines[int(m.group(1)) - 1].split("# ")[-1]] = m.group(2)
    namespace = runpy.run_path(str(path), init_globals={"reveal_type": lambda value: value})
    for name, expression in RESULTS:
        returned = type(eval(expression, namespace))
        head = revealed[name].split("[", 1)[0]
        head = head if "." in head else "builtins." + head
        assert head == f"{returned.__module__}.{returned.__qualname__}", (name, revealed[name], returned)
    assert status == 0, report


def test_examples_pass_strict_type_checking(mypy_strict):
    from pathlib import Path

    examples = Path(__file__).resolve().parents[2] / "examples"
    status, report = mypy_strict(*sorted(examples.glob("*.py")))
    assert status == 0, "\n".join(report)
