"""The numeric sweep's rows and the drivers of its four relations. Every numeric entry point of the module (an
overload that takes a real number: a scalar, an element of a container, a field of a record it takes) has a row in
`tests/<area>/numeric_rows.py`, where <area> is the folder under `core/` whose registration registers it; the row
says which relations the entry point must satisfy, or why one does not apply. `test_numeric_sweep.py` runs them.

The relations:

- Non-finite input (`NonFinite`, on every row unless the row gives a reason instead). NaN, +inf and -inf go in turn
  into each real the call takes: a scalar, one element of a container (one coordinate of one point of a point
  list), each real field of a record argument and each real value of an options dictionary, the other arguments
  valid. The call must refuse with a ValueError whose message names the argument (its parameter name, or the field
  or key that holds the number), or return a result that carries the non-finiteness: a real in it NaN or infinite
  (or a verdict of failure), and no verdict of success anywhere in it. An infinite argument may also give the
  formula's limit (1/inf is 0): reals that continue the results at the largest finite arguments of its sign, the
  rest of the result (counts, flags, texts) as in the valid call. What counts is what the substitution changed: a
  real finite in the valid call's result (`check_valid_arguments` asks that there be something to change) that is
  now NaN or infinite.
- Scale by powers of two (`Scale`). The arguments that carry a length (a time, a matrix) are multiplied by 2^k;
  each real of the result must be the k = 0 result times 2^(k * degree), bit for bit unless the row states a
  tolerance, wherever that product is a normal double; integers, texts, verdicts and enumerations must not change.
- Translation (`Translation`). The point sets are moved by c, up to 1e12 times their extent; the call at the moved
  points Q = fl(P + c) must agree with the call at Q - c (computed exactly: every coordinate of c dwarfs the point
  set's, so each difference is exact), the same point set where it was: bit for bit unless the row states a
  tolerance, and the results the row names (`moves`) moved by c.
- Closed form (`ClosedForm`). At given arguments and at random ones (fixed seed) the result agrees with an mpmath
  reference to a relative error of 1e-12 unless the row states another bound.

Each relation takes `faults`: a table from a pattern of the case's label ("*" any text, e.g. "points*" or "k=+300") to
"fault: <what it returns>"; those cases are strict expected failures, so a mend shows as a loud XPASS whose mender
removes the entry.

Besides the relations a row states, every row is held to the default relations ("The default relations" below):
scale, with the degrees measured rather than written down, and translation for every overload that takes a point
set. A row's `Default` says which of its arguments are positions and lengths where the derived ones are not right
(and which are inverse lengths, scaled the other way), opts out of cases only with a reason its overload's stub entry
states in the same words (tools/stubs/docs), gives tolerances with their reasons, and lists the faults found (one test
per scaling: a listed fault that holds again fails it as an XPASS would).

How to add a row (in the area's `numeric_rows.py`, in `ROWS`; the key is the overload's name as
`bound_functions` gives it, "#i" after it where the name has several overloads):

    Row("lamb_oseen_velocity",
        args={"arg0": 1.0, "arg1": 0.5, "arg2": 1.0, "arg3": 1.0},      # by parameter name; the rest derived
        non_finite=NonFinite(exempt={...}, faults={"arg1=nan": "fault: gives 0.0"}),   # the default: NonFinite()
        scale=Scale(("arg0", "arg1", "arg2", "arg3"), degree=0),         # lengths and times times 2^k
        closed_form=ClosedForm(reference, sample=draw, cases=({"arg0": 1.0, "arg1": 1e-8, ...},)))
    Row("compute_polygonal_gauss", args={...}, translation=Translation(("curve_a", "curve_b")))
    Row("evolve_positions_euler", non_finite="nothing comes back: ...")   # a reason instead of the relation
    Row("biot_savart_velocity", args={...}, default=Default(
        opt_out=at("lengths", steps=SMALLER, reason="the samples that count lie farther than 1e-6 from r")))

`args` gives arguments by parameter name (the rest come from `entry_arguments`), or a callable that returns such a
dict (for arguments made by a call); either way they are copied for every call, records too. `found(ROWS, FAULTS,
NOT_READ)` merges tables of findings into the rows' non-finite relations.
"""

from __future__ import annotations

import dataclasses
import functools
import math
import re
from collections.abc import Callable, Iterator, Mapping, Sequence
from typing import Any

import numpy as np

import bound_functions as bound
import entry_arguments as ea
from tolvane import _native

# ---- the numeric entry points ---------------------------------------------------------------------------------------

REAL_TYPE = re.compile(r"SupportsFloat|numpy\.float64|numpy\.complex128|SupportsComplex")
RECORD_TYPE = re.compile(r"tolvane\._native\.(\w+)")
NORMAL_MIN = 2.2250738585072014e-308
NORMAL_MAX = 1.7976931348623157e308
VALUES = (("nan", math.nan), ("+inf", math.inf), ("-inf", -math.inf))

# Property setters are rows of one rule, not one row each: a field stores what it is given (reading it back gives
# the same number, NaN included), and every function that takes the record is held to the non-finite relation with
# each of the record's real fields in turn.
SETTER_RULE = "a field stores the number it is given; the functions that read the record substitute into its fields"


def record_class(type_text: str) -> type | None:
    match = RECORD_TYPE.search(type_text)
    if match is None:
        return None
    cls = getattr(_native, match.group(1))
    return None if hasattr(cls, "__members__") else cls


@functools.cache
def record_fields(cls: type) -> list[tuple[str, str]]:
    """(field, setter's parameter type) of every writable field of the record class."""
    found = []
    for attribute, member in vars(cls).items():
        if isinstance(member, property) and member.fset is not None:
            signature = bound.signatures(member.fset, "")
            if signature and len(signature[0]) == 2:
                found.append((attribute, signature[0][1].type))
    return found


@functools.cache
def takes_reals(type_text: str, name: str = "", depth: int = 0) -> bool:
    """Whether a value of this parameter type (or record field type) holds a real number."""
    if REAL_TYPE.search(type_text):
        return True
    if type_text in ("object", "list", "numpy.ndarray"):
        kind = ea.container_kind(bound.Parameter(name, type_text, False))
        return type_text == "numpy.ndarray" or kind in ("points", "curve-list", "filaments")
    if type_text == "dict":
        return True  # options dictionaries of real settings
    cls = record_class(type_text)
    if cls is None or depth > 3:
        return False
    return any(takes_reals(t, f, depth + 1) for f, t in record_fields(cls))


def is_numeric(overload: bound.Overload) -> bool:
    return any(takes_reals(p.type, p.name) for p in overload.parameters)


@functools.cache
def keyed_overloads() -> dict[str, bound.Overload]:
    """Every overload of the module by its row key: its name, followed by "#i" (pybind11's number of the overload,
    from 1) where the name has several."""
    found: dict[str, bound.Overload] = {}
    seen: dict[str, int] = {}
    for overload in bound.overloads():
        seen[overload.name] = seen.get(overload.name, 0) + 1
        key = overload.name if overload.chain_length == 1 else f"{overload.name}#{seen[overload.name]}"
        found[key] = overload
    return found


def numeric_keys() -> dict[str, bound.Overload]:
    return {key: o for key, o in keyed_overloads().items() if is_numeric(o)}


# ---- rows ----------------------------------------------------------------------------------------------------------


def matches(pattern: str, label: str) -> bool:
    """Whether `label` fits `pattern`, in which "*" stands for any text and every other character for itself
    (brackets included: "points[13]*")."""
    return re.fullmatch(".*".join(re.escape(part) for part in pattern.split("*")), label, re.DOTALL) is not None


def matching(table: Mapping[str, str], label: str) -> str | None:
    for pattern, reason in table.items():
        if matches(pattern, label):
            return reason
    return None


@dataclasses.dataclass(frozen=True)
class NonFinite:
    # Labels (patterns, "*" any text) not substituted, each with its reason: a NaN rule the library keeps, an argument
    # never read on this path, a predicate whose False is the honest answer.
    exempt: Mapping[str, str] = dataclasses.field(default_factory=dict)
    faults: Mapping[str, str] = dataclasses.field(default_factory=dict)
    # Labels whose result a rule of the library fixes to a finite value (a step it cannot form is 1e-6): the result
    # must be that value, to the bit, with the rule's words as the reason.
    gives: Mapping[str, tuple[Any, str]] = dataclasses.field(default_factory=dict)


@dataclasses.dataclass(frozen=True)
class Scale:
    args: tuple[str, ...]  # parameter names, "param.field" for a record's field or an options key, "param.points"
    # The result's degree; or by result path pattern ("" the result itself, "*" any text); a tuple gives the degrees
    # along the last axis of an array (a tuple of numbers is read as one array).
    degree: float | tuple[float, ...] | Mapping[str, float | tuple[float, ...]] = 1.0
    rel: float = 0.0  # 0: bit for bit; else |r - expected| <= rel * max|expected| within each result real or array
    ks: tuple[int, ...] = (1, -1, 10, -10, 80, -80, 300, -300, 600, -600, 900, -900)
    faults: Mapping[str, str] = dataclasses.field(default_factory=dict)
    why: str = ""  # the reason for a tolerance or for a restricted set of k
    name: str = ""  # tells several scalings of one row apart in the case ids ("weights k=-103")
    # Arguments by parameter name this scaling calls with instead of the row's (a core radius of 0, under which the
    # points alone have a degree).
    given: Mapping[str, Any] = dataclasses.field(default_factory=dict)

    def label(self, k: int) -> str:
        return f"{self.name} k={k:+d}" if self.name else f"k={k:+d}"


@dataclasses.dataclass(frozen=True)
class Translation:
    args: tuple[str, ...]  # the point sets moved together (parameters, or "param.points" of filament dictionaries)
    rel: float = 0.0
    moves: tuple[str, ...] = ()  # result path patterns of positions, which move by c
    shifts: tuple[float, ...] = (1e3, 1e6, 1e12)  # |c| in extents of the point set
    # A tolerance in units of the rounding of the moved coordinates: rounding * |c| * 2^-52 of each result's size,
    # for functions that do not work on differences of points alone.
    rounding: float = 0.0
    faults: Mapping[str, str] = dataclasses.field(default_factory=dict)
    why: str = ""


@dataclasses.dataclass(frozen=True)
class ClosedForm:
    # reference(**arguments) with mpmath at 60 digits: an mpf or mpc, or a sequence of them in the order `result`
    # gives the call's values.
    reference: Callable[..., Any]
    sample: Callable[[np.random.Generator], dict[str, Any]] | None = None  # random arguments by parameter name
    count: int = 200
    cases: tuple[dict[str, Any], ...] = ()  # named arguments the reference is held to besides the random ones
    result: Callable[[Any], Any] = lambda value: value  # the call's result as the reals/complexes compared
    rel: float = 1e-12
    # An absolute bound besides the relative one, for references that are identities the result must satisfy
    # (a converged root leaves the residual 0).
    abs: float = 0.0
    seed: int = 87
    faults: Mapping[str, str] = dataclasses.field(default_factory=dict)  # "cases", "random" or "*"
    why: str = ""


@dataclasses.dataclass(frozen=True)
class Default:
    """How the default relations read a row (see "The default relations" below): which arguments are its positions
    and its lengths where the derived ones are not right, the cases it opts out of, its tolerances and its faults.
    Case labels: "lengths k=+300", "points x3", "K.writhe k=-30", "lengths degree" (the degrees measured at x2 and
    x1/2), "move 1e+06"; patterns as elsewhere ("lengths k=-*", "move *")."""

    points: tuple[str, ...] | None = None  # the point sets moved together; None: derived from the parameters
    lengths: tuple[str, ...] | None = None  # scaled together with the point sets; None: derived
    # Inverse lengths (a bound on a curvature): scaled by the reciprocal of the lengths' factor, with them.
    inverse: tuple[str, ...] = ()
    # Label patterns opted out, each with its reason: a threshold or a rule of the library, stated in words the
    # overload's stub entry holds (a test checks that the entry holds the reason's text).
    opt_out: Mapping[str, str] = dataclasses.field(default_factory=dict)
    rel: float = 0.0  # a tolerance at powers of two, for rows whose arithmetic changes with the size (0: to the bit)
    odd_rel: float = 0.0  # the tolerance at factors that are not powers of two, if not ODD_REL
    # Results that are rounding's remainder of terms that cancel (a residual, a linking sum of 0): result path pattern
    # to the size of those terms at size 1, which the tolerances at odd factors and moved points are relative to.
    terms: Mapping[str, float] = dataclasses.field(default_factory=dict)
    rounding: float = 0.0  # the translation's tolerance in roundings of the moved coordinates, if not ROUNDING
    faults: Mapping[str, str] = dataclasses.field(default_factory=dict)
    # Whether every real argument is also scaled together ("all"): a scaling this sweep adds to those asked for, which
    # a row leaves out (saying why) where its arguments are of kinds no common factor relates.
    all: bool = True
    why: str = ""  # the reason for a tolerance, or for leaving "all" out


@dataclasses.dataclass(frozen=True)
class Row:
    key: str
    args: Mapping[str, Any] | Callable[[], Mapping[str, Any]] | None = None
    instance: Callable[[], Any] | None = None  # the object a method is called on (made afresh for every call)
    # What of the call is judged: read(result, obj) with obj the instance of a method or the object a constructor
    # made (a method that changes its object and returns None, a constructor whose object is read by a method).
    read: Callable[[Any, Any], Any] | None = None
    errors: tuple[type, ...] = (ValueError,)  # the refusals the row accepts (the spectral toolkit's RuntimeError)
    names: Mapping[str, tuple[str, ...]] = dataclasses.field(default_factory=dict)  # more words naming an argument
    # The library's own texts of its argument checks that name no argument ("arguments must be positive."): a
    # refusal with one of them counts as naming the argument it refuses.
    refusals: tuple[str, ...] = ()
    verdict: str | None = "success"  # what a bare bool result True is: "success", "failure" or None (no verdict)
    non_finite: NonFinite | str = dataclasses.field(default_factory=NonFinite)  # a text: why it does not apply
    scale: Scale | tuple[Scale, ...] | None = None  # several, each with its own name, for independent scalings
    translation: Translation | None = None
    closed_form: ClosedForm | None = None
    default: Default = dataclasses.field(default_factory=Default)

    @property
    def scales(self) -> tuple[Scale, ...]:
        return () if self.scale is None else self.scale if isinstance(self.scale, tuple) else (self.scale,)

    @property
    def overload(self) -> bound.Overload:
        return keyed_overloads()[self.key]

    def arguments(self) -> list[Any]:
        """The call's arguments, made afresh: the row's own by parameter name, the rest derived."""
        overload = self.overload
        given = self.args() if callable(self.args) else dict(self.args or {})
        names = [p.name for p in overload.parameters]
        unknown = set(given) - set(names)
        assert not unknown, f"{self.key}: no parameter {sorted(unknown)}"
        given = {name: fresh(value) for name, value in given.items()}  # a substitution changes records in place
        chosen = {**ea.OVERRIDES.get(self.key, lambda n: {})(ea.N), **given}
        return [chosen[p.name] if p.name in chosen else ea.derived_value(p, ea.N) for p in overload.parameters]

    def call(self, args: list[Any]) -> Any:
        overload = self.overload
        obj = None
        if overload.kind in ("method", "setter"):
            obj = self.instance() if self.instance else ea.instance(overload)
        result = overload.invoke(args, obj)
        if overload.kind == "constructor":
            obj = result
        return self.read(result, obj) if self.read else result


def copy_record(record: Any) -> Any:
    """A new record of the same class holding the same fields (records are made afresh for every call, since a
    substitution changes a record in place)."""
    try:
        out = type(record)()
    except TypeError:  # an object with state of its own (a model, an evaluator), made by the row
        return record
    for field, _ in record_fields(type(record)):
        setattr(out, field, fresh(getattr(record, field)))
    return out


def fresh(value: Any) -> Any:
    """A copy of an argument: records, containers and arrays copied, everything else as it is."""
    if is_record(value):
        return copy_record(value)
    if isinstance(value, (list, tuple)):
        items = [fresh(v) for v in value]
        return tuple(items) if isinstance(value, tuple) else items
    if isinstance(value, dict):
        return {k: fresh(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        return value.copy()
    return value


def rows(*keys: str, **common: Any) -> list[Row]:
    """Rows of the same settings, one per key."""
    return [Row(key, **common) for key in keys]


# ---- the result walker ---------------------------------------------------------------------------------------------

SUCCESS_NAMES = {"converged", "passed", "safe", "ok", "valid", "certified", "finite", "within_tolerance", "allowed",
                 "supports_empirical_claim", "accepted", "solved_nnls", "causal"}
FAILURE_NAMES = {"contact", "failed", "violated", "collision", "interrupted"}
SUCCESS_ENUMS = {"Pass", "Certified"}
FAILURE_ENUMS = {"Fail", "Indeterminate", "NotEvaluated", "Unknown"}
NON_FINITE_TEXT = re.compile(r"(?<![A-Za-z])(nan|inf|infinity)(?![A-Za-z])", re.IGNORECASE)


def is_record(value: Any) -> bool:
    return type(value).__module__.startswith("tolvane") and not hasattr(type(value), "__members__")


def is_enum(value: Any) -> bool:
    return hasattr(type(value), "__members__") and type(value).__module__.startswith("tolvane")


def leaves(value: Any, path: str = "", depth: int = 0) -> Iterator[tuple[str, Any]]:
    """(path, leaf) of a result: numbers, bools, texts and enumeration values; numeric lists and arrays as arrays.
    Paths: ".name" for a record's field or a dictionary's key, "[i]" for a list's element."""
    if depth > 8 or value is None:
        return
    if isinstance(value, (bool, np.bool_)):
        yield path, bool(value)
    elif isinstance(value, (int, float, complex, np.integer, np.floating, np.complexfloating, str)):
        yield path, value
    elif is_enum(value):
        yield path, value
    elif isinstance(value, np.ndarray) and value.dtype != object:
        yield path, value
    elif isinstance(value, (list, tuple, np.ndarray)):
        items = list(value)
        if items and all(isinstance(v, (int, float, complex, np.number, list, tuple, np.ndarray))
                         and not isinstance(v, (bool, np.bool_)) for v in items):
            try:
                array = np.asarray(items)
            except ValueError:  # ragged
                array = None
            if array is not None and array.dtype.kind in "iufc":
                yield path, array
                return
        for i, item in enumerate(items):
            yield from leaves(item, f"{path}[{i}]", depth + 1)
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from leaves(item, f"{path}.{key}", depth + 1)
    elif is_record(value):
        for name in dir(value):
            if name.startswith("_"):
                continue
            try:
                item = getattr(value, name)
            except Exception:  # a field that cannot be read is no part of the result
                continue
            if not callable(item) or is_record(item):
                yield from leaves(item, f"{path}.{name}", depth + 1)


def last_name(path: str) -> str:
    return re.split(r"[.\[]", path)[-1]


def verdict(path: str, leaf: Any, bare: str | None) -> str | None:
    """Whether a result leaf is a verdict of "success" or of "failure" (None: no verdict): a flag by its name, a
    bare bool result by the row's `verdict`, an enumeration value by its name."""
    if isinstance(leaf, bool):
        name = last_name(path)
        if path == "":
            polarity = bare
        elif name in SUCCESS_NAMES or name.endswith("_ok") or name.endswith("_converged"):
            polarity = "success"
        elif name in FAILURE_NAMES:
            polarity = "failure"
        else:
            return None
        if polarity is None:
            return None
        success = leaf if polarity == "success" else not leaf
        return "success" if success else "failure"
    if is_enum(leaf):
        if leaf.name in SUCCESS_ENUMS:
            return "success"
        if leaf.name in FAILURE_ENUMS:
            return "failure"
    return None


def non_finite_in(leaf: Any) -> bool:
    if isinstance(leaf, bool) or is_enum(leaf):
        return False
    if isinstance(leaf, str):
        return NON_FINITE_TEXT.search(leaf) is not None
    if isinstance(leaf, np.ndarray):
        return leaf.dtype.kind in "fc" and not bool(np.isfinite(leaf).all())
    if isinstance(leaf, (float, complex, np.floating, np.complexfloating)):
        return not np.isfinite(leaf)
    return False


def judge_non_finite(result: Any, bare: str | None, base: Any) -> str | None:
    """None if `result` carries the non-finiteness: a real that is finite in the valid call's result `base` is NaN
    or infinite (or a verdict turned to failure), and no verdict of success is left; else what is wrong with it."""
    found = list(leaves(result))
    before = dict(leaves(base))
    successes = [p or "result" for p, leaf in found if verdict(p, leaf, bare) == "success"]
    if successes:
        return f"a verdict of success: {', '.join(successes[:3])}"
    for path, leaf in found:
        if verdict(path, leaf, bare) == "failure" and verdict(path, before.get(path), bare) != "failure":
            return None
        if non_finite_in(leaf) and newly_non_finite(leaf, before.get(path)):
            return None
    return f"a finite result: {summary(result)}"


def newly_non_finite(leaf: Any, before: Any) -> bool:
    """Whether the non-finite `leaf` shows the substitution: its place held a finite real in the valid call."""
    if isinstance(leaf, str):
        return not (isinstance(before, str) and NON_FINITE_TEXT.search(before))
    if before is None or isinstance(before, (str, bool)) or is_enum(before):
        return True
    now, then = np.asarray(leaf), np.asarray(before)
    if now.shape != then.shape or then.dtype.kind not in "iufc":
        return True
    return bool(np.any(~np.isfinite(now) & np.isfinite(then)))


_BASES: dict[int, Any] = {}


def base_result(row: Row) -> Any:
    """The result of the row's valid call, made once."""
    if id(row) not in _BASES:
        _BASES[id(row)] = (row, row.call(row.arguments()))
    return _BASES[id(row)][1]


def summary(result: Any, width: int = 160) -> str:
    """A short text of a result: numbers to 6 digits, the first items of lists and arrays, a record's fields."""
    text = brief(result)
    return text if len(text) <= width else text[: width - 3] + "..."


def brief(value: Any, depth: int = 0) -> str:
    if isinstance(value, (bool, np.bool_)) or is_enum(value):
        return str(value.name if is_enum(value) else bool(value))
    if isinstance(value, (float, np.floating)):
        text = f"{float(value):.6g}"
        return text if re.search(r"[.en]", text) else text + ".0"  # a float reads as one: 0.0, 2.0, -inf
    if isinstance(value, (complex, np.complexfloating)):
        return f"{complex(value):.6g}"
    if isinstance(value, (int, np.integer, str)) or value is None or depth > 3:
        return repr(value)
    if isinstance(value, np.ndarray) and value.ndim > 1:
        return f"array{value.shape}[{brief(value.ravel()[:3].tolist(), depth + 1)[1:-1]}, ...]"
    if isinstance(value, (list, tuple, np.ndarray)):
        items = [brief(v, depth + 1) for v in list(value)[:4]]
        return "[" + ", ".join(items) + (", ...]" if len(value) > 4 else "]")
    if isinstance(value, dict):
        return "{" + ", ".join(f"{k}: {brief(v, depth + 1)}" for k, v in value.items()) + "}"
    if is_record(value):
        return "{" + ", ".join(f"{p.lstrip('.')}: {brief(leaf, depth + 1)}" for p, leaf in leaves(value)) + "}"
    return repr(value)


# ---- places a real number goes into the arguments ------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Site:
    label: str  # "points[13][1]", "options.max_step_size", "r"
    names: tuple[str, ...]  # words a refusal may name the argument by
    path: tuple[tuple[str, Any], ...]  # ("arg", i), ("index", j), ("key", k), ("field", name)


def put(container: Any, path: Sequence[tuple[str, Any]], value: Any) -> Any:
    """`container` with `value` at `path`: containers copied, records changed in place (they are made afresh)."""
    if not path:
        return value
    kind, step = path[0]
    if kind == "index" and isinstance(container, np.ndarray):
        index = []
        rest = list(path)
        while rest and rest[0][0] == "index" and len(index) < container.ndim:
            index.append(rest.pop(0)[1])
        array = np.array(container, copy=True)
        if array.dtype.kind not in "fc":
            array = array.astype(float)
        if rest:
            array[tuple(index)] = put(array[tuple(index)], rest, value)
        else:
            array[tuple(index)] = value
        return array
    if kind == "index":
        items = list(container)
        items[step] = put(items[step], path[1:], value)
        return tuple(items) if isinstance(container, tuple) else items
    if kind == "key":
        items = dict(container)
        items[step] = put(items[step], path[1:], value)
        return items
    assert kind == "field"
    setattr(container, step, put(getattr(container, step), path[1:], value))
    return container


def label_of(name: str, path: Sequence[tuple[str, Any]]) -> str:
    text = name
    for kind, step in path:
        text += f"[{step}]" if kind == "index" else f".{step}"
    return text


def container_index(length: int) -> int:
    """The element of a container level the non-finite values go into (tools/probe_rules tries the ends)."""
    return length // 3


def number_sites(value: Any, which: int) -> Iterator[tuple[tuple[str, Any], ...]]:
    """The path of the one real of a container (lists, tuples, arrays) that the `which`-th value goes into: index
    len // 3 at every level, the innermost moved by `which` (so the three values take three coordinates)."""
    if isinstance(value, np.ndarray):
        if value.dtype.kind not in "fc" or value.size == 0:
            return
        if value.ndim == 0:
            yield ()
            return
        index = [container_index(n) for n in value.shape[:-1]] + [(value.shape[-1] // 3 + which) % value.shape[-1]]
        yield tuple(("index", i) for i in index)
        return
    if isinstance(value, (list, tuple)) and value:
        if all(isinstance(v, (float, int, np.floating, np.integer)) and not isinstance(v, bool) for v in value):
            # Integers in a real container are reals the caller wrote without a point.
            yield (("index", (container_index(len(value)) + which) % len(value)),)
            return
        if isinstance(value[0], dict):
            for key, item in value[0].items():
                for rest in sites_in(item, key, which):
                    yield (("index", 0), ("key", key)) + rest
            return
        j = container_index(len(value)) if not is_record(value[0]) else 0
        for rest in number_sites(value[j], which):
            yield (("index", j),) + rest


def sites_in(value: Any, name: str, which: int, type_text: str | None = None) -> Iterator[tuple[tuple[str, Any], ...]]:
    """Paths of the reals of one argument (or a dictionary's value, a record's field) for the which-th value."""
    if isinstance(value, (bool, np.bool_)) or value is None or isinstance(value, str):
        return
    if isinstance(value, (int, np.integer)) and type_text is not None and not REAL_TYPE.search(type_text):
        return
    if isinstance(value, (float, int, complex, np.floating, np.integer)):
        yield ()
        return
    if isinstance(value, dict):
        for key, item in value.items():
            for rest in sites_in(item, key, which):
                yield (("key", key),) + rest
        return
    if is_record(value):
        for field, field_type in record_fields(type(value)):
            if takes_reals(field_type, field):
                for rest in sites_in(getattr(value, field), field, which, field_type):
                    yield (("field", field),) + rest
        return
    if isinstance(value, (list, tuple)) and value and is_record(value[0]):
        for rest in sites_in(value[0], name, which):
            yield (("index", 0),) + rest
        return
    yield from number_sites(value, which)


def sites(row: Row, args: list[Any]) -> list[tuple[Site, str, float]]:
    """(site, value's label, value) of every substitution of the non-finite relation."""
    found = []
    for i, parameter in enumerate(row.overload.parameters):
        if not takes_reals(parameter.type, parameter.name):
            continue
        for which, (value_label, value) in enumerate(VALUES):
            for path in sites_in(args[i], parameter.name, which, parameter.type):
                label = label_of(parameter.name, path)
                words = (parameter.name,) + tuple(s for k, s in path if k in ("field", "key"))
                words += tuple(w for n in words for w in row.names.get(n, ()))
                found.append((Site(label, words, (("arg", i),) + path), value_label, value))
    return found


def substituted(args: list[Any], site: Site, value: float) -> list[Any]:
    out = list(args)
    (_, i), rest = site.path[0], site.path[1:]
    out[i] = put(out[i], rest, value)
    return out


def names_argument(message: str, words: Sequence[str]) -> bool:
    return any(re.search(r"(?<![A-Za-z0-9_])" + re.escape(w) + r"(?![A-Za-z0-9_])", message) for w in words)


def check_non_finite(row: Row, site: Site, value: float) -> None:
    args = substituted(row.arguments(), site, value)
    label = f"{site.label}={'nan' if math.isnan(value) else '+inf' if value > 0 else '-inf'}"
    ruled = matching(row.non_finite.gives, label) if isinstance(row.non_finite, NonFinite) else None
    try:
        result = row.call(args)
    except row.errors as error:
        assert ruled is None and (names_argument(str(error), site.names) or str(error) in row.refusals), \
            f"refused without naming {' or '.join(site.names)}: {type(error).__name__}: {error}"
        return
    if ruled is not None:
        wanted, rule = ruled
        assert same_exactly(result, wanted), f"{label}: {summary(result)} for {wanted!r} ({rule})"
        return
    problem = judge_non_finite(result, row.verdict, base_result(row))
    if problem is not None and problem.startswith("a finite") and math.isinf(value) \
            and same_but_reals(result, base_result(row)) and is_limit(row, site, value, result):
        return
    assert problem is None, f"{site.label}={value}: {problem}"


def is_limit(row: Row, site: Site, value: float, result: Any) -> bool:
    """Whether `result`, from an infinite argument, is the formula's limit (1/inf is 0): as close to the result at the
    largest finite argument M of that sign as that is to the result at M * 2^-64, within every real of the result."""
    try:
        far = row.call(substituted(row.arguments(), site, math.copysign(NORMAL_MAX, value)))
        near = row.call(substituted(row.arguments(), site, math.copysign(NORMAL_MAX * 2.0 ** -64, value)))
    except Exception:  # no limit to compare with
        return False
    got, far, near = dict(leaves(result)), dict(leaves(far)), dict(leaves(near))
    if not set(got) == set(far) == set(near):
        return False
    for path, leaf in got.items():
        if isinstance(leaf, str):
            continue
        g, f, n = (np.asarray(v, dtype=complex) for v in (leaf, far[path], near[path]))
        if g.shape != f.shape or f.shape != n.shape or not np.isfinite(f).all():
            return False
        with np.errstate(invalid="ignore", over="ignore"):
            if not np.all(np.abs(g - f) <= np.abs(f - n) + 1e-12 * np.abs(f)):
                return False
    return True


def same_but_reals(result: Any, base: Any) -> bool:
    """Whether everything of `result` but its reals (counts, flags, texts, enumerations) is as in `base`."""
    got, before = dict(leaves(result)), dict(leaves(base))
    return set(got) == set(before) and all(
        is_real_leaf(leaf) or same_exactly(leaf, before[path]) for path, leaf in got.items())


def check_valid_arguments(row: Row) -> None:
    """The row's own call gives something the non-finite relation can see change: a finite real, a count or a flag
    (which only a refusal can answer), a verdict of success (a predicate's valid arguments are ones where it holds),
    a number in a text, a class other than Unknown or Indeterminate."""
    result = base_result(row)
    found = list(leaves(result))
    changeable = [p for p, leaf in found if verdict(p, leaf, row.verdict) == "success" or isinstance(leaf, bool)
                  or (isinstance(leaf, (int, np.integer)) and not isinstance(leaf, bool))
                  or (isinstance(leaf, np.ndarray) and leaf.dtype.kind in "iu" and leaf.size)
                  or (is_real_leaf(leaf) and np.isfinite(np.asarray(leaf)).any())
                  or (isinstance(leaf, str) and re.search(r"\d", leaf) and not NON_FINITE_TEXT.search(leaf))
                  or (is_enum(leaf) and leaf.name not in FAILURE_ENUMS)]
    assert changeable, f"the valid call gives nothing finite to change: {summary(result)}"


# ---- scale ---------------------------------------------------------------------------------------------------------


def scaled(value: Any, factor: float) -> Any:
    """Every real of `value` times `factor` (an exact power of two)."""
    if isinstance(value, (bool, np.bool_)) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (float, np.floating, complex)):
        return value * factor
    if isinstance(value, (int, np.integer)):
        return float(value) * factor
    if isinstance(value, np.ndarray):
        return value * factor if value.dtype.kind in "fc" else value
    if isinstance(value, (list, tuple)):
        items = [scaled(v, factor) for v in value]
        return tuple(items) if isinstance(value, tuple) else items
    if isinstance(value, dict):
        return {k: scaled(v, factor) for k, v in value.items()}
    raise TypeError(f"no scaling known for {type(value).__name__}")


def change_at(value: Any, fields: Sequence[str], change: Callable[[Any], Any]) -> Any:
    """`value` with change() applied at the path of `fields`: a dictionary's key, a record's field (set in place:
    records are made afresh for every call), and for a list of dictionaries or records, in every one of them."""
    if not fields:
        return change(value)
    if isinstance(value, dict):
        return dict(value, **{fields[0]: change_at(value[fields[0]], fields[1:], change)})
    if isinstance(value, (list, tuple)):
        items = [change_at(item, fields, change) for item in value]
        return tuple(items) if isinstance(value, tuple) else items
    # A record's list field reads as a list of copies: the changed copies are set back whole.
    setattr(value, fields[0], change_at(getattr(value, fields[0]), fields[1:], change))
    return value


def apply_to(args: list[Any], row: Row, names: Sequence[str], change: Callable[[Any], Any]) -> list[Any]:
    """`args` with change() applied to the named arguments: "p" a parameter, "p.f" a record's field, an options
    key, or that key of every dictionary in a list (filaments); deeper paths "p.f.g" alike."""
    out = list(args)
    index = {p.name: i for i, p in enumerate(row.overload.parameters)}
    for name in names:
        head, *fields = name.split(".")
        out[index[head]] = change_at(out[index[head]], fields, change)
    return out


def reals_of(args: list[Any], row: Row, names: Sequence[str]) -> list[float]:
    found: list[float] = []

    def collect(value):
        array = np.asarray(scaled(value, 1.0), dtype=complex).ravel()
        found.extend(abs(v) for v in array if v != 0)
        return value

    apply_to(args, row, names, collect)
    return found


def degree_of(scale: Scale, path: str) -> float:
    if not isinstance(scale.degree, Mapping):
        return scale.degree
    for pattern, degree in scale.degree.items():
        if matches(pattern, path):
            return degree
    raise AssertionError(f"no degree given for result path {path!r}")


def compare(got: Any, expected: Any, rel: float, mask: Any = None, size: float | None = None) -> str | None:
    """None if `got` agrees with `expected` (arrays or numbers), NaN with NaN: within rel of the largest expected
    value, or of `size` where given."""
    g, e = np.asarray(got), np.asarray(expected)
    if g.shape != e.shape:
        return f"shape {g.shape} for {e.shape}"
    keep = np.ones(e.shape, bool) if mask is None else mask
    both_nan = np.isnan(g) & np.isnan(e)
    if rel == 0:
        bad = keep & ~both_nan & ~(g == e)
    else:
        if size is None:
            size = np.max(np.abs(np.where(keep & np.isfinite(e), e, 0)), initial=0.0)
        with np.errstate(invalid="ignore", over="ignore"):
            bad = keep & ~both_nan & ~((g == e) | (np.abs(g - e) <= rel * size))
    if not bad.any():
        return None
    where = tuple(int(i) for i in np.argwhere(bad)[0]) if bad.ndim else ()
    return f"{np.asarray(g)[where]!r} for {np.asarray(e)[where]!r}" + (f" at {list(where)}" if where else "")


def same_exactly(got: Any, expected: Any) -> bool:
    if isinstance(got, np.ndarray) or isinstance(expected, np.ndarray):
        g, e = np.asarray(got), np.asarray(expected)
        return g.shape == e.shape and bool(np.all((g == e) | (np.isnan(g) & np.isnan(e))))
    if isinstance(got, float) and isinstance(expected, float) and math.isnan(got) and math.isnan(expected):
        return True
    return got == expected


def is_real_leaf(leaf: Any) -> bool:
    if isinstance(leaf, np.ndarray):
        return leaf.dtype.kind in "fc"
    return isinstance(leaf, (float, complex, np.floating, np.complexfloating))


def agree(row: Row, base: Any, got: Any, expect: Callable[[str, Any], tuple[Any, Any]], rel: float) -> list[str]:
    """Differences between the result `got` and `base` mapped by expect(path, leaf) -> (expected, mask)."""
    base_leaves, got_leaves = dict(leaves(base)), dict(leaves(got))
    problems = []
    for path, leaf in base_leaves.items():
        if path not in got_leaves:
            continue
        other = got_leaves[path]
        if is_real_leaf(leaf) and is_real_leaf(other):
            expected, mask = expect(path, leaf)
            problem = compare(other, expected, rel, mask)
        else:
            problem = None if same_exactly(other, leaf) else f"{brief(other)} for {brief(leaf)}"
        if problem:
            problems.append(f"{path or 'result'}: {problem}")
    lost, new = sorted(set(base_leaves) - set(got_leaves)), sorted(set(got_leaves) - set(base_leaves))
    if lost or new:
        problems.append(f"{len(lost)} result paths lost ({', '.join(lost[:2])}), {len(new)} new ({', '.join(new[:2])})")
    return problems


def check_scale(row: Row, k: int, scale: Scale | None = None) -> None:
    scale = scale or row.scales[0]
    arguments = (lambda: named_arguments(row, scale.given)) if scale.given else row.arguments
    args = arguments()
    factor = math.ldexp(1.0, k)
    if any(not -1022 <= math.log2(r) + k < 1024 for r in reals_of(args, row, scale.args)):
        return  # the scaled arguments themselves leave the normal range
    base = row.call(arguments())
    got = row.call(apply_to(args, row, scale.args, lambda v: scaled(v, factor)))

    def expect(path, leaf):
        power = k * np.asarray(degree_of(scale, path), dtype=float)
        values = np.asarray(leaf)
        with np.errstate(over="ignore", under="ignore", invalid="ignore", divide="ignore"):
            factor = np.exp2(power)  # exact for the integral powers of two
            expected = np.where(values == 0, values, values * factor)  # a zero stays one past 2^1024
            size = np.log2(np.abs(values)) + power
        in_range = (values == 0) | ((size >= -1022) & (size < 1024)) | ~np.isfinite(values)
        return expected, in_range

    problems = agree(row, base, got, expect, scale.rel)
    assert not problems, f"{scale.label(k)}: " + "; ".join(problems[:4])


# ---- translation ---------------------------------------------------------------------------------------------------

DIRECTION = np.array([1.0, -0.6875, 0.40625])  # every coordinate moved, by shifts of different sizes


def is_curve_list(value: Any) -> bool:
    return isinstance(value, (list, tuple)) and bool(value) and np.asarray(value[0], dtype=float).ndim == 2


def points_of(value: Any) -> list[np.ndarray]:
    """The point sets of an argument: one point, one curve, a list of curves or of filament dictionaries."""
    if isinstance(value, dict):
        return points_of(value["points"])
    if isinstance(value, (list, tuple)) and value and isinstance(value[0], dict):
        return [np.asarray(d["points"], float) for d in value]
    if is_curve_list(value):
        return [np.asarray(c, float) for c in value]
    return [np.asarray(value, dtype=float).reshape(-1, 3)]


def check_translation(row: Row, shift: float) -> None:
    translation = row.translation
    args = row.arguments()
    collected: list[np.ndarray] = []
    apply_to(args, row, translation.args, lambda v: collected.extend(points_of(v)) or v)
    every = np.concatenate([p.reshape(-1, 3) for p in collected])
    extent = float(np.max(every.max(0) - every.min(0)))
    c = DIRECTION * (shift * extent)
    moved = apply_to(args, row, translation.args, lambda v: moved_by(v, c))
    back = apply_to(moved, row, translation.args, lambda v: moved_by(v, -c))  # exact: |c| dwarfs every coordinate
    got, reference = row.call(moved), row.call(back)

    def expect(path, leaf):
        if any(matches(p, path) for p in translation.moves):
            return np.asarray(leaf) + c if np.asarray(leaf).shape[-1:] == (3,) else leaf, None
        return leaf, None

    problems = agree(row, reference, got, expect, translation.rel + translation.rounding * shift * 2.0 ** -52)
    assert not problems, f"shift={shift:g}: " + "; ".join(problems[:4])


# ---- closed forms --------------------------------------------------------------------------------------------------


def errors_of(got: Any, reference: Any, absolute: float) -> list[tuple[float, Any, Any]]:
    """(relative error, value, truth) of each value; the error of a value within `absolute` of its truth is 0."""
    import mpmath

    values = got if isinstance(got, (list, tuple, np.ndarray)) else [got]
    references = reference if isinstance(reference, (list, tuple)) else [reference]
    assert len(values) == len(references), f"{len(values)} values for {len(references)} references"
    out = []
    for value, truth in zip(values, references):
        truth = mpmath.mpmathify(truth)
        value = complex(value) if isinstance(value, (complex, np.complexfloating)) else float(value)
        if mpmath.isnan(truth):
            error = 0.0 if np.isnan(value) else math.inf
        elif not np.isfinite(value):
            error = math.inf
        elif abs(mpmath.mpmathify(value) - truth) <= absolute:
            error = 0.0
        elif truth == 0:
            error = math.inf
        else:
            error = float(abs(mpmath.mpmathify(value) - truth) / abs(truth))
        out.append((error, value, truth))
    return out


def normal_reference(truth: Any) -> bool:
    import mpmath

    values = truth if isinstance(truth, (list, tuple)) else [truth]
    return all(v == 0 or NORMAL_MIN <= abs(mpmath.mpmathify(v)) <= NORMAL_MAX for v in values)


def check_closed_form(row: Row, which: str) -> None:
    """The row's result against its mpmath reference at its stated cases, or at random arguments whose true result
    is a normal double: the others are left out, the relation holding only where the true result is one."""
    import mpmath

    form = row.closed_form
    if which == "cases":
        samples = [dict(case) for case in form.cases]
    else:
        rng = np.random.default_rng(form.seed)
        samples = [form.sample(rng) for _ in range(form.count)]
    failures, used = [], 0
    for named in samples:
        with mpmath.workdps(60):
            truth = form.reference(**{k: mpmath.mpf(v) if isinstance(v, float) else v for k, v in named.items()})
            if which == "random" and not normal_reference(truth):
                continue
        used += 1
        try:
            got = form.result(row.call(named_arguments(row, named)))
        except Exception as error:  # a refusal inside the range is a wrong result like any other
            failures.append(f"{named}: {type(error).__name__}: {error}")
            continue
        with mpmath.workdps(60):
            errors = errors_of(got, truth, form.abs)
        worst = max(errors, key=lambda e: e[0])
        if not worst[0] <= form.rel:
            failures.append(f"{named}: {worst[1]!r} for {mpmath.nstr(worst[2], 17)} (relative error {worst[0]:.3g})")
    assert used >= len(samples) // 4, f"only {used} of {len(samples)} samples have a normal true result"
    assert not failures, f"{len(failures)} of {used} beyond {form.rel:g}: " + "; ".join(failures[:3])


def named_arguments(row: Row, named: Mapping[str, Any]) -> list[Any]:
    given = row.args() if callable(row.args) else dict(row.args or {})
    merged = dict(given, **named)
    return Row(row.key, args=lambda: merged).arguments()


def log_uniform(rng: np.random.Generator, low: float, high: float, signed: bool = False) -> float:
    """A number whose log2 magnitude is uniform in [log2 low, log2 high], of random sign if `signed`."""
    value = float(2.0 ** rng.uniform(math.log2(low), math.log2(high)))
    return -value if signed and rng.random() < 0.5 else value


# ---- the default relations ----------------------------------------------------------------------------------------
#
# Every row is held to these unless it opts out of a case with a reason its overload's stub entry states. They need
# no degree written down: each is measured at the row's own arguments (size 1), then held far away.
#
# - Scale. The arguments are scaled by units: the lengths (the point sets and the length-like arguments together)
#   and each real argument alone (a scalar, a container, one real field of a record or one key of a dictionary).
#   At x2 and x1/2 the degree of each real of the result is measured, element by element: the power of two (in
#   sixths) that multiplies it, the same both ways; integers, flags, enumerations and texts that do not change there
#   are held unchanged. The measured degrees are then held at 2^k, k = +-30, +-100, +-300, +-600, +-900, bit for bit
#   where they were exact, and at factors that are not powers of two within ODD_REL, wherever the scaled arguments
#   and the expected result are normal doubles. Under the lengths every real must have a degree and nothing else
#   may change ("lengths degree"); an argument alone may enter a result that is not homogeneous in it (a sum), and
#   then that result is not held.
# - Translation. The point sets are moved together by 1e3 ... 1e12 of their extent, as in `check_translation`; at
#   1e3 each result is classed as fixed or as moving with the points (its last axis 3, changed by c), and then held
#   so within ROUNDING roundings of the moved coordinates; counts, flags, enumerations and texts unchanged.

POWERS = (30, -30, 100, -100, 300, -300, 600, -600, 900, -900)
ODD_FACTORS = (3.0, 0.1, 1e100, 1e-100)
# The arguments round once at a factor that is not a power of two (half an ulp each): a result of some dozens of
# operations, each well conditioned, moves by a few ulps per operation. 2^-44 is 256 ulps of the result's size.
ODD_REL = 2.0 ** -44
SHIFTS = (1e3, 1e6, 1e9, 1e12)
# The rounding of the moved coordinates is |c| 2^-53; a result formed from them moves by a few of those relative to
# its size.
ROUNDING = 16.0
# The degrees are measured at x2 and x1/2, and confirmed at 2^20: a result that changes near its rounding at x2
# (1/sqrt(1 - c13) - 1 of c13 = 1e-16 is c13 / 2 to 1e-16) shows there that it has no degree.
MEASURED = (1, -1, 20)
HOMOGENEOUS = 1e-9  # a measured ratio within this of 2^degree is a degree (exactness is judged apart)

# Parameters that hold positions (the point sets and the points measured against them): moved together by the
# translation, scaled together by the lengths. Unnamed parameters (arg0) are named by their rows.
POSITIONS = {"points", "polyline", "curve", "curve_a", "curve_b", "curves", "grid", "grid_points", "positions", "P3",
             "before", "after", "initial_points", "initial_positions", "input_filaments", "pts", "polygon_pts",
             "smooth_pts", "wire_points", "filament_points", "filaments", "r", "p0", "p1", "q0", "q1", "a", "b",
             "c", "eval_pos", "source_pos"}
# Arguments, record fields and options keys that are lengths besides the positions (scaled with them).
LENGTHS = {"rc", "core_radius", "tube_radius", "contact_threshold", "max_displacement", "depth_tol", "distance_tol",
           "separation_tol", "hausdorff_tol", "epsilon", "finite_difference_step", "kink_finite_difference_step",
           "max_step_size", "min_step_size", "target_thickness", "tangent_vectors", "ds_arr", "a_values",
           "a_cutoff", "a_sim", "X", "Y", "Z",
           # a Fourier curve's coefficients, and the speed floor of its curvature and bending energy
           "a_x", "b_x", "a_y", "b_y", "a_z", "b_z", "eps"}


@dataclasses.dataclass(frozen=True)
class Unit:
    name: str  # "lengths", or the argument's label without indices ("rc", "options.core_radius", "K.writhe")
    targets: tuple[str, ...]  # as `apply_to` reads them
    strict: bool  # every real has a degree, nothing else changes (the lengths)
    inverse: tuple[str, ...] = ()  # scaled by the reciprocal factor, with the targets


def is_position(parameter: bound.Parameter) -> bool:
    kind = ea.container_kind(parameter)
    if parameter.name not in POSITIONS:
        return False
    if kind in ("points", "curves", "curve-list", "filaments", "array"):
        return True
    return kind == "numbers" and "FixedSize(3)" in parameter.type and "FixedSize(3)']]" not in parameter.type


def unnamed_point_lists(row: Row) -> list[str]:
    """Point-list parameters without a name (arg0) that the row does not class as positions or not."""
    return [p.name for p in row.overload.parameters
            if ea.container_kind(p) in ("points", "curves", "curve-list") and re.fullmatch(r"arg\d+", p.name)]


def default_points(row: Row) -> tuple[str, ...]:
    if row.default.points is not None:
        return row.default.points
    return tuple(f"{p.name}.points" if ea.container_kind(p) == "filaments" else p.name
                 for p in row.overload.parameters if is_position(p))


NOTHING_TO_HOLD = "takes no real number: nothing of it scales, moves or can be made non-finite"


def derived_rows() -> list[Row]:
    """The rows of the overloads that take no real number (property setters have their rule, SETTER_RULE)."""
    return [Row(key, non_finite=NOTHING_TO_HOLD) for key, overload in keyed_overloads().items()
            if overload.kind != "setter" and not is_numeric(overload)]


_UNITS: dict[int, tuple[Row, tuple[Unit, ...]]] = {}


def default_units(row: Row) -> tuple[Unit, ...]:
    """The scalings of the default scale relation: the lengths (unless they are one argument that is no point set),
    then every real argument alone. None for an overload that takes no real number."""
    if id(row) not in _UNITS:
        _UNITS[id(row)] = (row, derive_units(row) if is_numeric(row.overload) else ())
    return _UNITS[id(row)][1]


def derive_units(row: Row) -> tuple[Unit, ...]:
    alone: dict[str, None] = {}
    for site, value_label, _ in sites(row, row.arguments()):
        if value_label == "nan":
            alone[re.sub(r"\[\d+\]", "", site.label)] = None
    if row.default.lengths is not None:
        lengths = row.default.lengths
    else:
        points = default_points(row)
        lengths = points + tuple(name for name in alone if name.split(".")[-1] in LENGTHS and name not in points)
    units = [Unit(name, (name,), False) for name in alone]
    if lengths and not (len(lengths) == 1 and lengths[0] in alone and not default_points(row)):
        # The lengths that are one argument are that argument: held the stricter way, once.
        units = [Unit("lengths", tuple(lengths), True, row.default.inverse)] + \
            [u for u in units if u.targets != tuple(lengths)]
    everything = tuple(alone)
    if row.default.all and len(everything) > 1 and set(everything) != set(lengths):
        units.append(Unit("all", everything, False))
    return tuple(units)


def odd_label(factor: float) -> str:
    return f"x{factor:g}"


def unit_labels(unit: Unit) -> list[str]:
    return ([f"{unit.name} degree"] if unit.strict else []) + \
        [f"{unit.name} k={k:+d}" for k in POWERS] + [f"{unit.name} {odd_label(f)}" for f in ODD_FACTORS]


def translation_labels() -> list[str]:
    return [f"move {shift:g}" for shift in SHIFTS]


def opted_out(row: Row, label: str) -> bool:
    return matching(row.default.opt_out, label) is not None


def factor_power(factor: float, degrees: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """factor^degree as (mantissa, exponent) per element, from 40 digits: a large power overflows no double."""
    import mpmath

    mantissa, exponent = np.ones(degrees.shape), np.zeros(degrees.shape, dtype=np.int64)
    with mpmath.workdps(40):
        for degree in set(degrees[np.isfinite(degrees)].tolist()):
            m, e = mpmath.frexp(mpmath.mpf(factor) ** mpmath.mpf(degree))
            mantissa[degrees == degree], exponent[degrees == degree] = float(m), int(e)
    return mantissa, exponent


def power(factor: float, degree: float) -> float:
    """factor^degree from 40 digits (inf beyond the double range)."""
    import mpmath

    with mpmath.workdps(40):
        value = mpmath.mpf(factor) ** mpmath.mpf(degree)
    return float(value) if value < NORMAL_MAX else math.inf


@dataclasses.dataclass
class Degree:
    degree: np.ndarray  # per element; NaN where the element is 0 or not finite (held as it is)
    exact: np.ndarray  # per element: x2 and x1/2 gave b 2^(+-degree) to the bit
    held: np.ndarray | bool = True  # per element: held at the other factors
    problem: str | None = None  # what keeps the other elements from having a degree


def measure_leaf(b: np.ndarray, samples: Sequence[tuple[int, np.ndarray]], exact_only: bool = False) -> Degree | str:
    """The degree of a real leaf from its values at size 1 and at the scalings 2^j of `samples` (j, values): the
    power of two of the first, in sixths, which every other must agree with; or what keeps it from having one. With
    `exact_only` an integral degree counts only where it holds to the bit."""
    if any(values.shape != b.shape for _, values in samples):
        return f"shape {[values.shape for _, values in samples]} for {b.shape}"
    with np.errstate(all="ignore"):
        regular = np.isfinite(b) & (b != 0)
        bb = np.abs(np.where(regular, b, 1))
        j0, first = samples[0]
        degree = np.round(np.where(regular, np.log2(np.abs(first) / bb) / j0, 0.0) * 6) / 6
        fits, exact, kept = regular, regular & (degree == np.round(degree)), ~regular
        for j, values in samples:
            factor = np.exp2(degree * j)
            fits = fits & (np.abs(values - b * factor) <= np.abs(b) * factor * HOMOGENEOUS)
            exact = exact & (values == b * factor)
            kept = kept & same_values(values, b)
        # A degree of 0 within the tolerance is a result that changes a little: no degree (a homogeneous one of
        # degree 0 keeps its bits at powers of two).
        fits = fits & ((degree != 0) | exact)
        if exact_only:
            fits = fits & (exact | (degree != np.round(degree)))
    bad = ~(fits | kept)
    if bad.any():
        where = tuple(int(i) for i in np.argwhere(bad)[0]) if bad.ndim else ()
        at = f" at {list(where)}" if where else ""
        seen = " and ".join(f"{values[where]!r} at x{2.0 ** j:g}" for j, values in samples)
        problem = f"{b[where]!r} gives {seen}{at}"
    else:
        problem = None
    # The elements that have a degree are held; the problem says why the others are not.
    return Degree(np.where(regular, degree, np.nan), exact | ~regular, ~bad, problem)


def ldexp(values: np.ndarray, exponent: np.ndarray) -> np.ndarray:
    exponent = exponent.astype(np.int32)
    if np.iscomplexobj(values):
        return np.ldexp(values.real, exponent) + 1j * np.ldexp(values.imag, exponent)
    return np.ldexp(values, exponent)


def same_values(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    return (a == b) | (np.isnan(a) & np.isnan(b))


def as_array(leaf: Any) -> np.ndarray:
    return np.asarray(leaf, dtype=complex if np.iscomplexobj(leaf) else float)


def measure(base: Any, samples: Sequence[tuple[int, Any]],
            exact_only: bool = False) -> tuple[dict[str, Degree | str], dict[str, bool], list[str]]:
    """(degrees or problems of the real leaves, whether each other leaf stays, structural changes) of a result from
    its values at the scalings 2^j of `samples` (j, result)."""
    b = dict(leaves(base))
    others = [(j, dict(leaves(result))) for j, result in samples]
    degrees, kept, changed = {}, {}, []
    for path, leaf in b.items():
        if any(path not in found for _, found in others):
            changed.append(f"{path or 'result'} lost")
        elif is_real_leaf(leaf) and all(is_real_leaf(found[path]) for _, found in others):
            degrees[path] = measure_leaf(as_array(leaf), [(j, as_array(found[path])) for j, found in others],
                                         exact_only)
        else:
            kept[path] = all(same_exactly(found[path], leaf) for _, found in others)
    changed += [f"{path} new" for path in set().union(*(found for _, found in others)) - set(b)]
    return degrees, kept, changed


def terms_size(row: Row, path: str) -> float | None:
    for pattern, size in row.default.terms.items():
        if matches(pattern, path):
            return size
    return None


def hold_leaf(b: np.ndarray, got: np.ndarray, measured: Degree, factor: float, k: int | None, rel: float,
              terms: float | None = None, rel_powers: float = 0.0) -> str | None:
    """Whether `got` is `b` times factor^degree: bit for bit at a power of two where the degree was exact, else
    within `rel` of the leaf's size (or of the size `terms` of the terms it cancels from, times factor^degree);
    elements whose expected value is no normal double are not held."""
    if got.shape != b.shape:
        return f"shape {got.shape} for {b.shape}"
    degree = measured.degree
    regular = np.isfinite(degree)
    with np.errstate(all="ignore"):
        mantissa, exponent = factor_power(factor, np.where(regular, degree, 0.0))
        expected = np.where(regular, ldexp(b * mantissa, exponent), b)
        size = np.log2(np.abs(np.where(regular, b, 1.0))) + np.where(regular, degree, 0.0) * math.log2(factor)
        in_range = (~regular | ((size >= -1021) & (size < 1023))) & measured.held
        exact = measured.exact & (k is not None) & (rel_powers == 0)
        if k is not None and rel_powers:
            rel = rel_powers
        if k is None and b.size == 1:
            in_range &= regular | (b != 0)  # a lone zero at an odd factor is rounding's to keep or not
        bad_exact = in_range & exact & ~same_values(got, expected)
        scale = np.max(np.abs(np.where(in_range & regular, expected, 0.0)), initial=0.0)
        if terms is not None:  # rounding's remainder: held within rel of its terms, at no factor bit for bit
            top = float(np.max(np.where(regular, degree, -np.inf), initial=0.0))
            scale = terms * power(factor, top if np.isfinite(top) else 0.0)
            exact = exact & False
            bad_exact = in_range & False
        loose = in_range & ~exact
        bad_loose = loose & ~same_values(got, expected) & ~(np.abs(got - expected) <= rel * scale)
    bad = bad_exact | bad_loose
    if not bad.any():
        return None
    where = tuple(int(i) for i in np.argwhere(bad)[0]) if bad.ndim else ()
    at = f" at {list(where)}" if where else ""
    return f"{got[where]!r} for {expected[where]!r}{at}"


def values_at(args: list[Any], row: Row, targets: Sequence[str]) -> list[Any]:
    found: list[Any] = []
    apply_to(args, row, targets, lambda v: found.append(v) or v)
    return found


def is_one_number(args: list[Any], row: Row, targets: Sequence[str]) -> bool:
    values = values_at(args, row, targets)
    return len(values) == 1 and np.ndim(values[0]) == 0


def scaled_call(row: Row, unit: Unit, factor: float) -> tuple[Any, bool]:
    """(the call with the unit's arguments times `factor`, whether those stay normal doubles)."""
    args = row.arguments()
    span = math.log2(factor)
    inside = all(-1022 <= math.log2(r) + span < 1024 for r in reals_of(args, row, unit.targets)) and \
        all(-1022 <= math.log2(r) - span < 1024 for r in reals_of(args, row, unit.inverse))
    if not inside:
        return None, False
    args = apply_to(args, row, unit.inverse, lambda v: scaled(v, 1.0 / factor))
    return row.call(apply_to(args, row, unit.targets, lambda v: scaled(v, factor))), True


def refuses(row: Row, unit: Unit, error: Exception) -> bool:
    """Whether `error` refuses an argument the unit scales, by name or by one of the row's own texts."""
    names = tuple(w for t in unit.targets for n in t.split(".") for w in (n, *row.names.get(n, ())))
    return names_argument(str(error), names) or str(error) in row.refusals


def check_default_scale(row: Row, unit: Unit) -> dict[str, str | None]:
    """The problem of each case of the unit (None where it holds), opted-out cases left out."""
    labels = [label for label in unit_labels(unit) if not opted_out(row, label)]
    if not labels:
        return {}
    base = base_result(row)
    outcome: dict[str, str | None] = {}
    samples = []
    for j in MEASURED:
        try:
            samples.append((j, scaled_call(row, unit, 2.0 ** j)[0]))
        except row.errors as error:
            if unit.strict or not refuses(row, unit, error):
                return {label: f"x{2.0 ** j:g} raised {type(error).__name__}: {error}" for label in labels}
            if j != MEASURED[-1]:
                return dict.fromkeys(labels)  # the argument leaves the domain at once: nothing to hold
        except Exception as error:
            return {label: f"x{2.0 ** j:g} raised {type(error).__name__}: {error}" for label in labels}
    # The lengths are held as measured, to a tolerance the row states where they are not exact; an argument alone or
    # all of them only where the degree is exact (a coordinate near 0 plus a displacement proportional to the
    # circulation looks proportional to it to 1e-14, and is not).
    degrees, kept, changed = measure(base, samples, exact_only=not unit.strict)
    up = samples[0][1]
    base_leaves = dict(leaves(base))
    if unit.strict:
        problems = changed + [f"{p or 'result'}: {d if isinstance(d, str) else d.problem}" for p, d in degrees.items()
                              if isinstance(d, str) or d.problem] + \
            [f"{p or 'result'}: {brief(dict(leaves(up)).get(p))} at x2 for {brief(base_leaves[p])}"
             for p, stays in kept.items() if not stays and not isinstance(base_leaves[p], str)]
        if f"{unit.name} degree" in labels:
            outcome[f"{unit.name} degree"] = "; ".join(problems[:4]) or None
    held = {p: d for p, d in degrees.items() if isinstance(d, Degree)}
    if unit.name == "all":
        kept = {p: stays for p, stays in kept.items() if not isinstance(base_leaves[p], str)}
    elif not unit.strict:
        # Of one number alone only the results that change with it are held: a result that does not (degree 0) may
        # still depend on it beyond (a threshold, a tolerance, a clamp), and a number has no direction to keep.
        if is_one_number(row.arguments(), row, unit.targets):
            for d in held.values():
                d.held = d.held & np.isfinite(d.degree) & (d.degree != 0)
        kept = {}
        if not any(np.any(d.held) for d in held.values()):
            return dict.fromkeys(labels)  # nothing of the result scales with it
    rel = row.default.odd_rel or ODD_REL
    factors = [(f"{unit.name} k={k:+d}", math.ldexp(1.0, k), k) for k in POWERS] + \
        [(f"{unit.name} {odd_label(f)}", f, None) for f in ODD_FACTORS]
    for label, factor, k in factors:
        if label not in labels:
            continue
        try:
            got, inside = scaled_call(row, unit, factor)
        except row.errors as error:
            # An argument alone may leave the function's domain: a refusal that names it is the honest answer.
            refused = refuses(row, unit, error) and not unit.strict
            outcome[label] = None if refused else f"raised {type(error).__name__}: {error}"
            continue
        except Exception as error:
            outcome[label] = f"raised {type(error).__name__}: {error}"
            continue
        if not inside:
            outcome[label] = None
            continue
        got_leaves = dict(leaves(got))
        problems = []
        for path, measured in held.items():
            if path not in got_leaves or not is_real_leaf(got_leaves[path]):
                problems.append(f"{path or 'result'} lost")
                continue
            problem = hold_leaf(as_array(base_leaves[path]), as_array(got_leaves[path]), measured, factor, k, rel,
                                terms_size(row, path), row.default.rel)
            if problem:
                problems.append(f"{path or 'result'}: {problem}")
        for path, stays in kept.items():
            if stays and not same_exactly(got_leaves.get(path), base_leaves[path]):
                problems.append(f"{path or 'result'}: {brief(got_leaves.get(path))} for {brief(base_leaves[path])}")
        outcome[label] = "; ".join(problems[:4]) or None
    return outcome


AXES = {"X": 0, "Y": 1, "Z": 2}  # the axes of a grid: each moves by its coordinate of c


def check_default_translation(row: Row) -> dict[str, str | None]:
    """The problem of each shift (None where it holds): every result fixed or moving with the points, as measured at
    the first shift, within the rounding of the moved coordinates; texts that change at the first shift (a
    fingerprint of the coordinates' bits, a number written out) are not held."""
    labels = [label for label in translation_labels() if not opted_out(row, label)]
    if not labels:
        return {}
    targets = default_points(row)
    sets, axes = [t for t in targets if t not in AXES], [t for t in targets if t in AXES]
    rounding = row.default.rounding or ROUNDING
    classes: dict[str, str] = {}
    outcome: dict[str, str | None] = {}
    for shift, label in zip(SHIFTS, translation_labels()):
        if label not in labels and shift != SHIFTS[0]:
            continue
        args = row.arguments()
        collected: list[np.ndarray] = []
        apply_to(args, row, sets, lambda v: collected.extend(points_of(v)) or v)
        every = np.concatenate([p.reshape(-1, 3) for p in collected])
        # A single point's size is its distance from the origin.
        extent = float(np.max(every.max(0) - every.min(0))) or float(np.max(np.abs(every)))
        c = DIRECTION * (shift * extent)

        def move(values, by):
            values = apply_to(values, row, sets, lambda v: moved_by(v, by))
            for axis in axes:
                values = apply_to(values, row, (axis,), lambda v: np.asarray(v, float) + by[AXES[axis]])
            return values

        moved = move(args, c)
        back = move(moved, -c)  # exact: |c| dwarfs every coordinate
        try:
            got, reference = dict(leaves(row.call(moved))), dict(leaves(row.call(back)))
        except Exception as error:
            outcome[label] = f"raised {type(error).__name__}: {error}"
            continue
        rel = rounding * shift * 2.0 ** -52
        problems = [f"{p or 'result'} lost" for p in set(reference) - set(got)]
        for path, leaf in reference.items():
            if path not in got:
                continue
            other = got[path]
            if not (is_real_leaf(leaf) and is_real_leaf(other)):
                if isinstance(leaf, str) and classes.setdefault(path, "fixed" if other == leaf else "text") == "text":
                    continue
                if not same_exactly(other, leaf):
                    problems.append(f"{path or 'result'}: {brief(other)} for {brief(leaf)}")
                continue
            r, g = as_array(leaf), as_array(other)
            size = terms_size(row, path)
            fixed = compare(g, r, rel, size=size)
            moving = compare(g, r + c, rel) if r.shape[-1:] == (3,) else "no point"
            if path not in classes:
                classes[path] = "fixed" if fixed is None else "moves" if moving is None else "neither"
            problem = {"fixed": fixed, "moves": moving}.get(classes[path], fixed)
            if problem:
                problems.append(f"{path or 'result'}: {problem}" + (" (neither fixed nor moving with the points)"
                                                                    if classes[path] == "neither" else ""))
        if label in labels:
            outcome[label] = "; ".join(problems[:4]) or None
    return outcome


def moved_by(value: Any, by: np.ndarray) -> Any:
    """A point set (one point, a curve, a list of curves or of filament dictionaries) moved by `by`."""
    if isinstance(value, np.ndarray):
        return value + by
    if isinstance(value, (list, tuple)) and value and isinstance(value[0], dict):
        return [dict(d, points=moved_by(np.asarray(d["points"], float), by)) for d in value]
    if is_curve_list(value):
        return [np.asarray(curve, float) + by for curve in value]
    return np.asarray(value, dtype=float) + by


@functools.cache
def stub_entries() -> dict[str, list[str]]:
    """The doc strings of the type stub by qualified name, one per overload in the stub's order."""
    import ast

    tree = ast.parse((REPOSITORY / "src" / "tolvane" / "_native.pyi").read_text())
    found: dict[str, list[str]] = {}

    def visit(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                found.setdefault(prefix + node.name, []).append(ast.get_docstring(node) or "")
                visit(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.FunctionDef):
                found.setdefault(prefix + node.name, []).append(ast.get_docstring(node) or "")

    visit(tree.body, "")
    return found


# An entry that defers to another ("The same as `resolved_tube_tighten`.", "see `TighteningOptions`") states what that
# one states.
DEFERS = re.compile(r"[Tt]he same (?:\w+ )*as `([\w.]+)`|\bsee `([\w.]+)`")


def stub_entry(key: str, seen: frozenset[str] = frozenset()) -> str:
    """The stub's doc string of the overload `key` ("name#i" the i-th of the name's overloads), whitespace folded; a
    constructor's with its class's, and an entry that defers to another with that one's."""
    name, _, number = key.partition("#")
    entries = stub_entries().get(name, [])
    text = entries[int(number) - 1] if number and len(entries) >= int(number) else " ".join(entries)
    if name.endswith(".__init__"):
        text += " " + " ".join(stub_entries().get(name.removesuffix(".__init__"), []))
    for match in DEFERS.finditer(text):
        other = match.group(1) or match.group(2)
        if other not in seen and other != name:
            text += " " + stub_entry(other, seen | {name})
    return " ".join(text.split())


# ---- areas ---------------------------------------------------------------------------------------------------------

AREAS = ("knot_data", "dynamics", "tube", "invariants", "particle", "spectral", "gates", "module")
REPOSITORY = __import__("pathlib").Path(__file__).resolve().parents[2]


@functools.cache
def area_rows(area: str) -> tuple[Row, ...]:
    """The rows of an area, from `tests/<area>/numeric_rows.py` (loaded once: base results are kept by row)."""
    import importlib.util

    path = REPOSITORY / "tests" / area / "numeric_rows.py"
    source = importlib.util.spec_from_file_location(f"numeric_rows_{area}", path)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return tuple(module.ROWS)


def row_of(overload: bound.Overload) -> Row | None:
    """The sweep's row of an overload: its valid call, for tests that need one the derived table cannot make."""
    return next((row for area in AREAS for row in area_rows(area) if row.overload == overload), None)


@functools.cache
def registered_names() -> dict[str, frozenset[str]]:
    """The areas whose registration units hold each string literal (a Python name they register)."""
    found: dict[str, set[str]] = {}
    units = sorted(REPOSITORY.glob("core/*/*_py.cpp")) + sorted(REPOSITORY.glob("module/*.cpp"))
    for unit in units:
        area = unit.parent.name
        for literal in re.findall(r'"([A-Za-z_][A-Za-z0-9_]*)"', unit.read_text()):
            found.setdefault(literal, set()).add(area)
    return {name: frozenset(areas) for name, areas in found.items()}


def registration_areas(key: str) -> frozenset[str]:
    """The areas that may hold the row of `key`: where the function's name, or a method's class, is registered."""
    name = key.split("#")[0]
    owner = name.split(".")[0]
    return registered_names().get(owner, frozenset())


def each(*labels: str, reason: str) -> dict[str, str]:
    """One reason for several labels: `faults=each("k=-80", "k=-300", reason="fault: ...")`."""
    return {label: reason for label in labels}


def at(*units: str, steps: Sequence[str], reason: str) -> dict[str, str]:
    """One reason for the default relations' cases of several units at several steps: `at("lengths", "all",
    steps=("k=+600", "k=+900"), reason="fault: ...")`."""
    return {f"{unit} {step}": reason for unit in units for step in steps}


# The default scalings below size 1 (but x0.1), above it (but x3), and the four farthest powers of two.
SMALLER = ("k=-30", "k=-100", "k=-300", "k=-600", "k=-900", "x1e-100")
LARGER = ("k=+30", "k=+100", "k=+300", "k=+600", "k=+900", "x1e+100")
EXTREMES = ("k=+600", "k=-600", "k=+900", "k=-900")


NOT_READ = ("unchanged: the result is the valid call's, bit for bit (a field this call does not read, or one whose NaN "
            "the library's rules pass over)")


def found(rows_: list[Row], faults: Mapping[str, Mapping[str, str]] = {},
          not_read: Mapping[str, Sequence[str]] = {}) -> list[Row]:
    """`rows_` with the sweep's findings merged into their non-finite relation: `faults` (by row key, label pattern
    to "fault: ..."), and `not_read`, fields of a record or options argument that the call does not read."""
    keys = {row.key for row in rows_}
    stray = (set(faults) | set(not_read)) - keys
    assert not stray, f"findings for no row: {sorted(stray)}"
    out = []
    for row in rows_:
        if row.key in faults or row.key in not_read:
            relation = row.non_finite
            assert isinstance(relation, NonFinite), f"{row.key}: findings for a row without the relation"
            relation = NonFinite(exempt={**relation.exempt, **{p: NOT_READ for p in not_read.get(row.key, ())}},
                                 faults={**relation.faults, **faults.get(row.key, {})})
            row = dataclasses.replace(row, non_finite=relation)
        out.append(row)
    return out


def formula(key: str, reference: Callable[..., Any], ranges: Mapping[str, tuple], *,
            scale: Sequence[str] | Scale | tuple[Scale, ...] = (),
            degree: float | Mapping[str, float] = 1.0, rel: float = 1e-12, absolute: float = 0.0,
            scale_rel: float = 0.0, cases: tuple[dict[str, Any], ...] = (),
            result: Callable[[Any], Any] | None = None,
            sample: Callable[[np.random.Generator], dict[str, Any]] | None = None, why: str = "",
            scale_why: str = "", ks: tuple[int, ...] | None = None, **row: Any) -> Row:
    """A row of a closed form of scalars: `reference(**arguments)` at 60 digits against the call at random arguments,
    each named in `ranges` drawn log-uniform in (low, high), of random sign where a third entry "signed" is given
    (the others as the row's `args`, else derived; or all from `sample`); and, where `scale` names arguments, the
    relation that multiplying them by 2^k multiplies the result by 2^(k * degree); or the given Scale relations."""

    # The row's own scalar arguments go to the reference as well, beside the drawn ones.
    fixed = {name: value for name, value in (row.get("args") or {}).items()
             if isinstance(value, (int, float)) and not isinstance(value, bool)} if isinstance(row.get("args"), dict) \
        else {}

    def draw(rng: np.random.Generator) -> dict[str, Any]:
        drawn = sample(rng) if sample else {name: log_uniform(rng, span[0], span[1], signed=len(span) > 2)
                                            for name, span in ranges.items()}
        return {**fixed, **drawn}

    closed = ClosedForm(reference, sample=draw, rel=rel, abs=absolute, cases=cases, why=why,
                        **({"result": result} if result is not None else {}))
    scaling = None
    if isinstance(scale, Scale) or (isinstance(scale, tuple) and scale and isinstance(scale[0], Scale)):
        scaling = scale  # scalings of their own (several, or a degree per result path)
    elif scale:
        scaling = Scale(tuple(scale), degree=degree, rel=scale_rel, why=scale_why, **({"ks": ks} if ks else {}))
    return Row(key, scale=scaling, closed_form=closed, **row)
