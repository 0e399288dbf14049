"""Nothing Python runs during a call can change the object the call is working on. Python code runs in the middle of
a call: a signal handler when the call polls for Ctrl-C, the caller's __float__ or __index__ while a later argument is
converted. A handler that re-initialised the VortexKnotSystem whose evolve was running made the step write past its
buffer. Now a call that would change an object in use (a method that changes its object, any property setter, a
constructor of the instance it initialises), from any thread, is refused with a RuntimeError naming it and the running
call; the running call finishes on the state it began with, reading calls stay allowed, and once the call has
returned, however it ended, the object takes changes again.
"""

from __future__ import annotations

import contextlib
import dataclasses
import dis
import os
import re
import signal
import subprocess
import sys
from collections.abc import Callable, Iterator
from pathlib import Path
from typing import Any

import numpy as np
import pytest

import bound_functions as bound
import entry_arguments as ea
from tolvane import _native

FSERIES = str(Path(__file__).resolve().parents[2] / "resources" / "knot_fseries" / "knot.7_1.fseries")

# The methods registered as changing their object; every property setter of the module changes its object too.
CHANGING_METHODS = {
    "VortexKnotSystem": {"initialize_trefoil_knot", "initialize_figure8_knot", "initialize_knot_from_name", "evolve"},
    "TimeEvolution": {"evolve"},
    "ParticleEvaluator": {"relax", "set_tail_approx_config"},
    "fourier_knot": {"loadBlocks", "selectMaxHarmonics", "reconstruct"},
    "GoldenNLSClosure": {"set_regime"},
}


def in_use(changed: str, running: str) -> str:
    return f"{changed}: the object is in use by {running}, a call that has not returned"


def trefoil(n: int, lift: float = 0.0) -> np.ndarray:
    s = 2 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s) + lift], 1)


def trefoil_block() -> Any:
    block = _native.FourierBlock()
    block.a_x, block.b_x, block.a_y = [0.0, 0.0, 0.0], [1.0, 2.0, 0.0], [1.0, -2.0, 0.0]
    block.b_y, block.a_z, block.b_z = [0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, -1.0]
    return block


def loaded_knot() -> Any:
    knot = _native.fourier_knot()
    knot.loadBlocks(FSERIES)
    knot.selectMaxHarmonics()
    return knot


def system(n: int) -> Any:
    made = _native.VortexKnotSystem()
    made.initialize_trefoil_knot(n)
    return made


# ---- which calls change their object: derived from the module ----------------------------------------------------

class Unconvertible:
    """An argument no parameter converts but one that takes any object."""


def instances() -> dict[str, Callable[[], Any]]:
    """A small object of every bound class a test can make (enumerations left out)."""
    special = {
        "VortexKnotSystem": lambda: system(50),
        "TimeEvolution": lambda: _native.TimeEvolution(trefoil(50), np.roll(trefoil(50), -1, 0) - trefoil(50)),
        "ParticleEvaluator": lambda: _native.ParticleEvaluator([trefoil(40)]),
        "fourier_knot": loaded_knot,
        "MagnusBernoulliIntegrator": lambda: _native.MagnusBernoulliIntegrator(1.0, 0.5, 0.1, 1.0),
    }
    made = {}
    for name, cls in vars(_native).items():
        if isinstance(cls, type) and cls.__module__ == _native.__name__ and not hasattr(cls, "__members__"):
            made[name] = special.get(name, cls)
    return made


def probed_calls() -> dict[str, dict[str, bound.Overload]]:
    """Per class, its methods and property setters by name (the first overload of each)."""
    calls: dict[str, dict[str, bound.Overload]] = {}
    for overload in bound.overloads():
        if overload.kind in ("method", "setter") and not overload.attribute.startswith("_"):
            if not hasattr(overload.owner, "__members__"):
                calls.setdefault(overload.owner.__name__, {}).setdefault(overload.attribute, overload)
    return calls


class Hook:
    """A number whose conversion runs `action` first: Python code run by the call converting it."""

    def __init__(self, value: float, action: Callable[[], None]):
        self.value, self.action = value, action

    def __float__(self) -> float:
        self.action()
        return float(self.value)

    def __index__(self) -> int:
        self.action()
        return int(self.value)


def hooked(parameter: bound.Parameter, value: Any, action: Callable[[], None]) -> Any:
    """`value` for `parameter` with a number of it a Hook running `action` (None when none of it converts one)."""
    if ea.scalar_kind(parameter) in ("__float__", "__index__"):
        return Hook(value, action)
    if parameter.type == bound.POINT_LIST:
        return [[Hook(0.5, action), 0.5, 0.5]]
    fixed = re.fullmatch(rf"typing\.Annotated\[collections\.abc\.Sequence\[{re.escape(bound.REAL)}\], "
                         r"'FixedSize\((\d+)\)'\]", parameter.type)
    if fixed:
        return [Hook(0.5, action)] + [0.5] * (int(fixed.group(1)) - 1)
    if parameter.type == f"collections.abc.Sequence[{bound.REAL}]":
        return [Hook(0.5, action)]
    return None


def holding_call(calls: dict[str, bound.Overload]) -> tuple[bound.Overload, int] | None:
    """A method or setter converting a number of one of its arguments: the call that holds its object while a Hook
    runs."""
    for overload in calls.values():
        for position, parameter in enumerate(overload.parameters):
            if hooked(parameter, 0, lambda: None) is not None:
                return overload, position
    return None


def refused_while_in_use(instance: Any, calls: dict[str, bound.Overload]) -> set[str] | None:
    """The calls of `calls` refused as changing `instance` while a call holds it (None when no call can)."""
    holder = holding_call(calls)
    if holder is None:
        return None
    overload, position = holder
    running = overload.name if overload.kind == "setter" else f"{overload.name}()"
    refused: set[str] = set()

    def probe():
        for name, call in calls.items():
            # Arguments that do not convert: a call that changes its object is refused before converting any.
            try:
                call.invoke([Unconvertible()] * len(call.parameters), instance)
            except RuntimeError as error:
                if "in use by" in str(error):
                    shown = call.name if call.kind == "setter" else f"{call.name}()"
                    assert str(error) == in_use(shown, running)
                    refused.add(name)
            except Exception:  # noqa: BLE001 - refused arguments, or a reading call's own error
                pass

    args = ea.valid_arguments(overload)
    args[position] = hooked(overload.parameters[position], args[position], probe)
    with contextlib.suppress(Exception):  # the holding call's outcome does not matter, only what ran inside it
        overload.invoke(args, instance)
    return refused


def test_the_calls_refused_while_their_object_is_in_use_are_those_that_change_it():
    calls, probed, skipped = probed_calls(), {}, []
    for name, make in instances().items():
        if name not in calls:
            continue
        try:
            instance = make()
        except TypeError:  # a class made only by the module
            skipped.append(name)
            continue
        refused = refused_while_in_use(instance, calls[name])
        if refused is None:
            skipped.append(name)
        else:
            probed[name] = refused
    expected = {name: CHANGING_METHODS.get(name, set()) | {a for a, c in calls[name].items() if c.kind == "setter"}
                for name in probed}
    assert probed == expected
    # Every class whose object a call changes was probed, but two records of text and enumeration fields only, which
    # no call converts a number of.
    assert [name for name in skipped if name in CHANGING_METHODS or any(
        c.kind == "setter" for c in calls[name].values())] == ["ProvenanceRecord", "EvidenceReportMeta"]


# ---- each change, from a signal handler, a later argument's conversion, and nested ---------------------------------

@dataclasses.dataclass(frozen=True)
class Subject:
    """An object and a call working on it that can run Python code: `run(object, x)` with x the value of a number it
    converts (given as a Hook to run code during the conversion). `polls`: the call runs for 40 ms or more and polls
    for Ctrl-C every few milliseconds. `state` says what the object holds and `outcome` what the call returned, both
    compared bit for bit."""

    name: str
    make: Callable[[], Any]
    run: Callable[[Any, Any], Any]
    x: float | int
    running: str
    state: Callable[[Any], bytes]
    outcome: Callable[[Any], bytes] = lambda result: arrays(result)
    polls: bool = True


def arrays(*values: Any) -> bytes:
    return b"|".join(np.asarray(v, dtype=float).tobytes() for v in values)


def fields(record: Any) -> bytes:
    """Every property of a record, by its repr (a float's repr gives its bits back)."""
    names = sorted(n for n, v in vars(type(record)).items() if isinstance(v, property))
    return repr([getattr(record, n) for n in names]).encode()


def block_state(block: Any) -> bytes:
    return arrays(block.a_x, block.b_x, block.a_y, block.b_y, block.a_z, block.b_z) + block.header.encode()


POINTS = trefoil(200).tolist()


def with_first_x(x: Any) -> list:
    return [[x, *POINTS[0][1:]]] + POINTS[1:]


def tightening_options(max_steps: int) -> Any:
    options = _native.TighteningOptions()
    options.max_steps = max_steps
    return options


def evolution_of(made: Any) -> Any:
    return _native.TimeEvolution(made.get_positions(), made.get_tangents())


def filament(made: Any) -> bytes:
    return arrays(made.get_positions(), made.get_tangents())


SUBJECTS = [
    Subject("VortexKnotSystem", lambda: system(1500), lambda s, x: s.evolve(x, 40), 1e-6, "VortexKnotSystem.evolve()",
            filament, outcome=lambda r: repr(r).encode()),
    Subject("TimeEvolution", lambda: evolution_of(system(1500)), lambda s, x: s.evolve(x, 40), 1e-6,
            "TimeEvolution.evolve()", filament,
            outcome=lambda r: repr(r).encode()),
    Subject("ParticleEvaluator", lambda: _native.ParticleEvaluator([trefoil(400), trefoil(400, 3.0)]),
            lambda s, x: s.relax(800, x), 1e-4, "ParticleEvaluator.relax()",
            lambda s: arrays(np.concatenate(s.get_filaments())) + fields(s.get_tail_approx_config()),
            outcome=lambda r: repr(r).encode()),
    # The call reads the knot's active block by reference: the knot holds what the call reads.
    Subject("fourier_knot", loaded_knot, lambda k, x: _native.min_self_distance_exactish(k.activeBlock, x), 2**13,
            "min_self_distance_exactish()", lambda k: arrays(k.points) + block_state(k.activeBlock)),
    Subject("FourierBlock", trefoil_block, lambda b, x: _native.min_self_distance_exactish(b, x), 2**13,
            "min_self_distance_exactish()", block_state),
    Subject("TighteningOptions", lambda: tightening_options(20),
            lambda o, x: _native.resolved_tube_tighten(with_first_x(x), o), POINTS[0][0], "resolved_tube_tighten()",
            fields, outcome=lambda r: arrays(r.points, len(r.steps)) + r.reason.encode()),
    Subject("GoldenNLSClosure", _native.GoldenNLSClosure, lambda g, x: g.infer_geometric_ratio(x), 9.10938356e-31,
            "GoldenNLSClosure.infer_geometric_ratio()", lambda g: arrays(g.get_active_density()), polls=False),
]

# Changes by a method, made with arguments it takes; `x` marks where a number it converts goes (None: none).
METHOD_CHANGES: dict[str, tuple[Callable[[Any, Any], Any], Any]] = {
    "VortexKnotSystem.initialize_trefoil_knot": (lambda s, x: s.initialize_trefoil_knot(x), 300),
    "VortexKnotSystem.initialize_figure8_knot": (lambda s, x: s.initialize_figure8_knot(x), 300),
    "VortexKnotSystem.initialize_knot_from_name": (lambda s, x: s.initialize_knot_from_name("3_1", x), 300),
    "VortexKnotSystem.evolve": (lambda s, x: s.evolve(x, 1), 1e-6),
    "TimeEvolution.evolve": (lambda s, x: s.evolve(x, 1), 1e-6),
    "ParticleEvaluator.relax": (lambda s, x: s.relax(1, x), 1e-4),
    "ParticleEvaluator.set_tail_approx_config": (lambda s, x: s.set_tail_approx_config(_native.TailApproxConfig()),
                                                 None),
    "fourier_knot.loadBlocks": (lambda k, x: k.loadBlocks(FSERIES), None),
    "fourier_knot.selectMaxHarmonics": (lambda k, x: k.selectMaxHarmonics(), None),
    "fourier_knot.reconstruct": (lambda k, x: k.reconstruct(x), 50),
    "GoldenNLSClosure.set_regime": (lambda g, x: g.set_regime(_native.DensityRegime.EFFECTIVE_FLUID), None),
}


@dataclasses.dataclass(frozen=True)
class Change:
    name: str  # as the refusal names it: "VortexKnotSystem.evolve()", "TighteningOptions.max_steps"
    make: Callable[[Any, Any], Any]  # makes the change on the object; x: see METHOD_CHANGES
    x: Any


def setter_change(subject: Subject, overload: bound.Overload) -> Change:
    """The setter given the field's own value; a number of it (the value, or the first element of a list of
    numbers) converted from x."""
    attribute, kind = overload.attribute, ea.scalar_kind(overload.parameters[0])

    def value_of(target: Any, x: Any) -> Any:
        value = getattr(target, attribute)
        if x is None:
            return value
        return x if kind else [x, *value[1:]]

    def make(target: Any, x: Any) -> None:
        setattr(target, attribute, value_of(target, x))

    probe = getattr(subject.make(), attribute)
    numeric_list = isinstance(probe, list) and probe and isinstance(probe[0], float)
    x = probe if kind in ("__float__", "__index__") else probe[0] if numeric_list else None
    return Change(overload.name, make, x)


def changes_of(subject: Subject) -> list[Change]:
    calls = probed_calls()[subject.name]
    found = []
    for attribute, overload in calls.items():
        if overload.kind == "setter":
            found.append(setter_change(subject, overload))
        elif attribute in CHANGING_METHODS.get(subject.name, ()):
            call, x = METHOD_CHANGES[overload.name]
            found.append(Change(f"{overload.name}()", call, x))
    return found


@contextlib.contextmanager
def handler_for(signum: int, handler: Callable[..., None]) -> Iterator[None]:
    """`handler` installed for the block, the one before it restored after (pytest may run with SIGINT ignored)."""
    previous = signal.signal(signum, handler)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signum, previous)


REFERENCES: dict[str, bytes] = {}


def reference(subject: Subject) -> bytes:
    """What the call leaves when nothing intrudes."""
    if subject.name not in REFERENCES:
        target = subject.make()
        result = subject.run(target, subject.x)
        REFERENCES[subject.name] = subject.state(target) + subject.outcome(result)
    return REFERENCES[subject.name]


# The timer fires 5 ms into a call that lasts 40 ms or more and polls every few milliseconds; a handler that ran
# anywhere but at a poll of the call (a machine stalled for the whole tick before the call began) is tried again.
TICK = 0.005


def at_a_poll(subject: Subject, intrusion: Callable[[Any], None]) -> tuple[Any, Any]:
    """The call on a fresh object while a timer's handler runs intrusion(object) at one of its polls. Returns the
    object and the call's result."""
    # The instruction of the run's last call (3.11 may make the call from its PRECALL once it has specialised it).
    the_call = {kind: i.offset for i in dis.get_instructions(subject.run) for kind in ("PRECALL", "CALL")
                if i.opname == kind}.values()
    for _ in range(3):
        target = subject.make()
        at_poll: list[bool] = []

        def handler(signum, frame):
            if not at_poll:
                # Run from the call's poll, the handler's frame is the one that made the call, at the call.
                at_poll.append(frame.f_code is subject.run.__code__ and frame.f_lasti in the_call)
                if at_poll[0]:
                    intrusion(target)

        with handler_for(signal.SIGALRM, handler):
            signal.setitimer(signal.ITIMER_REAL, TICK)
            result = subject.run(target, subject.x)
        if at_poll == [True]:
            return target, result
    pytest.fail(f"the handler never ran at a poll of {subject.running}")


def during_conversion(subject: Subject, intrusion: Callable[[Any], None]) -> tuple[Any, Any]:
    """The call on a fresh object while the conversion of its number runs intrusion(object)."""
    target = subject.make()
    return target, subject.run(target, Hook(subject.x, lambda: intrusion(target)))


def refused(change: Change, running: str, refusals: list[str]) -> Callable[[Any], None]:
    """An intrusion that tries `change` and records the refusal (caught: the running call goes on)."""

    def intrusion(target: Any) -> None:
        with pytest.raises(RuntimeError) as raised:
            change.make(target, change.x)
        refusals.append(str(raised.value))

    return intrusion


def change_rows() -> list:
    rows = []
    for subject in SUBJECTS:
        for change in changes_of(subject):
            for route in ("poll", "conversion") if subject.polls else ("conversion",):
                rows.append(pytest.param(subject, change, route, id=f"{change.name}-in-{subject.running}-{route}"))
    return rows


@pytest.mark.parametrize("subject, change, route", change_rows())
def test_a_change_while_a_call_runs_is_refused_and_the_call_finishes_on_its_state(subject, change, route):
    refusals: list[str] = []
    run = at_a_poll if route == "poll" else during_conversion
    target, result = run(subject, refused(change, subject.running, refusals))
    assert refusals == [in_use(change.name, subject.running)]
    assert subject.state(target) + subject.outcome(result) == reference(subject)
    change.make(target, change.x)  # taken once the call has returned


def nested_rows() -> list:
    rows = []
    for subject in SUBJECTS:
        for change in changes_of(subject):
            if change.x is not None:
                rows.append(pytest.param(subject, change, id=change.name))
    return rows


# A change made inside itself, from the conversion of its own number (evolve inside evolve): refused, and the outer
# change is made as it would be alone.
@pytest.mark.parametrize("subject, change", nested_rows())
def test_a_change_inside_itself_is_refused(subject, change):
    alone, nested, refusals = subject.make(), subject.make(), []
    change.make(alone, change.x)
    inner = refused(change, change.name, refusals)
    change.make(nested, Hook(change.x, lambda: inner(nested)))
    assert refusals == [in_use(change.name, change.name)]
    assert subject.state(nested) == subject.state(alone)
    change.make(nested, change.x)


# The relation goes both ways: a field read by reference lies in its owner. A call reading the knot's active block
# holds the knot (the table above); a call on the knot holds its active block.
def test_a_field_of_an_object_in_use_is_refused_through_a_reference_to_it():
    knot, refusals = loaded_knot(), []
    block = knot.activeBlock
    intrusion = refused(Change("FourierBlock.a_x", lambda b, x: setattr(b, "a_x", [x]), 1.0), "", refusals)
    knot.reconstruct(Hook(50, lambda: intrusion(block)))
    assert refusals == [in_use("FourierBlock.a_x", "fourier_knot.reconstruct()")]
    assert len(knot.points) == 50
    block.a_x = [1.0]
    assert knot.activeBlock.a_x == [1.0]


# A reading call stays allowed and finds the state of a whole step, to the bit: at a poll of a call that changes its
# object, the object is in one of the states it passes through between the call's steps (one step: `step`), or, where
# the call writes its result back only at its end (`step` None), in the state it began with.
WHOLE_STEPS: dict[str, tuple[Callable[[Any], bytes], Callable[[Any], Any] | None]] = {
    "VortexKnotSystem": (filament, lambda s: s.evolve(SUBJECTS[0].x, 1)),
    "TimeEvolution": (filament, lambda s: s.evolve(SUBJECTS[1].x, 1)),
    "ParticleEvaluator": (lambda s: arrays(np.concatenate(s.get_filaments())), None),
}


@pytest.mark.parametrize("subject", [s for s in SUBJECTS if s.name in WHOLE_STEPS], ids=lambda s: s.running)
def test_a_reading_call_at_a_poll_sees_the_state_of_a_whole_step(subject):
    read, step = WHOLE_STEPS[subject.name]
    stepped = subject.make()
    states = [read(stepped)]
    for _ in range(40 if step else 0):
        step(stepped)
        states.append(read(stepped))
    seen: list[bytes] = []
    target, result = at_a_poll(subject, lambda s: seen.append(read(s)))
    assert len(seen) == 1
    assert seen[0] in (states[:-1] if step else states)  # read before the call's last step
    assert subject.state(target) + subject.outcome(result) == reference(subject)


def interrupted_at_a_poll(made: Any) -> None:
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    with handler_for(signal.SIGALRM, interrupt), pytest.raises(KeyboardInterrupt):
        signal.setitimer(signal.ITIMER_REAL, TICK)
        made.evolve(1e-6, 10**9)  # hours, but for the interrupt


def failed_in_a_conversion(made: Any) -> None:
    def fail():
        raise ValueError("mine")

    with pytest.raises(ValueError, match="mine"):
        made.evolve(Hook(1e-6, fail), 40)


def refused_while_in_use_itself(made: Any) -> None:
    with pytest.raises(RuntimeError):
        made.evolve(Hook(1e-6, lambda: made.evolve(1e-6, 1)), 1)


@pytest.mark.parametrize("end", [interrupted_at_a_poll, failed_in_a_conversion, refused_while_in_use_itself],
                         ids=["KeyboardInterrupt", "exception", "refusal"])
def test_the_object_takes_changes_again_however_the_call_ended(end):
    made = system(1500)
    end(made)
    made.initialize_trefoil_knot(300)
    assert len(made.get_positions()) == 300


# ---- the records a function reads: each one it is given, derived from the module ----------------------------------

def changeable_record(parameter: bound.Parameter) -> type | None:
    """The class of a parameter that takes a bound record Python can change (one with a property setter)."""
    found = re.fullmatch(r"tolvane\._native\.(\w+)( \| None)?", parameter.type)
    cls = getattr(_native, found.group(1)) if found else None
    setters = cls is not None and any(isinstance(v, property) and v.fset for v in vars(cls).values())
    return cls if setters else None


def record_rows() -> list:
    """Every function and static method given a record it reads and a number it converts after or before it."""
    rows = []
    for overload in bound.overloads():
        if overload.kind not in ("function", "static"):
            continue
        records = [i for i, p in enumerate(overload.parameters) if changeable_record(p)]
        hooks = [i for i, p in enumerate(overload.parameters) if hooked(p, 0, lambda: None) is not None]
        if records and hooks:
            rows.append(pytest.param(overload, records[0], hooks[-1], id=overload.name))
    return rows


# Which calls may hold a bound object is decided once, from the signatures, when the module is executed: each function
# given a record is refused a change to it while it converts another argument, and takes the change once returned.
@pytest.mark.parametrize("overload, position, hook", record_rows())
def test_a_record_given_to_a_function_is_in_use_until_it_returns(overload, position, hook):
    record = changeable_record(overload.parameters[position])()
    attribute = next(a for a, v in vars(type(record)).items() if isinstance(v, property) and v.fset)
    change = Change(f"{type(record).__name__}.{attribute}",
                    lambda target, x: setattr(target, attribute, getattr(target, attribute)), None)
    refusals: list[str] = []
    args = ea.valid_arguments(overload, 8)
    args[position] = record
    args[hook] = hooked(overload.parameters[hook], args[hook], lambda: refused(change, "", refusals)(record))
    with contextlib.suppress(Exception):  # the call's outcome does not matter, only what ran inside it
        overload.invoke(args)
    assert refusals and set(refusals) == {in_use(change.name, f"{overload.name}()")}
    change.make(record, None)


# A constructor works on the instance it initialises: calling __init__ (or __setstate__, pybind11's other constructor)
# on that instance again from the conversion of one of its arguments (the instance taken from __new__) is refused as
# any change is. Accepted, the inner construction's object was lost under the outer's, and freeing the instance
# aborted the process; an enumeration's constructors too, though its other methods do nothing for the rule.
KNOT = trefoil(50)
KNOT_TANGENTS = np.roll(KNOT, -1, 0) - KNOT
TWICE_MADE = {  # the class, the outer construction running an action, the inner construction, the state made, expected
    "TimeEvolution.__init__": (_native.TimeEvolution, lambda m, run: m.__init__(KNOT, KNOT_TANGENTS, Hook(1.0, run)),
                               lambda m, x: m.__init__(KNOT[:10], KNOT_TANGENTS[:10]), filament,
                               arrays(KNOT, KNOT_TANGENTS)),
    "DensityRegime.__init__": (_native.DensityRegime, lambda m, run: m.__init__(Hook(0, run)),
                               lambda m, x: m.__init__(1), int, 0),
    "DensityRegime.__setstate__": (_native.DensityRegime, lambda m, run: m.__setstate__(Hook(0, run)),
                                   lambda m, x: m.__setstate__(1), int, 0),
}


@pytest.mark.parametrize("name", TWICE_MADE)
def test_a_constructor_of_the_instance_it_initialises_is_refused(name):
    cls, outer, inner, state, expected = TWICE_MADE[name]
    made, refusals = cls.__new__(cls), []
    change = Change(f"{name}()", inner, None)
    outer(made, lambda: refused(change, "", refusals)(made))
    assert refusals == [in_use(change.name, change.name)]
    assert state(made) == expected
    del made  # freed as any other instance


# An instance of a Python subclass of a bound class is in use as one of the class itself, whatever its metaclass (one
# derived from pybind11's included).
class DerivedMeta(type(_native.TimeEvolution)):
    pass


SUBCLASSES = {
    "subclass": type("Subclass", (_native.TimeEvolution,), {}),
    "subclass with its own metaclass": DerivedMeta("Subclass", (_native.TimeEvolution,), {}),
}


@pytest.mark.parametrize("cls", SUBCLASSES.values(), ids=SUBCLASSES)
def test_an_instance_of_a_python_subclass_is_in_use_as_the_class_s(cls):
    made, refusals = cls(KNOT, KNOT_TANGENTS), []
    change = Change("TimeEvolution.evolve()", lambda target, x: target.evolve(x, 1), 1e-6)
    made.evolve(Hook(1e-6, lambda: refused(change, "", refusals)(made)), 1)
    assert refusals == [in_use(change.name, change.name)]
    made.evolve(1e-6, 1)  # and takes changes once the call has returned


# Calls of two threads that let go of the interpreter lock (each reads a FIFO whose writer is this process): the one
# that began first returns first, while the other still runs, and each object is in use until its own call returns.
# Run in a child with a timeout, so that a call that never returns fails the test rather than stop the run.
THREADS_CHILD = """
import sys, threading, time
from tolvane import _native
fifos, text = sys.argv[1:3], open(sys.argv[3]).read()
knots = [_native.fourier_knot(), _native.fourier_knot()]

def refusal(knot):
    try:
        knot.points = knot.points
    except RuntimeError as error:
        return str(error)
    return None

def in_use(knot):
    deadline = time.monotonic() + 30
    while refusal(knot) is None and time.monotonic() < deadline:
        time.sleep(0.001)

def write(fifo):
    with open(fifo, "w") as f:
        f.write(text)

threads = [threading.Thread(target=k.loadBlocks, args=(f,)) for k, f in zip(knots, fifos)]
for thread, knot in zip(threads, knots):
    thread.start()
    in_use(knot)
write(fifos[0])
threads[0].join()
print(refusal(knots[0]), refusal(knots[1]), sep="\\n")
write(fifos[1])
threads[1].join()
print(refusal(knots[1]), len(knots[0].blocks), len(knots[1].blocks), sep="\\n")
"""


def test_each_call_of_two_threads_holds_its_object_until_it_returns(tmp_path):
    fifos = [tmp_path / "first", tmp_path / "second"]
    for fifo in fifos:
        os.mkfifo(fifo)
    try:
        child = subprocess.run([sys.executable, "-c", THREADS_CHILD, *map(str, fifos), FSERIES], capture_output=True,
                               text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("a call reading a FIFO never returned")
    blocks = str(len(loaded_knot().blocks))
    assert child.stdout.split("\n") == [
        "None", in_use("fourier_knot.points", "fourier_knot.loadBlocks()"), "None", blocks, blocks, ""], child.stderr
