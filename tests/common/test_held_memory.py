"""Array memory is read only while its owner holds it. Python code run during a call (the conversion of an earlier
or a later argument, a scalar's __float__, __index__ or __bool__, a list element's conversion) may resize, replace
or retype an array the call reads, or the array a view of it reads from. Whatever it does, the call gives the result
of the undamaged call, or reads an argument as the damage left it before its conversion, or raises the guard's
RuntimeError: it never reads freed memory (which the heap churn below refills, so such a read shows as wrong values,
and AddressSanitizer as an error under tools/sanitize.sh).
"""

from __future__ import annotations

import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import bound_functions
import entry_arguments

# The helpers of damage_table.py (the damage, the heap churn, the damaging number, the outcome) and a ring.
CHILD = f'''
import collections.abc
import sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import numpy as np
import damage_table
from tolvane import _native as n

N = 40
t = 2 * np.pi * np.arange(N) / N
RING = np.stack([np.cos(t), np.sin(t), 0.3 * np.sin(3 * t)], 1)
TANGENTS = np.roll(RING, -1, 0) - RING


def check(base, call, value):
    """Prints every outcome of call(V, d) the rule does not allow (d the damaging number, reading as `value`)."""
    print("\\n".join(damage_table.check(base, call, value) + ["done"]))
'''


def run_child(code: str) -> str:
    result = subprocess.run([sys.executable, "-c", CHILD + textwrap.dedent(code)], capture_output=True, text=True,
                            timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    return result.stdout.strip()


RIM = "[[d, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]"  # a list whose first coordinate is the damaging number

# entry, base array (the victim's values), call(V, d): d's place decides the route - a list element converted before
# V, a scalar converted before or after V, a value read in the function body, an element of a list of curves.
CASES = [
    # The reproducers: each read a freed view (or reinterpreted bits) before.
    ("biot_savart_velocity_grid", "RING", f"lambda V, d: n.biot_savart_velocity_grid({RIM}, V, 1.0)"),
    ("biot_savart_velocity_grid-later", "RING", "lambda V, d: n.biot_savart_velocity_grid(V, RING[:5], d)"),
    ("compute_rigid_motion", "RING", "lambda V, d: n.compute_rigid_motion(RING, V, [d] * N)"),
    ("compute_helicity_invariants", "RING", "lambda V, d: n.compute_helicity_invariants([[d, 0, 0]] + RING[1:].tolist(), V, np.ones(N))"),
    ("biot_savart_velocity", "RING", "lambda V, d: n.biot_savart_velocity([d, 0.2, 0.3], V, TANGENTS)"),
    ("biot_savart_velocity-later", "RING", "lambda V, d: n.biot_savart_velocity([0.1, 0.2, 0.3], V, TANGENTS, d)"),
    ("compute_continuous_reach", "RING", f"lambda V, d: n.compute_continuous_reach([{RIM} + [[0, 0, 1.0]], V])"),
    ("biot_savart_wire_grid", "RING[:, 0].copy()", "lambda V, d: n.biot_savart_wire_grid(V, V, V, RING[:6], d)"),
    ("pd_from_curve", "RING", "lambda V, d: n.pd_from_curve(V, 40, d)", 1),
    ("compute_polygonal_gauss", "RING", "lambda V, d: n.compute_polygonal_gauss(RING, V, d)"),
    ("analyze_resolved_tube_clearance", "RING", f"lambda V, d: n.analyze_resolved_tube_clearance([{RIM}, V], 0.01)"),
    ("compute_topology_clearance", "RING", "lambda V, d: n.compute_topology_clearance([V], d)"),
    ("analyze_smooth_resolved_tube", "RING", "lambda V, d: n.analyze_smooth_resolved_tube([V], d)"),
    ("rk4_step", "RING", "lambda V, d: n.rk4_step([{'points': V}], d)"),
    ("estimate_cfl_dt", "RING", "lambda V, d: n.estimate_cfl_dt([{'points': V}], {}, d)"),
    ("compute_regularized_mutual_velocity", "RING",
     "lambda V, d: n.compute_regularized_mutual_velocity([{'points': V}], {'a_sim': d})"),
    ("guard_topology_step", "RING", "lambda V, d: n.guard_topology_step([V], [RING], d, 1.0)"),
    # One entry per other way arrays and point lists are read.
    ("compute_writhe", "RING", "lambda V, d: n.compute_writhe([[d, 0, 0]] + list(V))"),
    ("particle-curves", "RING", f"lambda V, d: n.ParticleEvaluator([{RIM}, V]).get_filaments()"),
    ("multisector-int32", "np.array([1, 2, 3], np.int32)",
     "lambda V, d: n.MultisectorFitterV2.evaluate_multisector_abs([1.0, 2.0], V, [0.1, 0.2, 0.3], None, d, 3)"),
    ("multisector-weights", "np.ones(3)",
     "lambda V, d: n.MultisectorFitterV2.evaluate_multisector_abs([1.0, 2.0], [1, 2, 3], [0.1, d, 0.3], V, 1.0, 3)"),
    ("trace-complex", "np.exp(1j * np.arange(8.0))",
     "lambda V, d: n.TraceFormula.phase_derivative_from_xi([d] + list(range(1, 8)), V)"),
    ("fixed-vector", "np.array([1.0, 0.1, 0.2, 0.3])",
     "lambda V, d: (n.ClockFieldEFT.unit_timelike_from_gradient_minkowski(V), float(d))"),
    ("vorticity-grid-shape", "np.array([2, 2, 2], np.int32)",
     "lambda V, d: n.compute_vorticity_grid([[d, 0, 0]] + RING[1:8].tolist(), V, 1.0)"),
    ("pressure-rows", "np.arange(12.0).reshape(3, 4)", "lambda V, d: n.pressure_gradient(list(V), d)"),
    ("tensor", "np.arange(9.0).reshape(3, 3)", "lambda V, d: n.compute_vorticity([[d, 0, 0], V[1], V[2]])"),
    ("intrinsic-frame", "RING", "lambda V, d: n.compute_intrinsic_frame(V, [d] * N)"),
    ("closure-kernel", "RING", "lambda V, d: n.calculate_writhe(V, d)"),
    ("time-evolution", "RING", "lambda V, d: n.TimeEvolution([[d, 0, 0]] + RING[1:].tolist(), V).get_tangents()"),
    ("filament-list-element", "RING", "lambda V, d: n.compute_filament_velocity([{'points': [[d, 0, 0]] + RING[1:].tolist()}, {'points': V}])"),
]


# The damaging number reads as 0.5, or as the value given (an integer where an integer is taken).
@pytest.mark.parametrize(
    "base, call, value", [pytest.param(base, call, *(value or (0.5,)), id=name) for name, base, call, *value in CASES]
)
def test_no_read_sees_freed_or_changed_memory(base, call, value):
    assert run_child(f"check({base}, {call}, {value})\n") == "done"


# An exporter that moves its memory while a memoryview still shows it (ctypes.resize asks no one, unlike a
# bytearray or an mmap): a view of it is read only while the exporter's buffer holds it, by every route that reads
# such memory after Python code ran.
@pytest.mark.parametrize(
    "call",
    [
        pytest.param("lambda V, d: n.calculate_length([[d, 0.0, 0.0]] + list(V))", id="rows-after-an-element"),
        pytest.param("lambda V, d: n.compute_biot_savart_velocity_grid([[d, 0.0, 0.0]] + list(V), RING[:2])",
                     id="point-list-after-an-element"),
        pytest.param("lambda V, d: n.compute_topology_clearance([V], d)", id="curve-list-after-a-scalar"),
        pytest.param("lambda V, d: n.pressure_gradient([[d, 0.0, 0.0]] + list(V))", id="grid-rows-after-an-element"),
    ],
)
def test_memory_a_ctypes_array_moved_under_its_memoryview_is_never_read(call):
    code = f"""
    import ctypes
    memory = (ctypes.c_double * (3 * N))()
    V = np.ctypeslib.as_array(memory).reshape(N, 3)  # its base: a memoryview of the ctypes array
    V[...] = RING

    class Moves:
        def __float__(self):
            ctypes.resize(memory, 8 * 100_000)  # frees the memory V shows
            self.churn = [np.full(3 * N, 1.0e300) for _ in range(64)]
            return 0.5

    try:
        ({call})(V, Moves())
        print("read")
    except RuntimeError as error:
        print(error)
    """
    # Each route converts V after the number that moves its memory: V is refused when it is converted.
    assert run_child(code) == "an array argument is a view that reaches outside the memory its owner holds"


# A zero-dimensional view of an ndarray subclass whose __class__ property resizes the owner the second time it is
# asked for: after the memory was checked, isinstance() asked it, and the value was then read from freed memory (a
# grid shape of 63 for 5). Its type is now read from the object's C structure, and its memory where it is read.
SNEAKY = """
owner = np.zeros(8192, np.int64); owner[100] = 5; keep = []

class Sneaky(np.ndarray):
    asked = 0

    @property
    def __class__(self):
        Sneaky.asked += 1
        if Sneaky.asked == 2:
            owner.resize(1 << 20, refcheck=False); keep.extend(np.full(8192, 9, np.int64) for _ in range(64))
        return np.ndarray

dim = owner[100:101].reshape(()).view(Sneaky)
"""


@pytest.mark.parametrize(
    "call, expected",
    [
        pytest.param("np.asarray(n.extract_interior_field(np.zeros((500, 3)), [dim, 5, 5], 1)).shape",
                     "(27, 3)", id="integer-triple"),
        pytest.param("n.MultisectorFitter.evaluate_multisector(np.linspace(1.0, 2.0, 4), np.array([dim, 2], dtype=object),"
                     " [0.1, 0.2], None, 1.0, 3).tolist() == n.MultisectorFitter.evaluate_multisector("
                     "np.linspace(1.0, 2.0, 4), [5, 2], [0.1, 0.2], None, 1.0, 3).tolist()", "True",
                     id="object-array"),
    ],
)
def test_an_elements_class_is_not_asked_between_the_check_of_its_memory_and_the_read(call, expected):
    assert run_child(SNEAKY + f"print({call})\n") == expected


# Views of an ndarray subclass whose metaclass answers hash(): NumPy's conversion of an array of a subclass (a cast,
# a copy) looks the subclass up in a table of types, which asks its hash, Python code of the metaclass's. Asked after
# the memory was checked, a hash that resizes the owner had the copy read freed memory (calculate_length 0.0 for 7.38
# of the ring, as success). Each route asks the hash where it asks it; the damage comes at its `asked`-th question.
HASHED = """
owner = np.zeros(4096); keep = []

class Hashed(type):
    asked = 0
    damage_at = 0

    def __hash__(cls):
        Hashed.asked += 1
        if Hashed.asked == Hashed.damage_at:
            owner.resize(1 << 20, refcheck=False); keep.extend(np.full(4096, 9.0) for _ in range(64))
        return 7

class Sneaky(np.ndarray, metaclass=Hashed):
    pass

def outcome(call):
    try:
        return repr(call())
    except (RuntimeError, TypeError) as error:
        return f"{type(error).__name__}: {error}"
"""

HASHED_ROUTES = {
    # An array parameter given the subclass, copied into a new array.
    "array-parameter": ("RING", "lambda V: n.calculate_length(V)"),
    # A point list given as an array of the subclass.
    "point-list": ("RING", "lambda V: n.resolved_tube_length(V)"),
    # Rows of a point list, each a one-dimensional view of the subclass.
    "rows": ("RING", "lambda V: n.resolved_tube_length(list(V))"),
    # An integer triple whose elements are zero-dimensional views, read into int32.
    "integer-elements": ("np.array([5.0, 3.0, 3.0])",
                         "lambda V: np.asarray(n.extract_interior_field(np.zeros((500, 3)), list(V), 1)).shape"),
    # An object array holding zero-dimensional views, each read as a number.
    "object-array": ("RING[:, 0].copy()",
                     "lambda V: n.calculate_length(np.array([list(V[i:i + 3]) for i in range(0, 39, 3)], dtype=object))"),
}


@pytest.mark.parametrize("asked", [1, 2, 3], ids=["first-question", "second-question", "third-question"])
@pytest.mark.parametrize("route", HASHED_ROUTES)
def test_a_subclass_whose_metaclass_hash_frees_memory_is_never_read_from_freed_memory(route, asked):
    values, call = HASHED_ROUTES[route]
    code = f"""
    values = {values}
    def victim():
        owner[16:16 + values.size] = values.ravel()
        return owner[16:16 + values.size].reshape(values.shape)
    call = {call}
    undamaged = outcome(lambda: call(victim().copy()))
    Hashed.damage_at = {asked}
    got = outcome(lambda: call(victim().view(Sneaky)))
    print(got in (undamaged, "RuntimeError: an array argument is a view that reaches outside the memory its owner holds",
                  "RuntimeError: an array argument was resized, retyped or replaced by Python code run during the call")
          or (got, undamaged))
    """
    assert run_child(HASHED + textwrap.dedent(code)) == "True"


# An object with an array interface keeps the array whose memory it lends in its own `base` attribute (as NumPy's
# stride tricks do). The walk to the owner looked the attribute up in the object's dictionary, which compares the
# keys of its hash with their __eq__: Python code in the middle of the check. One that swapped the dictionary freed
# the array found in it (the dictionary held its last reference), which the check then read (a double free, or freed
# memory read as success). The owner is now found without calling any key's __eq__.
def test_the_owner_lent_through_an_array_interface_is_found_without_running_python_code():
    code = """
    class Key(str):
        compared = 0

        def __hash__(self):
            return hash("base")

        def __eq__(self, other):
            Key.compared += 1
            if Lender.armed:
                Lender.armed = False
                lender.__dict__ = {"interface": lender.interface}  # the old dictionary, and the array, go
            return False

    class Lender:
        armed = False

        @property
        def __array_interface__(self):
            return self.interface

    P = np.arange(9000.0).reshape(3000, 3) % 7 + 0.25
    undamaged = n.calculate_length(P.copy())
    lender = Lender()
    lender.interface = dict(P.__array_interface__)
    lender.__dict__[Key("key")] = 1
    lender.__dict__["base"] = P
    V = np.asarray(lender)  # NumPy compares the key too, before the call
    del P
    Key.compared = 0
    Lender.armed = True
    try:
        print(n.calculate_length(V) == undamaged, Key.compared)
    except RuntimeError as error:
        print(error, Key.compared)
    """
    assert run_child(code) == "True 0"


# Views that reach outside what their owner holds, which nobody changed: refused as such when they are converted.
@pytest.mark.parametrize(
    "view",
    [
        pytest.param("np.lib.stride_tricks.as_strided(np.zeros((4, 3)), shape=(16, 3), strides=(24, 8))",
                     id="as-strided-past-the-end"),
        pytest.param("np.lib.stride_tricks.as_strided(np.zeros((4, 3)), shape=(4, 3), strides=(2**62, 8))",
                     id="as-strided-overflowing"),
        pytest.param("np.asarray(type('I', (), {'__array_interface__': {'shape': (64, 3), 'typestr': '<f8', "
                     "'data': memoryview(bytearray(24)), 'version': 3}})())", id="array-interface-too-small"),
    ],
)
@pytest.mark.parametrize("call", ["n.calculate_length({})", "n.resolved_tube_length({})", "n.compute_writhe({})"])
def test_a_view_reaching_outside_its_owners_memory_is_refused_as_such(call, view):
    code = f"""
    try:
        {call.format(view)}
        print("read")
    except (RuntimeError, ValueError) as error:
        print(error)
    """
    assert run_child(code) == "an array argument is a view that reaches outside the memory its owner holds"


# ---- every entry point, every route, every damage ------------------------------------------------------------

# The table above holds the reproducers; damage_table.py (run in child processes) derives the rest from the module
# itself: every overload that takes numbers in a container, each such container in turn an array damaged while a
# number converted before it (a scalar, an earlier container, an earlier item of its own list) or after it (a
# scalar, a later container) runs, or while a signal handler runs in a call that polls for Ctrl-C.
DAMAGE_TABLE = Path(__file__).with_name("damage_table.py")
BATCHES = 4


def run_table(*args: str) -> list[str]:
    result = subprocess.run([sys.executable, str(DAMAGE_TABLE), *args], capture_output=True, text=True, timeout=1800)
    assert result.returncode == 0, result.stderr[-3000:]
    return result.stdout.splitlines()


@pytest.mark.parametrize("batch", range(BATCHES))
def test_no_entry_point_reads_freed_or_changed_memory_by_any_conversion_route(batch):
    *failures, done, ran = run_table(str(batch), str(BATCHES))
    assert (failures, done) == ([], "done"), "\n".join(failures[:40])
    assert int(ran.split()[1]) > 500  # cases run


@pytest.mark.parametrize("batch", range(BATCHES))
def test_no_entry_point_reads_memory_a_signal_handler_freed_or_changed(batch):
    *failures, done, ran = run_table(str(batch), str(BATCHES), "signal")
    assert (failures, done) == ([], "done"), "\n".join(failures[:40])
    counts = dict(zip(ran.split()[::2], map(int, ran.split()[1::2])))
    # About 20 entry points are seen to poll within 30 ms (the long kernels: Biot-Savart, closure energies, Gauss
    # integrals, filament steps, tube tightening, eigensolvers, ...); every batch holds some. The handler is timed:
    # in a case or two it may come after the call, which then proves nothing but fails nothing.
    assert counts["polling"] >= 2 and counts["inside"] >= 0.8 * counts["cases"], ran


# Each container read once whatever it is: a list subclass whose first number's conversion rewrites its other items,
# a sequence whose second __len__ raises (and whose later ones answer less), read as the plain list of their items;
# a KeyboardInterrupt raised by a number's conversion or by a sequence's __getitem__ reaches the caller as raised.
@pytest.mark.parametrize("batch", range(BATCHES))
def test_every_entry_point_reads_a_container_once_and_passes_the_callers_error_on(batch):
    *failures, done, ran = run_table(str(batch), str(BATCHES), "reads")
    assert (failures, done) == ([], "done"), "\n".join(failures[:40])
    assert int(ran.split()[1]) > 300  # cases run


# Elements that view an array, of an ndarray subclass whose __class__ damages the array when it is asked for (the
# first time, or the second: after a check of its memory). The type is read from the object's C structure, so the
# memory is read undamaged, or refused.
@pytest.mark.parametrize("batch", range(BATCHES))
def test_no_entry_point_asks_an_element_its_class_between_checking_and_reading_its_memory(batch):
    *failures, done, ran = run_table(str(batch), str(BATCHES), "class")
    assert (failures, done) == ([], "done"), "\n".join(failures[:40])
    assert int(ran.split()[1]) > 1000  # cases run


def test_the_table_knows_every_container_parameter_and_calls_every_entry_point_validly():
    numeric = re.compile(r"ArrayLike|numpy\.ndarray|FixedSize|Sequence\[typing\.Supports|Sequence\[collections")
    unread = {("list_bindings", "pattern")} | {(name, "options") for name in (
        "compute_filament_velocity", "compute_regularized_mutual_velocity", "rk4_step", "estimate_cfl_dt")}
    for overload in bound_functions.overloads():
        for parameter in overload.parameters:
            if numeric.search(parameter.type) or parameter.type in ("object", "list", "dict"):
                known = entry_arguments.container_kind(parameter) or (overload.name, parameter.name) in unread
                assert known or parameter.name == "other", (overload.name, parameter.name, parameter.type)
    failing = []
    for overload in entry_arguments.entries():
        try:
            overload.invoke(entry_arguments.valid_arguments(overload), entry_arguments.instance(overload))
        except Exception as error:
            failing.append((overload.name, type(error).__name__))
    # It needs a Python package of its own: the conversion of its PD rows comes first all the same.
    assert failing == [("hyperbolic_volume_from_pd", "ModuleNotFoundError")]


# A filament given as any mapping reads as the dict of its items.
def test_a_filament_mapping_that_is_not_a_dict_reads_as_a_dict():
    code = '''
    class Filament(collections.abc.Mapping):
        def __init__(self, **items):
            self.items_ = items
        def __getitem__(self, key):
            return self.items_[key]
        def __iter__(self):
            return iter(self.items_)
        def __len__(self):
            return len(self.items_)

    print(n.estimate_cfl_dt([Filament(points=RING, circulation=2.0)]) == n.estimate_cfl_dt([{"points": RING, "circulation": 2.0}]))
    '''
    assert run_child(code) == "True"
