"""Child process of test_held_memory.py: every entry point that takes numbers in a container (entry_arguments),
called with one of those containers an array whose memory Python code damages (resizes, replaces or retypes it, or
the array it is a view of) while the call converts its arguments or runs. Prints a line for every case whose outcome
the rule does not allow, then "done" and what ran.

    python damage_table.py BATCH BATCHES          the conversion routes of every BATCHES-th entry from BATCH
    python damage_table.py BATCH BATCHES signal   the signal-handler route of the entries that poll
    python damage_table.py BATCH BATCHES reads    the reading routes: each container a list subclass rewritten
                                                  while it is read, a sequence asked its length twice, hooks that
                                                  raise KeyboardInterrupt
    python damage_table.py BATCH BATCHES class    elements viewing an array whose __class__ damages it

A case is allowed the outcome of the undamaged call or the guard's RuntimeError; an array damaged before it is
converted may also be read as the damage left it, or refused then as a view reaching outside the memory its owner
holds. A signal handler runs after the conversions of the arguments: there only the guard's error is allowed, or
the refusal of a view whose memory the handler took before the function converted it itself. Each damage is
followed by heap churn that refills freed memory with 7.0, so a read of freed memory shows as other values (and
under tools/sanitize.sh as an error).
"""

from __future__ import annotations

import itertools
import signal
import sys
import time
from collections.abc import Callable
from typing import Any

import numpy as np

import entry_arguments as ea

GUARD = "RuntimeError: an array argument was resized, retyped or replaced by Python code run during the call"
OUTSIDE = "RuntimeError: an array argument is a view that reaches outside the memory its owner holds"
KINDS = ("resize", "replace", "retype")
FORMS = ("view", "array")
keep: list[np.ndarray] = []


def churn(nbytes: int) -> None:
    """Fills freed blocks of about `nbytes` (and the sizes a resize leaves) with 7.0."""
    for size in (nbytes // 8, nbytes // 8 + 4096 + 64, 2 * nbytes // 8 + 64):
        keep.extend(np.full(max(size, 1), 7.0) for _ in range(12))


def damage(owner: np.ndarray, kind: str) -> None:
    nbytes = owner.nbytes
    if kind == "resize":
        owner.resize(owner.size + 4096, refcheck=False)
    elif kind == "replace":
        owner.__setstate__((1, owner.shape, owner.dtype, False, owner.tobytes()))
    else:
        owner.dtype = {"f": "i8", "i": "f4", "c": "V16"}[owner.dtype.kind]
    churn(nbytes)


class Damaging:
    """A number (float, int or bool) whose first conversion damages `owner`."""

    def __init__(self, owner: np.ndarray, kind: str, value: Any) -> None:
        self.owner, self.kind, self.value, self.done = owner, kind, value, False

    def hit(self) -> None:
        if not self.done:
            self.done = True
            damage(self.owner, self.kind)

    def __float__(self) -> float:
        self.hit()
        return float(self.value)

    def __index__(self) -> int:
        self.hit()
        return int(self.value)

    def __bool__(self) -> bool:
        self.hit()
        return bool(self.value)


def plain(result: Any) -> Any:
    if isinstance(result, dict):
        return {key: plain(value) for key, value in result.items()}
    if isinstance(result, (list, tuple, np.ndarray)):
        return [plain(value) for value in result]
    if type(result).__module__.startswith("tolvane") and not isinstance(result, (int, float)):
        names = [k for k in dir(result) if not k.startswith("_")]
        return repr(sorted((k, plain(getattr(result, k))) for k in names if not callable(getattr(result, k))))
    return result


def outcome(call: Callable[[], Any]) -> str:
    keep.clear()
    try:
        return repr(plain(call()))
    except Exception as error:  # the outcome is what is compared, errors included
        text = str(error)
        # pybind11 prints the arguments, the damaging number among them: the refusal is what counts.
        return f"{type(error).__name__}: {text.split(' The following')[0] if 'incompatible' in text else text}"


def victim(base: np.ndarray, form: str) -> tuple[np.ndarray, np.ndarray]:
    """(owner, V): V holds `base`; "view": V lies inside a larger owner, "array": V is its own owner."""
    if form == "view":
        owner = np.zeros(base.size + 16, dtype=base.dtype)
        owner[16:] = base.ravel()
        return owner, owner[16:].reshape(base.shape)
    array = base.copy()
    return array, array


def first_number(value: Any) -> Any:
    """The first number of nested lists; a complex one with no imaginary part as the real number it equals (what
    a Damaging number can stand for)."""
    while isinstance(value, (list, tuple)):
        value = value[0]
    return value.real if isinstance(value, complex) and value.imag == 0 else value


def with_number(value: Any, number: Any) -> list:
    """`value` (numbers in nested lists or an array) as nested lists, its first number replaced by `number`."""
    nested = np.asarray(value).tolist()
    if not isinstance(nested, list):
        return number
    inner = nested
    while isinstance(inner[0], list):
        inner = inner[0]
    inner[0] = number
    return nested


class Entry:
    """One overload, its valid arguments and how each container of it holds an array or a number."""

    def __init__(self, overload, n: int = ea.N) -> None:
        self.overload = overload
        self.valid = ea.valid_arguments(overload, n)
        self.kinds = [ea.container_kind(p) for p in overload.parameters]
        self.scalars = [ea.scalar_kind(p) for p in overload.parameters]

    def takes_numbers(self, j: int) -> bool:
        """Whether argument j holds numbers (an options dictionary holds none that is read as an array)."""
        return bool(self.kinds[j]) and self.overload.parameters[j].type != "dict"

    def call(self, args: list[Any]) -> Any:
        instance = ea.instance(self.overload)
        result = self.overload.invoke(args, instance)
        return getattr(instance, self.overload.attribute) if self.overload.kind == "setter" else result

    def item(self, i: int, k: int = 0) -> Any:
        """The numbers of argument i: itself, or for a list of curves or filaments those of its k-th item."""
        value = self.valid[i]
        if self.kinds[i] in ("curves", "curve-list"):
            return value[k]
        if self.kinds[i] == "filaments":
            return value[k]["points"]
        return value

    def base(self, i: int) -> np.ndarray:
        return np.array(self.item(i))

    def with_item(self, i: int, k: int, numbers: Any) -> Any:
        """Argument i with `numbers` in place of its own (of its k-th item for a list of curves or filaments)."""
        value = self.valid[i]
        if self.kinds[i] in ("curves", "curve-list"):
            return value[:k] + [numbers] + value[k + 1:]
        if self.kinds[i] == "filaments":
            return value[:k] + [dict(value[k], points=numbers)] + value[k + 1:]
        if self.overload.parameters[i].type == "numpy.ndarray" and not isinstance(numbers, np.ndarray):
            return np.array(numbers, dtype=object)  # where only an array will do
        return numbers

    def element(self, i: int, array: np.ndarray, number: Any) -> Any:
        """Argument i as a list whose first item holds `number` and the others parts (views) of `array`: the
        second curve or filament of a list, the rows of an array, the elements of a vector."""
        if self.kinds[i] in ("curves", "curve-list"):
            return [with_number(self.item(i, 1), number), array]
        if self.kinds[i] == "filaments":
            first, second = self.valid[i][:2]
            return [dict(second, points=with_number(second["points"], number)), dict(first, points=array)]
        if array.ndim == 1:
            return [number] + [array[k:k + 1].reshape(()) for k in range(1, array.shape[0])]
        return [with_number(array[0], number)] + list(array[1:])

    def routes(self, i: int) -> dict[str, tuple[Callable[[np.ndarray, Any], list[Any]], Any]]:
        """For each route that applies to container i: the call's arguments (V, d) and the number d reads as. d is
        converted before V (a scalar before it, an earlier container, an earlier item of its own list) or after it
        (a scalar after it, a later container), in pybind11's conversion or in the function body."""
        others = [j for j in range(len(self.kinds)) if j != i and self.takes_numbers(j)]
        scalars = [j for j, kind in enumerate(self.scalars) if kind]

        def arguments(make_v: Callable[[np.ndarray, Any], Any], j: int | None = None,
                      make_j: Callable[[Any], Any] | None = None) -> Callable[[np.ndarray, Any], list[Any]]:
            def args(v: np.ndarray, d: Any) -> list[Any]:
                given = list(self.valid)
                given[i] = make_v(v, d)
                if j is not None:
                    given[j] = make_j(d)
                return given
            return args

        def holding_v(v: np.ndarray, d: Any) -> Any:
            return self.with_item(i, 0, v)

        routes = {}
        if scalars:
            routes["scalar"] = (arguments(holding_v, scalars[0], lambda d: d), self.valid[scalars[0]])
        nearest = {"earlier": [j for j in others if j < i][-1:], "later": [j for j in others if j > i][:1]}
        for route, chosen in nearest.items():
            for j in chosen:
                make = lambda d, j=j: self.with_item(j, 0, with_number(self.item(j), d))  # noqa: E731
                routes[route] = (arguments(holding_v, j, make), first_number(np.asarray(self.item(j)).tolist()))
        if self.base(i).size > 1 and self.overload.parameters[i].type != "numpy.ndarray":
            second = self.item(i, 1) if self.kinds[i] in ("curves", "curve-list", "filaments") else self.item(i)
            routes["element"] = (arguments(lambda v, d: self.element(i, v, d)),
                                 first_number(np.asarray(second).tolist()))
        return routes


def check(base: np.ndarray, call: Callable[[np.ndarray, Any], Any], value: Any, label: str = "") -> list[str]:
    """call(V, d) for V holding `base` in each form, d a number reading as `value` whose conversion damages V in
    each way: a line for every outcome the rule does not allow, and for a number never converted."""
    report = []
    undamaged = outcome(lambda: call(victim(base, "array")[1], value))
    for form in FORMS:
        for kind in KINDS:
            owner, v = victim(base, form)
            number = Damaging(owner, kind, value)
            got = outcome(lambda: call(v, number))
            if not number.done:
                report.append(f"NOT-RUN {label} {form} {kind}")
            elif got not in (GUARD, OUTSIDE, undamaged):
                # An array damaged before its conversion may be read as the damage left it.
                as_left = outcome(lambda: call(v, value)) if form == "array" else None
                if got != as_left:
                    report.append(f"FAIL {label} {form} {kind}: {got[:160]} (undamaged {undamaged[:80]})")
    return report


def conversion_routes(entries: list) -> None:
    report: list[str] = []
    cases = 0
    for overload in entries:
        entry = Entry(overload)
        for i in range(len(entry.kinds)):
            if not entry.takes_numbers(i):
                continue
            for route, (args, value) in entry.routes(i).items():
                call = lambda v, d, args=args: entry.call(args(v, d))  # noqa: E731 - one per route
                report += check(entry.base(i), call, value, f"{overload.name} arg {i} {route}")
                cases += len(FORMS) * len(KINDS)
    print("\n".join(report + ["done", f"cases {cases}"]))


# ---- the signal-handler route -------------------------------------------------------------------------------------

# The long kernels poll after about 1e7 terms, a few to some tens of milliseconds: a call made to last LONG polls
# after the timer's first signal, TICK in.
TICK = 0.001
LONG = 0.03


def timed(call: Callable[[], Any]) -> float:
    start = time.perf_counter()
    try:
        call()
    except Exception:  # a refusal takes as long as it takes
        pass
    return time.perf_counter() - start


SIZES = (ea.N, 100, 250, 600, 1500, 3500, 8000)  # about x2.4: a call lands within a few times LONG


def long_entry(overload) -> Entry | None:
    """The entry with arguments long enough for the call to last LONG, and not over a second (None when no size up
    to 8000 points does, or the next size would take over half a second at the growth seen so far)."""
    took_before = None
    for n, bigger in zip(SIZES, SIZES[1:] + (0,)):
        entry = Entry(overload, n)
        took = timed(lambda: entry.call(entry.valid))
        if took >= LONG:
            return entry if took < 1.0 else None
        growth = max(2.0, np.log(took / took_before) / np.log(n / SIZES[0])) if took_before else 2.0
        if took * (bigger / n) ** growth > 0.5:
            return None
        took_before = took
    return None


def while_it_runs(call: Callable[[], Any], change: Callable[[], None]) -> tuple[str, bool]:
    """call()'s outcome while a timer's handler runs change() once; whether the handler ran inside the call (a
    millisecond or more before it returned: a handler run after the call comes before the next statement)."""
    ran: list[float] = []

    def handler(signum, frame):
        if not ran:
            ran.append(time.perf_counter())
            change()

    signal.signal(signal.SIGALRM, handler)
    keep.clear()
    # Armed last: a handler run before the call begins would damage an argument before its conversion.
    signal.setitimer(signal.ITIMER_REAL, TICK, TICK)
    try:
        result = call()
        returned = time.perf_counter()
        got = repr(plain(result))
    except Exception as error:  # the outcome is what is compared, errors included
        returned = time.perf_counter()
        got = f"{type(error).__name__}: {error}"
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return got, bool(ran) and returned - ran[0] > 1e-3


def signal_route(entries: list) -> None:
    report: list[str] = []
    polling = cases = guarded = ran_inside = 0
    for overload in entries:
        entry = long_entry(overload)
        if entry is None:
            continue
        undamaged = outcome(lambda: entry.call(entry.valid))
        if not while_it_runs(lambda: entry.call(entry.valid), lambda: None)[1]:
            continue  # does not poll (the handler ran once the call was over)
        polling += 1
        for i in range(len(entry.kinds)):
            if not entry.takes_numbers(i):
                continue
            base = entry.base(i)
            for form in FORMS:
                for damage_kind in KINDS:
                    owner, v = victim(base, form)
                    given = list(entry.valid)
                    given[i] = entry.with_item(i, 0, v)
                    got, inside = while_it_runs(lambda: entry.call(given), lambda: damage(owner, damage_kind))
                    cases += 1
                    guarded += got == GUARD
                    # A handler may also run before a conversion the function makes itself (a curve of a list, a
                    # filament's points), in Python code an allocation's garbage collection runs: the array is
                    # refused then as reaching outside its owner's memory, never read.
                    if got not in (GUARD, OUTSIDE, undamaged):
                        report.append(f"FAIL {overload.name} arg {i} signal {form} {damage_kind}: {got[:160]}")
                    # The guard raises in the poll that ran the handler.
                    ran_inside += inside or got == GUARD
    print("\n".join(report + ["done", f"polling {polling} cases {cases} guarded {guarded} inside {ran_inside}"]))


# ---- the reading routes -------------------------------------------------------------------------------------------

# Every container is read once: its length asked once and its items taken before any is converted, whatever the
# container is (a list subclass too) and whatever its items' conversions do to it. An error the caller's code raises
# while it is read reaches the caller as raised.


class Rows(list):
    """A list subclass, read by its items as a plain list is."""


class AskedOnce:
    """A sequence whose second __len__ raises, and whose later ones answer one item fewer."""

    def __init__(self, items: list) -> None:
        self.items, self.asked = items, 0

    def __len__(self) -> int:
        self.asked += 1
        if self.asked == 2:
            raise ValueError("__len__ asked twice")
        return len(self.items) - (self.asked > 2)

    def __getitem__(self, index: int) -> Any:
        return self.items[index]


class Interrupts:
    """A sequence of `items` whose __getitem__ raises KeyboardInterrupt."""

    def __init__(self, items: list) -> None:
        self.items = items

    def __len__(self) -> int:
        return len(self.items)

    def __getitem__(self, index: int) -> Any:
        raise KeyboardInterrupt


class Rewriting:
    """A number (float or int) whose first conversion rewrites the rest of `rows` with other values."""

    def __init__(self, value: Any) -> None:
        self.value, self.rows, self.done = value, None, False

    def hit(self) -> None:
        if not self.done and self.rows is not None:
            self.done = True
            self.rows[1:] = [shifted(row) for row in self.rows[1:]]

    def __float__(self) -> float:
        self.hit()
        return float(self.value)

    def __index__(self) -> int:
        self.hit()
        return int(self.value)


class Raising:
    """A number whose conversion raises KeyboardInterrupt, as Ctrl-C in a __float__ would."""

    def __float__(self) -> float:
        raise KeyboardInterrupt

    __index__ = __float__


def shifted(value: Any) -> Any:
    """`value` (numbers in nested lists) with every number moved."""
    if isinstance(value, list):
        return [shifted(v) for v in value]
    return value + 3 if isinstance(value, (int, float)) else value


def outcome_of(call: Callable[[], Any]) -> str:
    """outcome(), KeyboardInterrupt included."""
    try:
        return outcome(call)
    except KeyboardInterrupt:
        return "KeyboardInterrupt"


def nested(value: Any) -> list:
    return np.asarray(value).tolist()


def reading_places(entry: Entry) -> list[tuple[int, str, Callable[[Callable[[list], Any]], list[Any]]]]:
    """The containers of an entry a sequence of the caller's can stand for, each as (argument, place, args): args(wrap)
    the call's arguments with wrap(items) in that place, items its numbers as nested lists. A list of curves is a
    sequence, and so is each curve; a list parameter (read by the function) takes only a list, its curves any."""

    def given(i: int, value: Any) -> list[Any]:
        args = list(entry.valid)
        args[i] = value
        return args

    places = []
    for i, kind in enumerate(entry.kinds):
        if not entry.takes_numbers(i) or entry.overload.parameters[i].type == "numpy.ndarray":
            continue
        if kind in ("points", "numbers", "array") and isinstance(nested(entry.item(i)), list):
            places.append((i, "whole", lambda wrap, i=i: given(i, wrap(nested(entry.item(i))))))
        if kind == "curves":
            places.append((i, "curve-list", lambda wrap, i=i: given(i, wrap([nested(c) for c in entry.valid[i]]))))
        if kind in ("curves", "curve-list", "filaments"):
            places.append((i, "first-curve",
                           lambda wrap, i=i: given(i, entry.with_item(i, 0, wrap(nested(entry.item(i)))))))
    return places


def reading_routes(entries: list) -> None:
    report: list[str] = []
    cases = 0
    for overload in entries:
        entry = Entry(overload)
        for i, place, args_with in reading_places(entry):
            label = f"{overload.name} arg {i} {place}"
            undamaged = outcome_of(lambda: entry.call(args_with(lambda items: items)))

            numbers: list[Rewriting] = []

            def rewritten(items: list) -> Rows:
                """A list subclass whose first number rewrites its other items."""
                number = Rewriting(first_number(items))
                rows = Rows(with_number(items, number))
                number.rows = rows
                numbers.append(number)
                return rows

            for route, wrap, expected in (("list-subclass", rewritten, undamaged),
                                          ("asked-once", AskedOnce, undamaged),
                                          ("raising-number", lambda items: with_number(items, Raising()),
                                           "KeyboardInterrupt"),
                                          ("raising-item", Interrupts, "KeyboardInterrupt")):
                got = outcome_of(lambda: entry.call(args_with(wrap)))
                cases += 1
                if got != expected:
                    report.append(f"FAIL {label} {route}: {got[:160]} (expected {expected[:80]})")
                elif route == "list-subclass" and not numbers[-1].done:
                    report.append(f"NOT-RUN {label} {route}")
    print("\n".join(report + ["done", f"cases {cases}"]))


class Viewing(np.ndarray):
    """A view whose __class__ (asked by isinstance()) damages the array it views when the views have been asked
    `countdown` times in all: the first time (before the memory is checked) or a later one (between a check and a
    read, where a reading that asked would read freed memory)."""

    damage: Callable[[], None] | None = None
    countdown = 0

    @property
    def __class__(self):  # noqa: PLR0206 - a property on purpose: Python code run when the type is asked for
        Viewing.countdown -= 1
        if Viewing.countdown == 0 and Viewing.damage is not None:
            damage, Viewing.damage = Viewing.damage, None
            damage()
        return np.ndarray


def class_routes(entries: list) -> None:
    """Each container's elements as views (of a subclass) of V, the first of which damages V when its type is asked
    for: read by its type's C structure, never by __class__, it is read undamaged or refused."""
    report: list[str] = []
    cases = 0
    for overload in entries:
        entry = Entry(overload)
        for i in range(len(entry.kinds)):
            if not entry.takes_numbers(i) or "element" not in entry.routes(i):
                continue
            base = entry.base(i)
            value = first_number(np.asarray(entry.item(i, 1) if entry.kinds[i] in ("curves", "curve-list",
                                                                                   "filaments") else
                                            entry.item(i)).tolist())
            undamaged = outcome(lambda: entry.call(entry.routes(i)["element"][0](victim(base, "array")[1], value)))
            # An array parameter takes the elements in an object array as well (read element by element).
            holders = ["list"] + (["objects"] if entry.kinds[i] == "array" and base.ndim == 1 else [])
            for form, kind, asked, holder in itertools.product(FORMS, KINDS, (1, 2), holders):
                owner, v = victim(base, form)
                Viewing.damage = lambda owner=owner, kind=kind: damage(owner, kind)
                Viewing.countdown = asked
                args = entry.routes(i)["element"][0](v.view(Viewing), value)
                if holder == "objects":
                    args[i] = np.empty(len(args[i]), dtype=object)
                    args[i][:] = entry.routes(i)["element"][0](v.view(Viewing), value)[i]
                got = outcome(lambda: entry.call(args))
                Viewing.damage = None
                cases += 1
                if got not in (GUARD, OUTSIDE, undamaged):
                    report.append(f"FAIL {overload.name} arg {i} class {holder} {form} {kind} {asked}: {got[:160]}")
    print("\n".join(report + ["done", f"cases {cases}"]))


def main() -> None:
    batch, batches = int(sys.argv[1]), int(sys.argv[2])
    entries = ea.entries()[batch::batches]
    mode = sys.argv[3] if sys.argv[3:] else "conversion"
    {"conversion": conversion_routes, "signal": signal_route, "reads": reading_routes,
     "class": class_routes}[mode](entries)


if __name__ == "__main__":
    main()
