"""The mutation harness's own logic: which edits it makes, where it never edits, the
stability of mutant keys and of the sample, and the restore journal."""

from __future__ import annotations

from pathlib import Path

import pytest

from tools.mutate.mutants import find_mutants, sample
from tools.mutate.runner import Journal

SOURCE = """\
#include <vector>  // a - b in a directive
#define SCALE(x) ((x) * 2)
namespace {
constexpr double kHalf = 0.5;
}
// a + b in a comment
double f(const std::vector<double>& v, std::size_t n) {
    const char* text = "a - b < c";
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        s += v[i] * kHalf - std::pow(v[i], 3.0);
    }
    if (s >= 1.0 && n != 2) {
        return -s;
    }
    return static_cast<double>(n) / s;
}
"""


def mutated_lines(source: str) -> dict[str, set[str]]:
    """For each operator, the set of mutated lines (stripped)."""
    out: dict[str, set[str]] = {}
    for m in find_mutants("unit.cpp", source):
        line = m.apply(source).splitlines()[m.line - 1].strip()
        out.setdefault(m.operator, set()).add(line)
    return out


@pytest.mark.parametrize(
    "operator, line",
    [
        pytest.param("arith", "s += v[i] / kHalf - std::pow(v[i], 3.0);", id="times-to-divide"),
        pytest.param("arith", "s -= v[i] * kHalf - std::pow(v[i], 3.0);", id="compound-flip"),
        pytest.param("arith", "return static_cast<double>(n) * s;", id="divide-after-cast"),
        pytest.param("drop-term", "s += v[i] * kHalf;", id="drop-call-term"),
        pytest.param("compare", "for (std::size_t i = 0; i <= n; ++i) {", id="less-to-less-equal"),
        pytest.param("compare", "if (s > 1.0 && n != 2) {", id="greater-equal-to-greater"),
        pytest.param("compare", "if (s >= 1.0 && n == 2) {", id="not-equal-to-equal"),
        pytest.param("logic", "if (s >= 1.0 || n != 2) {", id="and-to-or"),
        pytest.param("sign", "return s;", id="unary-minus-dropped"),
        pytest.param("constant", "constexpr double kHalf = 0.625;", id="float-neighbour"),
        pytest.param("constant", "s += v[i] * kHalf - std::pow(v[i], 3.75);", id="float-argument"),
        pytest.param("constant", "if (s >= 1.0 && n != 1) {", id="integer-neighbour"),
        pytest.param("swap-args", "s += v[i] * kHalf - std::pow(3.0, v[i]);", id="swap-two-arguments"),
    ],
)
def test_each_operator_makes_its_edit(operator, line):
    assert line in mutated_lines(SOURCE)[operator]


def test_directives_comments_strings_and_templates_are_never_edited():
    for m in find_mutants("unit.cpp", SOURCE):
        mutated = m.apply(SOURCE).splitlines()
        original = SOURCE.splitlines()
        changed = [i for i, (a, b) in enumerate(zip(original, mutated)) if a != b]
        for i in changed:
            assert not original[i].lstrip().startswith(("#", "//")), m.diff(SOURCE)
            assert "const char* text" not in original[i], m.diff(SOURCE)
        # The template brackets of std::vector<double> and static_cast<double> stay.
        assert "std::vector<double>&" in m.apply(SOURCE) or m.operator == "swap-args"
        assert "static_cast<double>(n)" in m.apply(SOURCE)


def test_symmetric_calls_and_parameter_lists_are_not_swapped():
    source = ("double g(double a, double b) { return std::max(a, b) + std::min(b, a) + h(a, b)"
              " + v_norm(v_sub(a, b)) + f(v_sub(a, b)); }\n")
    swaps = [m.apply(source) for m in find_mutants("u.cpp", source) if m.operator == "swap-args"]
    assert swaps == [source.replace("h(a, b)", "h(b, a)"), source.replace("f(v_sub(a, b))", "f(v_sub(b, a))")]


def test_keys_survive_edits_elsewhere_and_the_sample_is_reproducible():
    before = find_mutants("unit.cpp", SOURCE)
    edited = SOURCE.replace("namespace {", "// a new comment line\nnamespace {")
    after = find_mutants("unit.cpp", edited)
    assert [m.key for m in before] == [m.key for m in after]
    assert len({m.key for m in before}) == len(before)
    assert [m.key for m in sample(before, 57)] == [m.key for m in sample(after, 57)]
    assert [m.key for m in sample(before, 57)] != [m.key for m in sample(before, 58)]


def test_journal_restores_a_file_left_mutated(tmp_path: Path):
    unit = tmp_path / "core" / "unit.cpp"
    unit.parent.mkdir()
    unit.write_text(SOURCE)
    journal = Journal(tmp_path, tmp_path / "state")
    journal.save("core/unit.cpp", SOURCE.encode())
    unit.write_text(SOURCE.replace("i < n", "i <= n"))  # a run killed mid-mutant
    assert Journal(tmp_path, tmp_path / "state").restore_all() == ["core/unit.cpp"]
    assert unit.read_text() == SOURCE
    assert journal.restore_all() == []
