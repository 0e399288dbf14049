"""python -m tools.mutate [UNIT ...] [--count N] [--seed S] [--only KEY ...] [--list]

Mutates the named core units (paths relative to the repository root; default:
every unit in units.toml) one edit at a time, rebuilds the build tree
incrementally, runs the tests units.toml maps the unit to, and prints a
summary per unit with the surviving mutants as diffs.
"""

from __future__ import annotations

import argparse
import json
import signal
import sys
import time
import tomllib
from pathlib import Path

from .mutants import find_mutants, sample
from .runner import EQUIVALENT, KILLED, NO_BUILD, SURVIVED, Runner, Terminated, UnitTests, write_atomic

ROOT = Path(__file__).resolve().parents[2]
CONFIG = Path(__file__).resolve().with_name("units.toml")


def load_config(path: Path = CONFIG) -> dict[str, dict]:
    with path.open("rb") as f:
        return tomllib.load(f)["units"]


def default_build_dir(root: Path) -> Path:
    trees = [p.parent for p in (root / "build").glob("*/CMakeCache.txt")]
    if not trees:
        raise SystemExit("no build tree under build/: run `pip install --no-build-isolation .` once first")
    return max(trees, key=lambda p: p.stat().st_mtime)


def summary_table(reports: list[dict]) -> str:
    rows = ["| unit | tried | killed | survived | equivalent | no build | score | seconds |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for r in reports:
        counts = {s: sum(1 for m in r["mutants"] if m["status"] == s) for s in (KILLED, SURVIVED, EQUIVALENT, NO_BUILD)}
        tried = counts[KILLED] + counts[SURVIVED] + counts[EQUIVALENT]
        scored = counts[KILLED] + counts[SURVIVED]
        score = f"{100.0 * counts[KILLED] / scored:.0f}%" if scored else "-"
        rows.append(f"| {r['unit']} | {tried} | {counts[KILLED]} | {counts[SURVIVED]} | {counts[EQUIVALENT]} "
                    f"| {counts[NO_BUILD]} | {score} | {r['seconds']:.0f} |")
    return "\n".join(rows)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.mutate", description=__doc__.split("\n\n")[1])
    parser.add_argument("units", nargs="*", help="core units, e.g. core/dynamics/biot_savart.cpp")
    parser.add_argument("--count", type=int, default=40, help="mutants that build, per unit (default 40)")
    parser.add_argument("--seed", type=int, default=57, help="sampling seed (default 57)")
    parser.add_argument("--only", nargs="+", metavar="KEY", help="run just these mutant keys")
    parser.add_argument("--list", action="store_true", help="print the sampled mutants without running them")
    parser.add_argument("--build-dir", type=Path, help="build tree (default: the newest under build/)")
    parser.add_argument("--jobs", type=int, default=3, help="build parallelism (default 3)")
    args = parser.parse_args(argv)
    # Started in the background by a shell, the process inherits SIGINT ignored,
    # and so would every test run (the library's Ctrl-C tests need it).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if args.count < 1:
        parser.error("--count must be at least 1")

    config = load_config()
    units = args.units or list(config)
    for unit in units:
        if not (ROOT / unit).is_file():
            parser.error(f"no such unit: {unit}")

    if args.list:
        for unit in units:
            source = (ROOT / unit).read_text()
            for m in sample(find_mutants(unit, source), args.seed)[: args.count]:
                print(f"{m.key} {unit}:{m.line} {m.operator}")
                print(m.diff(source))
        return 0

    build_dir = (args.build_dir or default_build_dir(ROOT)).resolve()
    state = build_dir / "mutate"
    state.mkdir(parents=True, exist_ok=True)
    runner = Runner(ROOT, build_dir, state, jobs=args.jobs)
    try:
        return _run(args, config, units, runner, state)
    finally:
        runner.close()


def _run(args, config, units, runner, state) -> int:
    for rel in runner.journal.restore_all():
        print(f"restored {rel} from an interrupted run")
    runner.check_overlay()

    reports = []
    started = time.monotonic()
    try:
        for unit in units:
            entry = config.get(unit, {})
            # A unit without a mapping runs the whole suite.
            tests = UnitTests(pytest=entry.get("pytest", ["tests"]), gtest=entry.get("gtest", "*"))
            source = (ROOT / unit).read_text()
            mutants = sample(find_mutants(unit, source), args.seed)
            stale = set(entry.get("equivalent", {})) - {m.key for m in mutants}
            if stale:
                print(f"{unit}: equivalent keys that match no mutant any more: {' '.join(sorted(stale))}")
            only = set(args.only) if args.only else None
            reports.append(runner.run_unit(unit, mutants, tests, args.count, entry.get("equivalent", {}), only))
    except (KeyboardInterrupt, Terminated):
        print("interrupted: sources restored", file=sys.stderr)
        if not reports:
            return 130
    elapsed = time.monotonic() - started

    for r in reports:
        for m in r["mutants"]:
            if m["status"] == SURVIVED:
                print(f"\nsurvived {m['key']} ({m['operator']}, line {m['line']}):\n{m['diff']}")
    print()
    print(summary_table(reports))
    print(f"\n{elapsed:.0f} s in all")
    write_atomic(state / "last-report.json",
                 json.dumps({"seed": args.seed, "count": args.count, "reports": reports}, indent=1).encode())
    print(f"report: {state / 'last-report.json'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
