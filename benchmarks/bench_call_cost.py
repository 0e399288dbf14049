"""Cost of a cheap call into the module, where the boundary's own work shows: a call that may hold a bound object
(a method, a property accessor, a function given a record) is in use until it returns, and a setter or a method that
changes its object first looks among the calls in use; a call that can take no bound object does nothing for that.
The calls do almost nothing else: a function taking numbers only, a reading method, a method that changes its object,
a property read and assigned, functions taking a record, and a function taking a point list.

Prints one line per call: ns per call, and the ratio against the reference of a Python function call of the same
arguments (a def returning a constant).

With --against LABEL=PYTHON (repeatable), the same calls are timed in child processes of this interpreter and of
each PYTHON (another build's environment), the builds taking turns round after round, and each build's best round is
kept: a machine loaded by other work slows every build alike. With --instructions, each call's instruction count
under callgrind instead (repeatable whatever the load): the difference of two runs of different lengths, divided by
the difference of their lengths, in all and in the module's own code. A count in all moves by a few instructions, up
to a few tens for some calls, with where the interpreter's objects lie (hash tables keyed by address, the allocator's
pools) and so with the path of the build's environment (compare builds whose paths have the same length); each build
is counted in several start-up layouts, and their median is shown with half their spread.

Run: python benchmarks/bench_call_cost.py [--calls N] [--against LABEL=PYTHON ...] [--rounds R]
                                          [--instructions [--layouts K]]
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import timeit

# Each call: the setup that makes its objects, and the statement timed (as timeit runs it: in a loop of its own,
# no lambda in between). `ref` is a Python function returning a constant.
SQUARE = "[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]"
CALLS = {
    "hill_circulation(1.0, 1.0)": ("f = _native.hill_circulation", "f(1.0, 1.0)", "ref(1.0, 1.0)"),
    "GoldenNLSClosure.get_active_density()": ("o = _native.GoldenNLSClosure()", "o.get_active_density()", "ref(o)"),
    "GoldenNLSClosure.set_regime(regime)": (
        "o = _native.GoldenNLSClosure(); r = _native.DensityRegime.CORE_DOMINATED", "o.set_regime(r)", "ref(o, r)"),
    "TighteningOptions.max_steps (read)": ("o = _native.TighteningOptions()", "o.max_steps", "ref(o)"),
    "TighteningOptions.max_steps = 5": ("o = _native.TighteningOptions()", "o.max_steps = 5", "ref(o, 5)"),
    "Grid1D.spacing()": ("o = _native.Grid1D()", "o.spacing()", "ref(o)"),
    "ZUVMasterEquation.evaluate(input)": (
        "f = _native.ZUVMasterEquation.evaluate; i = _native.ZUVMasterEquationInput()", "f(i)", "ref(i)"),
    "correct_thickness(square, -1, options)": (
        f"f = _native.ResolvedTubeTightener.correct_thickness; o = _native.TighteningOptions(); p = {SQUARE}",
        "f(p, -1.0, o)", "ref(p, -1.0, o)"),
    "resolved_tube_analyze(square)": (f"f = _native.resolved_tube_analyze; p = {SQUARE}", "f(p)", "ref(p)"),
}


def ref(*args):
    return 0.0


def timer(name: str, reference: bool = False) -> timeit.Timer:
    from tolvane import _native

    setup, statement, python_statement = CALLS[name]
    return timeit.Timer(python_statement if reference else statement, setup,
                        globals={"_native": _native, "ref": ref})


def best_ns(name: str, count: int, repeats: int, reference: bool = False) -> float:
    return min(timer(name, reference).repeat(repeats, count)) / count * 1e9


def child_times(count: int, repeats: int) -> None:
    """Prints {call: [best ns, best ns of the Python reference]} as JSON."""
    print(json.dumps({name: [best_ns(name, count, repeats), best_ns(name, count, repeats, True)] for name in CALLS}))


def child_loop(name: str, count: int) -> None:
    if count:
        timer(name).timeit(count)


def instructions(python: str, name: str, count: int, padding: int) -> tuple[int, int]:
    """Instructions callgrind counts for a child running the call `count` times (and all else it does): in all, and
    in the module's own code."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        # The same string hashes the same way in every run: runs of one layout differ only by the calls. The padding
        # moves the objects the interpreter makes at start-up, and with them what depends on addresses (a hash
        # table keyed by pointers, the allocator's pools).
        env = dict(os.environ, PYTHONHASHSEED="0", BENCH_CALL_COST_PADDING="x" * padding)
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", python, __file__,
                              "--child-loop", name, str(count)], capture_output=True, text=True, env=env, check=True)
        total = int(re.search(r"Collected : (\d+)", run.stderr).group(1))
        # Each function's own count, with the file it was loaded from.
        listed = subprocess.run(["callgrind_annotate", "--threshold=100", out], capture_output=True, text=True,
                                check=True).stdout
        module = sum(int(m.group(1).replace(",", "")) for m in
                     re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+\S.*\[[^]]*/tolvane/_native\.[^]]*\]$", listed, re.M))
        return total, module


def per_call(python: str, name: str, padding: int, short: int = 2_000,
             long: int = 12_000) -> tuple[float, float]:
    """Instructions per call, in all and in the module."""
    first, second = instructions(python, name, short, padding), instructions(python, name, long, padding)
    return tuple((b - a) / (long - short) for a, b in zip(first, second))


def builds(against: list[str]) -> list[tuple[str, str]]:
    found = [("this", sys.executable)]
    for item in against:
        label, _, python = item.partition("=")
        found.append((label, python))
    return found


def compare_times(found: list[tuple[str, str]], count: int, rounds: int) -> None:
    best: dict[str, dict[str, float]] = {label: {} for label, _ in found}
    for round_ in range(rounds):
        # Each build in turn first, so none gains from always following the same one.
        for label, python in found[round_ % len(found):] + found[:round_ % len(found)]:
            run = subprocess.run([python, __file__, "--child-times", str(count)], capture_output=True, text=True,
                                 check=True)
            for name, (ns, _reference) in json.loads(run.stdout).items():
                best[label][name] = min(best[label].get(name, float("inf")), ns)
    labels = [label for label, _ in found]
    print(f"{'ns per call, best of ' + str(rounds) + ' rounds':<40} " + " ".join(f"{label:>10}" for label in labels))
    for name in CALLS:
        first = best[labels[0]][name]
        cells = [f"{best[label][name]:7.1f}" + ("" if label == labels[0] else
                                                 f" ({best[label][name] / first - 1:+.1%})") for label in labels]
        print(f"{name:<40} " + "  ".join(cells))


def compare_instructions(found: list[tuple[str, str]], layouts: int) -> None:
    """Each build's median over `layouts` start-up layouts, and half the spread of those; in all (the interpreter's
    share moves with the layout) and in the module's code alone."""
    paddings = [37 * k for k in range(layouts)]
    jobs = [(python, name, padding) for name in CALLS for _, python in found for padding in paddings]
    # Counts do not depend on the load: the runs share the machine.
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        counts = dict(zip(jobs, pool.map(lambda job: per_call(*job), jobs)))
    labels = [label for label, _ in found]
    for where, index in (("in all", 0), ("in the module", 1)):
        print(f"{'instructions per call, ' + where:<40} " + "  ".join(f"{label:>28}" for label in labels))
        for name in CALLS:
            cells, first = [], None
            for label, python in found:
                values = sorted(counts[(python, name, padding)][index] for padding in paddings)
                median, spread = statistics.median(values), values[-1] - values[0]
                first = median if first is None else first
                cells.append(f"{median:7.1f} ±{spread / 2:4.1f}" + (
                    "" if label == labels[0] else f" ({median - first:+6.1f}, {median / first - 1:+.2%})"))
            print(f"{name:<40} " + "  ".join(f"{c:>28}" for c in cells), flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("calls", nargs="?", type=int, default=200_000, help="calls per timing")
    parser.add_argument("--calls", dest="calls_option", type=int, help="calls per timing")
    parser.add_argument("--against", action="append", default=[], metavar="LABEL=PYTHON",
                        help="another build's Python, timed in turn with this one")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--instructions", action="store_true", help="count instructions under callgrind")
    parser.add_argument("--layouts", type=int, default=5, help="start-up layouts per count (--instructions)")
    parser.add_argument("--child-times", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--child-loop", nargs=2, help=argparse.SUPPRESS)
    options = parser.parse_args()
    count = options.calls_option or options.calls
    if options.child_times is not None:
        child_times(options.child_times, 5)
    elif options.child_loop is not None:
        child_loop(options.child_loop[0], int(options.child_loop[1]))
    elif options.instructions:
        compare_instructions(builds(options.against), options.layouts)
    elif options.against:
        compare_times(builds(options.against), count, options.rounds)
    else:
        for name in CALLS:
            ns, reference_ns = best_ns(name, count, 7), best_ns(name, count, 7, True)
            print(f"{name:<40} {ns:7.1f} ns   Python call {reference_ns:6.1f} ns   ratio {ns / reference_ns:5.2f}")


if __name__ == "__main__":
    main()
