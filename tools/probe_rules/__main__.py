"""Hold every row of the numeric sweep to its stated rules at arguments the sweep does not try.

- positions: NaN, +inf and -inf in the first and the last element of every container argument (the sweep puts them
  at index len // 3), judged as the sweep judges its own cases;
- ranges: every closed form whose random arguments are drawn from a range narrower than the double range, drawn
  again over 1e-300 ... 1e300 (samples whose true result is no normal double are left out, as in the sweep).

A case the row already exempts or records as a fault, for the same argument and value, is not tried again. Seeded
(the sweep's seed 87) and run from the repository root: `python -m tools.probe_rules [positions] [ranges]`; a few
minutes. Prints the findings as Markdown; exit status 1 when there are any.
"""

from __future__ import annotations

import argparse
import contextlib
import signal
import sys
from collections.abc import Iterator
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(REPOSITORY / "tests" / "common"), str(REPOSITORY / "tests")]

import numeric_relations as nr  # noqa: E402
import test_numeric_sweep as sweep  # noqa: E402

SECONDS_PER_CASE = 30
FULL_RANGE = (1e-300, 1e300)
# The sweep's narrower ranges of random arguments (the areas' WIDE and its cousins).
NARROW = {(1e-120, 1e120), (1e-100, 1e100), (1e-60, 1e60), (1e-30, 1e30), (1e-24, 1e24), (1e-150, 1e150)}


class CaseTimeout(Exception):
    pass


@contextlib.contextmanager
def time_limit(seconds: int) -> Iterator[None]:
    def expire(*_):
        raise CaseTimeout

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def outcome(check, *args) -> str | None:
    """None when the check holds, else what it says."""
    try:
        with time_limit(SECONDS_PER_CASE):
            check(*args)
    except AssertionError as error:
        return str(error)
    except CaseTimeout:
        return f"no answer within {SECONDS_PER_CASE} s"
    except Exception as error:  # noqa: BLE001 - a crash of the call is a finding too
        return f"raised {type(error).__name__}: {error}"
    return None


@contextlib.contextmanager
def at_ends(end: str) -> Iterator[None]:
    """The sweep's sites with the non-finite values in the first or last element of every container level instead of
    element len // 3 (in a flat list of reals the three values take that element and the next two, cyclically)."""
    original = nr.container_index
    nr.container_index = (lambda length: 0) if end == "first" else (lambda length: length - 1)
    try:
        yield
    finally:
        nr.container_index = original


def sweep_labels(row: nr.Row) -> dict[tuple[str, str], str]:
    """The sweep's own label of each (argument, value): "points[16][1]=nan" for ("points", "nan")."""
    labels = {}
    for site, value_label, _ in nr.sites(row, row.arguments()):
        labels[(argument_of(site.label), value_label)] = f"{site.label}={value_label}"
    return labels


def argument_of(label: str) -> str:
    return label.split("[")[0].split("=")[0]


def known(row: nr.Row, label: str, own: dict[tuple[str, str], str]) -> bool:
    """Whether the row exempts or records this case, or this argument and value at the sweep's own position."""
    table = {**row.non_finite.exempt, **row.non_finite.faults}
    site_label, value_label = label.rsplit("=", 1)
    same = own.get((argument_of(site_label), value_label))
    return nr.matching(table, label) is not None or (same is not None and nr.matching(table, same) is not None)


def probe_positions() -> list[str]:
    findings = []
    for end in ("first", "last"):
        for row in sweep.ROWS:
            if not isinstance(row.non_finite, nr.NonFinite):
                continue
            own = sweep_labels(row)
            with at_ends(end):
                cases = nr.sites(row, row.arguments())
            for site, value_label, value in cases:
                label = f"{site.label}={value_label}"
                if label in own.values() or known(row, label, own):
                    continue
                problem = outcome(nr.check_non_finite, row, site, value)
                if problem:
                    findings.append(f"`{row.key}` {label} ({end}): {problem[:240]}")
    return findings


def probe_ranges() -> list[str]:
    findings = []
    original = nr.log_uniform

    def widened(rng, low, high, signed=False):
        low, high = FULL_RANGE if (low, high) in NARROW else (low, high)
        return original(rng, low, high, signed)

    modules = [m for m in list(sys.modules.values()) if getattr(m, "log_uniform", None) is original]
    try:
        for module in modules:
            module.log_uniform = widened
        for row in sweep.ROWS:
            closed = row.closed_form
            if closed is None or closed.sample is None or closed.faults:
                continue
            problem = outcome(nr.check_closed_form, row, "random")
            if problem and "samples have a normal true result" not in problem:
                findings.append(f"`{row.key}` over the double range: {problem[:240]}")
    finally:
        for module in modules:
            module.log_uniform = original
    return findings


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.probe_rules", description=__doc__.splitlines()[0])
    parser.add_argument("probes", nargs="*", help="positions, ranges or both (both when none is named)")
    chosen = parser.parse_args(argv).probes or ["positions", "ranges"]
    unknown = sorted(set(chosen) - {"positions", "ranges"})
    if unknown:
        parser.error(f"no probe named {', '.join(unknown)}")
    total = 0
    for name, probe in (("positions", probe_positions), ("ranges", probe_ranges)):
        if name not in chosen:
            continue
        findings = probe()
        total += len(findings)
        print(f"## {name}: {len(findings)} findings\n")
        print("\n".join(f"- {line}" for line in findings) + ("\n" if findings else ""))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
