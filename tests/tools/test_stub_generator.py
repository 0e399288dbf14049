"""The committed type stub is the one the installed module gives, and the generator's signature
repairs admit exactly the calls pybind11 admits."""

from __future__ import annotations

import importlib.util
import inspect
import itertools
import keyword
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "tools" / "stubs" / "generate.py"

pytest.importorskip("pybind11_stubgen", reason="needs the test requirements: pip install -r tests/requirements.txt")


@pytest.fixture(scope="module")
def generator():
    loader_entry = importlib.util.spec_from_file_location("stub_generator", GENERATOR)
    module = importlib.util.module_from_spec(loader_entry)
    loader_entry.loader.exec_module(module)
    return module


def test_committed_stub_matches_installed_module():
    result = subprocess.run([sys.executable, "-m", "tools.stubs", "--check"], cwd=ROOT, capture_output=True,
                            text=True, timeout=300)
    if result.returncode != 0:
        pytest.fail(result.stderr, pytrace=False)


def test_stale_stub_message_names_the_command_and_the_difference(generator):
    message = generator.stale_message("def f() -> int: ...\n", "def f() -> float: ...\n")
    assert "\n    python -m tools.stubs\n" in message
    assert "-def f() -> int: ..." in message and "+def f() -> float: ..." in message


def test_generator_version_is_the_one_the_test_extra_pins(generator):
    extras = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]
    assert f"pybind11-stubgen=={generator.STUBGEN_VERSION}" in extras["test"]


# (id, parameters as pybind11 registers them: name or (name, default))
SIGNATURES = [
    ("plain", ["a", ("b", 1)]),
    ("default_before_required", ["a", ("b", 1), "c", ("d", 2)]),
    ("two_defaults_before_required", ["a", ("b", 1), ("c", 2), "d", ("e", 3)]),
    ("keyword_name", ["matrix", "x", "lambda"]),
    ("unnamed", ["arg0", "arg1"]),
    ("unnamed_before_named", ["arg0", "b", ("c", 1)]),
]


def pybind11_accepts(parameters, positional, keywords):
    """pybind11's rule: positionals fill the first parameters, keywords name later ones (never an
    unnamed one), every parameter without a default is given."""
    names = [p if isinstance(p, str) else p[0] for p in parameters]
    if positional > len(names) or not set(keywords) <= set(names[positional:]):
        return False
    if any(name.startswith("arg") for name in keywords):
        return False
    given = set(names[:positional]) | set(keywords)
    return all(name in given for name in (p for p in parameters if isinstance(p, str)))


def stub_functions(generator, parameters):
    """The Python functions the stub declares for a registration with these parameters."""
    from pybind11_stubgen.structs import Argument, Function, Identifier, Value

    args = [Argument(name=Identifier(p)) if isinstance(p, str)
            else Argument(name=Identifier(p[0]), default=Value(repr=repr(p[1]), is_print_safe=True))
            for p in parameters]
    printer = generator.make_printer()
    functions = []
    for function in generator.python_signatures(Function(name=Identifier("f"), args=args)):
        source = "\n".join(line for line in printer.print_function(function) if not line.startswith("@"))
        namespace = {}
        exec(source, namespace)
        functions.append(namespace["f"])
    return functions


@pytest.mark.parametrize("parameters", [p for _, p in SIGNATURES], ids=[i for i, _ in SIGNATURES])
def test_stub_signatures_admit_the_calls_pybind11_admits(generator, parameters):
    functions = stub_functions(generator, parameters)
    names = [p if isinstance(p, str) else p[0] for p in parameters]
    # a keyword-named parameter cannot be written as a keyword: such calls do not exist
    writable = [name for name in names if not keyword.iskeyword(name)]
    for positional in range(len(names) + 1):
        for count in range(len(writable) + 1):
            for keywords in itertools.combinations(writable, count):
                expected = pybind11_accepts(parameters, positional, keywords)
                call = (tuple(range(positional)), dict.fromkeys(keywords, 0))
                admitted = any(binds(f, *call) for f in functions)
                assert admitted == expected, (positional, keywords, [str(inspect.signature(f)) for f in functions])


def binds(function, args, kwargs):
    try:
        inspect.signature(function).bind(*args, **kwargs)
    except TypeError:
        return False
    return True


@pytest.mark.parametrize(("line", "closed"), [
    ("def f(x: int) -> int:", "def f(x: int, /) -> int:"),
    ('def f(x: typing.Annotated[list[float], "FixedSize(3)"]) -> list[int]:',
     'def f(x: typing.Annotated[list[float], "FixedSize(3)"], /) -> list[int]:'),
    ("def f(x: str = ')') -> None:", "def f(x: str = ')', /) -> None:"),
    ("def f(self, arg0: dict[str, tuple[int, int]]) -> None:", "def f(self, arg0: dict[str, tuple[int, int]], /) -> None:"),
], ids=["plain", "brackets_and_parentheses_in_annotation", "parenthesis_in_string_default", "nested_brackets"])
def test_positional_only_marker_closes_the_parameter_list(generator, line, closed):
    assert generator.close_positional_only(line) == closed


def test_committed_stub_passes_strict_type_checking(mypy_strict):
    status, report = mypy_strict(ROOT / "src" / "tolvane" / "_native.pyi")
    assert status == 0, "\n".join(report)


def parsed_module(function_doc):
    """A parsed module as pybind11-stubgen hands it to the printer: one function, one class with one field."""
    from pybind11_stubgen.structs import Attribute, Class, Docstring, Field, Function, Identifier, Module

    doc = None if function_doc is None else Docstring(function_doc)
    field = Field(attribute=Attribute(name=Identifier("size"), value=None), modifier=None)
    return Module(name=Identifier("m"), functions=[Function(name=Identifier("f"), args=[], doc=doc)],
                  classes=[Class(name=Identifier("Options"), fields=[field])])


@pytest.mark.parametrize(
    ("own", "entry", "expected"),
    [(None, "Keys: 'a' (m).", "Keys: 'a' (m)."), ("Own text.", "Keys: 'a' (m).", "Own text.\n\nKeys: 'a' (m)."),
     ("Own text.", None, "Own text."), ("   ", "Entry.", "Entry.")],
    ids=["table-only", "added-after-the-module's-own", "module's-own-only", "blank-own-doc"],
)
def test_table_entries_join_the_module_doc_strings(generator, own, entry, expected):
    module = parsed_module(own)
    generator.add_documentation(module, {} if entry is None else {"f": entry})
    assert str(module.functions[0].doc) == expected


def test_an_overload_entry_documents_that_overload_alone(generator):
    from pybind11_stubgen.structs import Argument, Docstring, Function, Identifier, Module

    def overload(*names):
        return Function(name=Identifier("f"), args=[Argument(name=Identifier(n)) for n in names], doc=Docstring("Own."))

    module = Module(name=Identifier("m"), functions=[overload("grad"), overload("u", "v"), overload("x")])
    generator.add_documentation(module, {"f": "Every form.", "f(u, v)": "The grid form."})
    assert [str(f.doc) for f in module.functions] == ["Own.\n\nEvery form.", "Own.\n\nThe grid form.",
                                                      "Own.\n\nEvery form."]
    # an overload entry whose parameters match no overload names nothing
    with pytest.raises(generator.StubError, match=r"f\(w\)"):
        generator.add_documentation(Module(name=Identifier("m"), functions=[overload("u", "v")]), {"f(w)": "x"})


def test_table_documents_option_fields(generator):
    module = parsed_module("Doc.")
    generator.add_documentation(module, {"Options": "Options of f.", "Options.size": "Samples, at most 8."})
    assert str(module.classes[0].doc) == "Options of f."
    assert str(module.classes[0].fields[0].attribute.doc) == "Samples, at most 8."


def test_a_table_entry_naming_nothing_stops_the_generator(generator):
    # A renamed registration would otherwise leave its text behind, documenting nothing.
    with pytest.raises(generator.StubError, match="Options.count, g"):
        generator.add_documentation(parsed_module("Doc."), {"g": "x", "Options.count": "y"})


def test_a_name_documented_twice_stops_the_generator(generator, tmp_path):
    (tmp_path / "a.toml").write_text('"f" = "one"\n')
    (tmp_path / "b.toml").write_text('"f" = "two"\n')
    with pytest.raises(generator.StubError, match="f is documented twice"):
        generator.documentation_table(tmp_path)


def test_every_table_entry_is_a_text(generator):
    table = generator.documentation_table()
    assert table and all(isinstance(text, str) and text.strip() == text and text for text in table.values())
