"""Every number means what it says at any scale and on non-finite input: one table over every numeric entry point of
the module. The rows live beside each area's tests (`tests/<area>/numeric_rows.py`), the relations and their
drivers in `numeric_relations.py`; this file checks that every numeric entry point has a row and runs each relation
over the rows that state it.
"""

from __future__ import annotations

from collections.abc import Mapping

import pytest

import numeric_relations as nr

ROWS_BY_AREA = {area: list(nr.area_rows(area)) for area in nr.AREAS}
ROWS = [row for rows in ROWS_BY_AREA.values() for row in rows]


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


def test_row_patterns_name_cases():
    """An exemption or a fault that names no case of its row is stale (the argument was renamed, the case mended)."""
    stale = []
    for row in ROWS:
        labels = []
        if isinstance(row.non_finite, nr.NonFinite):
            labels = [f"{s.label}={v}" for s, v, _ in nr.sites(row, row.arguments())]
            for pattern in {**row.non_finite.exempt, **row.non_finite.faults}:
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
