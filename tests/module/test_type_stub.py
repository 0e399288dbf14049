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


def stub_tree():
    import ast

    return ast.parse((importlib.resources.files("tolvane") / "_native.pyi").read_text())


OPTION_CLASS = re.compile(r".*(Options|Params|Config)$")


def undocumented_names():
    """Functions, classes, methods (but the standard dunder methods) and option fields of the stub without a doc
    string. A field written as an annotation carries its doc string as the string statement that follows it."""
    import ast

    def documented(node):
        return ast.get_docstring(node) is not None

    missing = []
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef) and not documented(node):
            missing.append(node.name)
        if not isinstance(node, ast.ClassDef):
            continue
        if not documented(node):
            missing.append(node.name)
        for index, member in enumerate(node.body):
            name = f"{node.name}.{getattr(member, 'name', getattr(getattr(member, 'target', None), 'id', ''))}"
            if isinstance(member, ast.FunctionDef):
                decorators = [ast.unparse(d) for d in member.decorator_list]
                if member.name.startswith("__") or any(d.endswith(".setter") for d in decorators):
                    continue
                if ("property" not in decorators or OPTION_CLASS.match(node.name)) and not documented(member):
                    missing.append(name)
            elif isinstance(member, ast.AnnAssign) and OPTION_CLASS.match(node.name):
                following = node.body[index + 1] if index + 1 < len(node.body) else None
                if not (isinstance(following, ast.Expr) and isinstance(following.value, ast.Constant)
                        and isinstance(following.value.value, str)):
                    missing.append(name)
    return missing


def test_every_name_of_the_stub_has_a_doc_string():
    assert undocumented_names() == []


def stub_doc(qualified_name):
    import ast

    nodes = stub_tree().body
    for part in qualified_name.split("."):
        node = next(n for n in nodes if getattr(n, "name", None) == part)
        nodes = getattr(node, "body", [])
    return ast.get_docstring(node)


def filaments():
    from tolvane import _native

    return [{"points": _native.sample_circle(16)}]


# (name in the stub, call): every key of the dict the call returns is named in the stub's doc string.
DICT_RESULTS = [
    ("compute_polygonal_gauss", lambda n: n.compute_polygonal_gauss(n.sample_circle(16))),
    ("analyze_smooth_resolved_tube", lambda n: n.analyze_smooth_resolved_tube([n.sample_circle(64)])),
    ("compute_continuous_reach", lambda n: n.compute_continuous_reach([n.sample_circle(64)])),
    ("analyze_resolved_tube_clearance", lambda n: n.analyze_resolved_tube_clearance([n.sample_circle(16)])),
    ("compute_topology_clearance", lambda n: n.compute_topology_clearance([n.sample_circle(16)])),
    ("guard_topology_step", lambda n: n.guard_topology_step([n.sample_circle(16)], [n.sample_circle(16)], 0.1, 0.1)),
    ("compute_filament_velocity", lambda n: n.compute_filament_velocity(filaments())),
    ("compute_regularized_mutual_velocity", lambda n: n.compute_regularized_mutual_velocity(filaments())),
    ("rk4_step", lambda n: n.rk4_step(filaments(), 1e-4)),
    ("rk4_step", lambda n: n.rk4_step(filaments(), 1e-4)["filaments"][0]),
    ("compute_intrinsic_frame", lambda n: n.compute_intrinsic_frame(n.sample_circle(16))),
    ("compute_rigid_motion", lambda n: n.compute_rigid_motion(n.sample_circle(16), n.sample_circle(16))),
    ("list_bindings", lambda n: n.list_bindings("tube")),
    ("MultisectorFitterV2.phase_invariants", lambda n: n.MultisectorFitterV2.phase_invariants([0.1, 0.2, 0.3])),
    ("TrefoilOperator.jacobi_eigensolve_symmetric", lambda n: n.TrefoilOperator.jacobi_eigensolve_symmetric(
        n.TrefoilOperator.build_identity(3))),
]


@pytest.mark.parametrize(("name", "call"), DICT_RESULTS, ids=[f"{name}-{i}" for i, (name, _) in
                                                              enumerate(DICT_RESULTS)])
def test_a_returned_dict_has_its_keys_in_the_doc_string(native, name, call):
    doc = stub_doc(name)
    assert [key for key in call(native) if f'"{key}"' not in doc] == []


def test_the_velocity_options_are_in_the_doc_string(native):
    # The options dict is read, not returned: its keys are the fields of the solver's options.
    doc = stub_doc("compute_filament_velocity")
    for key in ("core_radius", "core_delta", "lia_constant", "lia_only", "a_sim"):
        assert f'"{key}"' in doc
        native.compute_filament_velocity(filaments(), {key: 0.5 if key != "lia_only" else True})


def test_a_registration_keeps_its_own_doc_string_first(native):
    # Where the module has a doc string of its own, the stub's begins with it (the table only adds).
    own = native.get_embedded_knot_files.__doc__.split("\n", 1)[1].strip()
    assert stub_doc("get_embedded_knot_files").startswith(own + "\n\n")
