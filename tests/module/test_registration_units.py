"""The registration units are compiled eight to a translation unit, so a name
that two of them keep to themselves (anonymous namespace, `static`) meets the
other unit's: a redefinition error when the signatures agree, and worse, a
silent overload when they differ (one unit's `framed(const char*)` once took the
other's doc-string literals). Batch membership shifts as units are added, so
every pair of units must keep its local names apart, whatever batch it is in.
"""

from __future__ import annotations

import collections
import re
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]
UNITS = sorted(REPO_ROOT.glob("core/*/*_py.cpp")) + [
    *sorted(REPO_ROOT.glob("core/common/py_boundary/*.cpp")),
    *sorted(REPO_ROOT.glob("module/*.cpp")),
]

_COMMENTS_AND_LITERALS = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
    re.S,
)


def _strip(text: str) -> str:
    """Comments removed, string and character literals emptied (raw ones too)."""
    return _COMMENTS_AND_LITERALS.sub(lambda m: "" if m.group(0).startswith("/") else '""', text)


def _declared_name(head: str) -> str | None:
    """The entity a namespace-scope declaration or definition introduces, or None
    for using-declarations, aliases of namespaces and other re-declarations that
    two units may repeat harmlessly."""
    head = " ".join(head.split())
    if not head or head.startswith(("using namespace", "namespace ")) or re.match(r"using [\w:]+::\w+$", head):
        return None
    if match := re.match(r"(?:template ?<.*?> ?)?(?:struct|class|union|enum(?: class| struct)?) (\w+)", head):
        return match.group(1)
    if match := re.match(r"using (\w+) ?=", head):
        return match.group(1)
    head = re.sub(r"^template ?<.*?> ?", "", head)
    if match := re.search(r"([A-Za-z_]\w*) ?\(", head):  # a function: the first name called
        return match.group(1)
    if match := re.search(r"([A-Za-z_]\w*) ?(?:\[[^\]]*\] ?)?(?:=|$)", head):  # a variable
        return match.group(1)
    return None


def local_names(text: str) -> set[str]:
    """Names declared at the scope of an anonymous namespace, or `static` at file scope."""
    text = _strip(text)
    names: set[str] = set()
    scopes: list[str] = []  # "anon", "named" or "other", innermost last
    head_start = 0
    for pos, char in enumerate(text):
        if char not in "{};":
            continue
        head = text[head_start:pos].strip()
        head_start = pos + 1
        in_namespaces = all(scope != "other" for scope in scopes)
        local_scope = in_namespaces and (
            (scopes and scopes[-1] == "anon") or re.match(r"(?:template ?<.*?> ?)?static\b", head)
        )
        if char == "}":
            if scopes:
                scopes.pop()
            continue
        if char == "{" and re.fullmatch(r"(?:inline )?namespace", head):
            scopes.append("anon")
            continue
        if char == "{" and re.fullmatch(r"(?:inline )?namespace [\w:]+", head):
            scopes.append("named")
            continue
        if local_scope and (name := _declared_name(head)):
            names.add(name)
        if char == "{":
            scopes.append("other")
    return names


def test_the_scanner_finds_local_names():
    text = """
        #include <string>
        namespace py = pybind11;
        namespace {
        using zuv::Vec3;
        using Rows = std::vector<int>;
        constexpr const char* kMessage = "a { brace ; in a string";
        struct Options { int a = 0; };
        template <class K> double closure_energy(const K& k) { auto f = [](int x) { return x; }; return 0; }
        std::string framed(const char* s) { return std::string("\\n") + s; }
        }  // namespace
        static int counter(int x) { return x; }
        namespace zuv { int shared_helper(int x) { return x; } }
        void bind_thing(py::module_& m) { int inner = 0; }
    """
    assert local_names(text) == {"Rows", "kMessage", "Options", "closure_energy", "framed", "counter"}


def test_no_two_registration_units_share_a_local_name():
    owners = collections.defaultdict(list)
    for unit in UNITS:
        for name in local_names(unit.read_text(encoding="utf-8")):
            owners[name].append(unit.relative_to(REPO_ROOT).as_posix())
    shared = {name: units for name, units in owners.items() if len(units) > 1}
    assert shared == {}, "rename these helpers (README, Development): " + repr(shared)


@pytest.mark.parametrize("unit", UNITS, ids=lambda p: p.relative_to(REPO_ROOT).as_posix())
def test_units_define_no_macros_they_keep(unit):
    text = _strip(unit.read_text(encoding="utf-8"))
    defined = set(re.findall(r"^\s*#\s*define\s+(\w+)", text, re.M))
    undefined = set(re.findall(r"^\s*#\s*undef\s+(\w+)", text, re.M))
    assert defined <= undefined, f"#undef at the end of the unit: {sorted(defined - undefined)}"


def test_only_the_numpy_boundary_includes_the_stl_casters():
    # The boundary header specialises pybind11's caster for point lists next to
    # its STL include; a unit that took the STL casters another way could
    # convert a Polyline with the generic caster instead (or, across units,
    # break the one-definition rule).
    sources = sorted(REPO_ROOT.glob("core/**/*.[ch]pp")) + sorted(REPO_ROOT.glob("module/*.[ch]pp"))
    including = [
        path.relative_to(REPO_ROOT).as_posix()
        for path in sources
        if re.search(r"^\s*#\s*include\s*<pybind11/stl\.h>", _strip(path.read_text(encoding="utf-8")), re.M)
    ]
    assert including == ["core/common/py_boundary/casters.hpp"]
