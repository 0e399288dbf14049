"""The module entry and `list_bindings`.

Most cases add their own names to the module (removed again afterwards) so the
listing rules are checked independently of what the topics register.
"""

from __future__ import annotations

import enum
import subprocess
import sys
import textwrap

import pytest

from tolvane import _native

EXPECTED_DOC = (
    "\n        Return a dictionary of exported names in this module.\n\n"
    "        Args:\n"
    "          pattern (str|None): optional case-insensitive substring filter.\n"
    "          include_private (bool): include names beginning with '_' if True.\n\n"
    "        Returns:\n"
    "          dict with keys: 'functions', 'classes', 'attributes', and 'counts'.\n"
    "        Also sets module __all__ = functions + classes (public names).\n"
    "        "
)


class _Colour(enum.Enum):
    RED = 1


class _CallableInstance:
    def __call__(self):
        return None


def _plain_function():
    return None


class _KnotLikeClass:
    pass


INJECTED = {
    "QzKnotFunctionProbe": _plain_function,
    "qzknot_class_probe": _KnotLikeClass,
    "ColourEnumProbe": _Colour,
    "callable_instance_probe": _CallableInstance(),
    "int_attribute_probe3": 7,
    "Énergie_probe": "a string",
    "_private_probe": _plain_function,
}


@pytest.fixture
def probes(monkeypatch):
    for name, value in INJECTED.items():
        monkeypatch.setattr(_native, name, value, raising=False)
    yield INJECTED


def _listed(result):
    return result["functions"] + result["classes"] + result["attributes"]


def test_module_doc():
    assert _native.__doc__ == "Tolvane Bindings"


def test_list_bindings_doc_string():
    # pybind11 renders the signature before the text and a line break after it.
    doc = _native.list_bindings.__doc__
    assert doc.startswith("list_bindings(pattern: object = None, include_private: bool = False)")
    assert doc.endswith("\n" + EXPECTED_DOC + "\n")


def test_result_layout(probes):
    result = _native.list_bindings()
    assert list(result) == ["functions", "classes", "attributes", "counts"]
    assert list(result["counts"]) == ["functions", "classes", "attributes"]
    for key in ("functions", "classes", "attributes"):
        assert result["counts"][key] == len(result[key])
    assert _native.__all__ == result["functions"] + result["classes"]


def test_kinds_types_before_callables(probes):
    result = _native.list_bindings()
    assert "QzKnotFunctionProbe" in result["functions"]
    assert "callable_instance_probe" in result["functions"]
    assert "qzknot_class_probe" in result["classes"]
    assert "ColourEnumProbe" in result["classes"]
    assert "int_attribute_probe3" in result["attributes"]
    assert "_private_probe" not in _listed(result)


def test_order_follows_module_dir(probes):
    result = _native.list_bindings(include_private=True)
    order = [n for n in _native.__dir__() if n != "list_bindings"]
    listed = set(_listed(result))
    for key in ("functions", "classes", "attributes"):
        assert result[key] == [n for n in order if n in result[key]]
    assert listed == set(order)


@pytest.mark.parametrize("include_private", [False, True])
def test_never_lists_itself(probes, include_private):
    assert "list_bindings" not in _listed(_native.list_bindings(include_private=include_private))


def test_include_private_lists_dunders_and_all(probes):
    _native.list_bindings()  # makes sure __all__ exists
    result = _native.list_bindings(include_private=True)
    for name in ("__doc__", "__name__", "__all__"):
        assert name in result["attributes"]
    assert "_private_probe" in result["functions"]
    assert "_private_probe" in _native.__all__


@pytest.mark.parametrize(
    "pattern, other",
    [
        pytest.param("", None, id="empty-equals-none"),
        pytest.param("QZKNOT", "qzknot", id="case-insensitive"),
        pytest.param("KNOT", "knot", id="case-insensitive-registered-names"),
        pytest.param("ÉNERGIE", "Énergie", id="ascii-only-lowering"),
    ],
)
def test_equivalent_patterns(probes, pattern, other):
    assert _native.list_bindings(pattern) == _native.list_bindings(other)


def test_pattern_filters_case_insensitively(probes):
    result = _native.list_bindings("QZKNOT")
    assert result["functions"] == ["QzKnotFunctionProbe"]
    assert result["classes"] == ["qzknot_class_probe"]
    assert _native.__all__ == ["QzKnotFunctionProbe", "qzknot_class_probe"]


def test_non_ascii_letters_are_not_lowered(probes):
    # Byte-wise ASCII lowering: "é" never matches "É".
    assert _native.list_bindings("énergie")["attributes"] == []
    assert _native.list_bindings("nergie_PROBE")["attributes"] == ["Énergie_probe"]


def test_integer_pattern_uses_its_text(probes):
    result = _native.list_bindings(3)
    assert result["attributes"] == ["int_attribute_probe3"]
    assert all("3" in name for name in _listed(result))


def test_no_match_gives_empty_lists_and_all(probes):
    result = _native.list_bindings("no-such-name-anywhere")
    assert result == {
        "functions": [],
        "classes": [],
        "attributes": [],
        "counts": {"functions": 0, "classes": 0, "attributes": 0},
    }
    assert _native.__all__ == []


def test_pattern_str_failure_propagates():
    class Unprintable:
        def __str__(self):
            raise ZeroDivisionError("no text")

    with pytest.raises(ZeroDivisionError, match="no text"):
        _native.list_bindings(Unprintable())


def test_fresh_import_has_no_all_and_reimport_reuses_module(tmp_path):
    # A separate interpreter (this one has called list_bindings already), started
    # outside the source tree so the installed package is the one imported.
    script = textwrap.dedent(
        """
        import importlib, sys
        from tolvane import _native
        assert not hasattr(_native, "__all__")
        _native.marker_from_first_import = 1
        first_list_bindings = _native.list_bindings
        del sys.modules["tolvane._native"]
        again = importlib.import_module("tolvane._native")
        assert again is _native
        assert again.marker_from_first_import == 1
        # Registration did not run again: the function object is the original.
        assert again.list_bindings is first_list_bindings
        assert again.__doc__ == "Tolvane Bindings"
        """
    )
    subprocess.run([sys.executable, "-c", script], check=True, cwd=tmp_path)


def _namespace_kinds():
    classes, enumerations, functions, attributes = [], [], [], []
    for name in dir(_native):
        if name.startswith("__"):
            continue
        value = getattr(_native, name)
        if isinstance(value, type):
            # pybind11 enumerations carry __members__ and convert to int
            (enumerations if hasattr(value, "__members__") and hasattr(value, "__int__") else classes).append(name)
        elif callable(value):
            functions.append(name)
        else:
            attributes.append(name)
    return classes, enumerations, functions, attributes


def test_finished_namespace_shape():
    classes, enumerations, functions, attributes = _namespace_kinds()
    # 174 registered function names and list_bindings; repeated names are overload sets, not extra entries
    assert (len(classes), len(enumerations), len(functions)) == (127, 17, 175)
    # the exported enumeration values are the only plain attributes
    assert sorted(attributes) == ["CORE_DOMINATED", "EFFECTIVE_FLUID", "Exposed", "Shielded", "Unknown"]
    assert _native.Unknown is _native.SectorGate.Unknown and int(_native.Unknown) == -1
