"""Every number means what it says at any scale, anywhere and on non-finite input: one table over every entry point of
the module. The rows live beside each area's tests (`tests/<area>/numeric_rows.py`), the relations and their
drivers in `numeric_relations.py`; this file checks that every entry point has a row, runs each relation over the
rows that state it, and the default relations (scale and translation) over every row but those cases it opts out of.
"""

from __future__ import annotations

from collections.abc import Mapping

import pytest

import numeric_relations as nr

ROWS_BY_AREA = {area: list(nr.area_rows(area)) for area in nr.AREAS}
ROWS = [row for rows in ROWS_BY_AREA.values() for row in rows]
# The overloads that take no real number have a row of their own, derived: nothing of theirs scales or moves.
DERIVED = nr.derived_rows()


def marked(case_id: str, label: str, faults: Mapping[str, str], *values) -> pytest.param:
    reason = nr.matching(faults, label)
    marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
    return pytest.param(*values, id=case_id, marks=marks)


def non_finite_cases() -> list:
    cases = []
    for row in ROWS:
        if not isinstance(row.non_finite, nr.NonFinite):
            continue
        for site, value_label, value in nr.sites(row, row.arguments()):
            label = f"{site.label}={value_label}"
            if nr.matching(row.non_finite.exempt, label) is None:
                cases.append(marked(f"{row.key}-{label}", label, row.non_finite.faults, row, site, value))
    return cases


NON_FINITE_CASES = non_finite_cases()


def test_every_entry_point_has_a_row():
    """Every overload that takes a real number (a scalar, in a container, in a record it takes) has one row, in the
    rows of the area whose registration registers it. Property setters are covered by one rule (SETTER_RULE): a
    field stores what it is given, and the functions that take the record substitute into its fields."""
    numeric = nr.numeric_keys()
    keys = [row.key for row in ROWS]
    duplicated = sorted({key for key in keys if keys.count(key) > 1})
    assert not duplicated, f"several rows: {duplicated}"
    unknown = sorted(set(keys) - set(numeric))
    assert not unknown, f"rows of no numeric entry point: {unknown}"
    missing = sorted(key for key, overload in numeric.items() if overload.kind != "setter" and key not in keys)
    assert not missing, f"numeric entry points without a row: {missing}"
    misplaced = [f"{row.key} in {area}" for area, rows in ROWS_BY_AREA.items() for row in rows
                 if area not in nr.registration_areas(row.key)]
    assert not misplaced, f"rows outside the area that registers them: {misplaced}"
    no_reason = [row.key for row in ROWS if isinstance(row.non_finite, str) and not row.non_finite.strip()]
    assert not no_reason, f"rows that give neither the non-finite relation nor a reason: {no_reason}"


def test_every_overload_has_a_row():
    """Every overload of the module has a row: written for those that take a real number, derived for the others, whose
    derived row holds nothing (no real to scale, no point set to move)."""
    keys = {row.key for row in ROWS} | {row.key for row in DERIVED}
    missing = sorted(key for key, overload in nr.keyed_overloads().items()
                     if overload.kind != "setter" and key not in keys)
    assert not missing, f"overloads without a row: {missing}"
    holding = [row.key for row in DERIVED if nr.default_units(row) or nr.default_points(row)]
    assert not holding, f"derived rows with something to scale or move: {holding}"


def test_opt_outs_are_stated_in_the_stub():
    """A row opts out of a default case only for a reason its overload's stub entry states, in the same words."""
    unstated = [f"{row.key}: {reason!r}" for row in ROWS for reason in set(row.default.opt_out.values())
                if " ".join(reason.split()) not in nr.stub_entry(row.key)]
    assert not unstated, "opt-outs whose reason the stub entry does not state:\n" + "\n".join(unstated)


def test_unnamed_point_lists_are_classed():
    """Which point lists of unnamed parameters (arg0) are positions, moved and scaled as lengths, the row says."""
    unclassed = [row.key for row in ROWS if nr.unnamed_point_lists(row) and row.default.points is None]
    assert not unclassed, f"rows that do not say which unnamed point lists are positions: {unclassed}"


def test_row_patterns_name_cases():
    """An exemption or a fault that names no case of its row is stale (the argument was renamed, the case mended)."""
    stale = []
    for row in ROWS:
        labels = []
        if isinstance(row.non_finite, nr.NonFinite):
            labels = [f"{s.label}={v}" for s, v, _ in nr.sites(row, row.arguments())]
            for pattern in {**row.non_finite.exempt, **row.non_finite.faults, **row.non_finite.gives}:
                if not any(nr.matches(pattern, label) for label in labels):
                    stale.append(f"{row.key}: non-finite {pattern}")
        for scale in row.scales:
            for pattern in scale.faults:
                if not any(nr.matches(pattern, scale.label(k)) for k in scale.ks):
                    stale.append(f"{row.key}: scale {pattern}")
        if row.translation is not None:
            for pattern in row.translation.faults:
                if not any(nr.matches(pattern, f"shift={s:g}") for s in row.translation.shifts):
                    stale.append(f"{row.key}: translation {pattern}")
        if row.closed_form is not None:
            for pattern in row.closed_form.faults:
                if not any(nr.matches(pattern, which) for which in ("cases", "random")):
                    stale.append(f"{row.key}: closed form {pattern}")
        labels = [label for unit in nr.default_units(row) for label in nr.unit_labels(unit)]
        if row.translation is None and nr.default_points(row):
            labels += nr.translation_labels()
        for pattern in {**row.default.opt_out, **row.default.faults}:
            if not any(nr.matches(pattern, label) for label in labels):
                stale.append(f"{row.key}: default {pattern}")
    assert not stale, stale


@pytest.mark.parametrize("row", [pytest.param(row, id=row.key) for row in ROWS
                                 if isinstance(row.non_finite, nr.NonFinite)])
def test_valid_arguments(row):
    nr.check_valid_arguments(row)


@pytest.mark.parametrize(("row", "site", "value"), NON_FINITE_CASES)
def test_non_finite_input(row, site, value):
    nr.check_non_finite(row, site, value)


@pytest.mark.parametrize(("row", "scale", "k"), [
    marked(f"{row.key}-{scale.label(k)}", scale.label(k), scale.faults, row, scale, k)
    for row in ROWS for scale in row.scales for k in scale.ks])
def test_scale_by_powers_of_two(row, scale, k):
    nr.check_scale(row, k, scale)


@pytest.mark.parametrize(("row", "shift"), [
    marked(f"{row.key}-shift={shift:g}", f"shift={shift:g}", row.translation.faults, row, shift)
    for row in ROWS if row.translation is not None for shift in row.translation.shifts])
def test_translation(row, shift):
    nr.check_translation(row, shift)


@pytest.mark.parametrize(("row", "which"), [
    marked(f"{row.key}-{which}", which, row.closed_form.faults, row, which)
    for row in ROWS if row.closed_form is not None for which in ("cases", "random")
    if (row.closed_form.cases if which == "cases" else row.closed_form.sample) is not None
    and (which != "cases" or row.closed_form.cases)])
def test_closed_form_reference(row, which):
    nr.check_closed_form(row, which)


def settle(row: nr.Row, outcome: dict) -> None:
    """Judge the cases of a default relation run in one go: each case that fails must be a fault the row lists, and a
    listed fault that holds again fails the test as a strict XPASS would (remove its entry); the listed faults that
    fail make the test an expected failure."""
    faults = row.default.faults
    unexpected = [f"{label}: {problem}" for label, problem in outcome.items()
                  if problem and nr.matching(faults, label) is None]
    mended = [label for label, problem in outcome.items() if not problem and nr.matching(faults, label) is not None]
    assert not unexpected, "\n".join(unexpected)
    assert not mended, f"[XPASS(strict)] holds now, remove the fault entry: {mended}"
    expected = sorted({nr.matching(faults, label) for label, problem in outcome.items() if problem})
    if expected:
        pytest.xfail("; ".join(expected))


@pytest.mark.parametrize(("row", "unit"), [
    pytest.param(row, unit, id=f"{row.key}-{unit.name}") for row in ROWS for unit in nr.default_units(row)
    if any(not nr.opted_out(row, label) for label in nr.unit_labels(unit))])
def test_default_scale(row, unit):
    """The degrees measured at x2 and x1/2, held at 2^+-30 ... 2^+-900 and at factors that are not powers of two."""
    settle(row, nr.check_default_scale(row, unit))


@pytest.mark.parametrize("row", [
    pytest.param(row, id=row.key) for row in ROWS if row.translation is None and nr.default_points(row)
    and any(not nr.opted_out(row, label) for label in nr.translation_labels())])
def test_default_translation(row):
    """Every result fixed or moving with the points, as at a move of 1e3 of their size, up to 1e12 of it."""
    settle(row, nr.check_default_translation(row))
