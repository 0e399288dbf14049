"""The rule probe's own choices: where it puts the non-finite values, which cases it leaves to the sweep, and that it
finds a closed form whose product leaves the range only over the whole double range."""

from __future__ import annotations

import numpy as np
import pytest

from tools.probe_rules.__main__ import at_ends, known, nr, probe_ranges, sweep, sweep_labels

POINTS = [[float(i), 2.0 * i, 3.0 * i] for i in range(6)]


@pytest.mark.parametrize(("value", "end", "path"), [
    (POINTS, "first", (("index", 0), ("index", 0))),  # a point is a flat list of reals too
    (POINTS, "last", (("index", 5), ("index", 2))),
    (np.zeros((7, 3)), "first", (("index", 0), ("index", 1))),
    (np.zeros((7, 3)), "last", (("index", 6), ("index", 1))),
    ([0.5, 1.5, 2.5, 3.5, 4.5, 5.5], "last", (("index", 5),)),
    (POINTS, "sweep", (("index", 2), ("index", 1))),
], ids=["list-first", "list-last", "array-first", "array-last", "reals-last", "sweep-unchanged"])
def test_values_go_to_the_ends(value, end, path):
    if end == "sweep":
        assert list(nr.number_sites(value, 0)) == [path]
        return
    with at_ends(end):
        assert list(nr.number_sites(value, 0)) == [path]
    assert nr.container_index(6) == 2  # restored


def row(key):
    return next(r for r in sweep.ROWS if r.key == key)


@pytest.mark.parametrize(("key", "label", "left"), [
    # the row exempts a NaN point of the cut-off energy at the sweep's position: the same NaN at the ends is not
    # tried again
    ("calculate_bs_cutoff_energy", "points[0][1]=nan", True),
    # an infinity the tightener's rules read as a finite value, exempted by the row
    ("resolved_tube_tighten", "options.line_search_shrink=+inf", True),
    # nothing recorded for NaN in the points of the length: tried at the ends
    ("resolved_tube_length", "points[47][1]=nan", False),
], ids=["exempt-at-its-position", "exempt", "tried"])
def test_cases_the_sweep_holds_are_left_to_it(key, label, left):
    chosen = row(key)
    assert known(chosen, label, sweep_labels(chosen)) is left


class PlainProduct(nr.Row):
    """The Kelvin invariant's row, called as the plain product R^2 omega instead of the library's function."""

    def call(self, args):
        R, omega = args
        return (R * R) * omega


def test_ranges_find_a_product_that_overflows(monkeypatch):
    """A closed form written as the plain product, drawn from the sweep's narrow ranges, passes the sweep; over the
    whole double range, where R^2 overflows or underflows before omega brings it back, the probe reports it."""
    narrow = nr.formula("ChronosKelvinTransport.kelvin_invariant", lambda R, omega: R ** 2 * omega,
                        {"R": (1e-60, 1e60), "omega": (1e-120, 1e120, "signed")})
    plain = PlainProduct(narrow.key, closed_form=narrow.closed_form)
    nr.check_closed_form(plain, "random")  # no square leaves the narrow ranges
    monkeypatch.setattr(sweep, "ROWS", [plain])
    findings = probe_ranges()
    assert len(findings) == 1 and "kelvin_invariant` over the double range" in findings[0]
