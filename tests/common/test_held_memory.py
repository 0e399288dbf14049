"""Array memory is read only while its owner holds it. Python code run during a call (the conversion of an earlier
or a later argument, a scalar's __float__, __index__ or __bool__, a list element's conversion) may resize, replace
or retype an array the call reads, or the array a view of it reads from. Whatever it does, the call gives the result
of the undamaged call, or reads an argument as the damage left it before its conversion, or raises the guard's
RuntimeError: it never reads freed memory (which the heap churn below refills, so such a read shows as wrong values,
and AddressSanitizer as an error under tools/sanitize.sh).
"""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

CHILD = '''
import collections.abc
import numpy as np
from tolvane import _native as n

GUARD = "RuntimeError: an array argument was resized, retyped or replaced by Python code run during the call"
keep = []
N = 40
t = 2 * np.pi * np.arange(N) / N
RING = np.stack([np.cos(t), np.sin(t), 0.3 * np.sin(3 * t)], 1)
TANGENTS = np.roll(RING, -1, 0) - RING


def churn():
    keep.extend(np.full(4 * RING.size + 64, 7.0) for _ in range(40))


def damage(owner, kind):
    if kind == "resize":
        owner.resize(owner.size + 4096, refcheck=False)
    elif kind == "replace":
        owner.__setstate__((1, owner.shape, owner.dtype, False, owner.tobytes()))
    else:
        owner.dtype = {"f": "i8", "i": "f4", "c": "V16"}[owner.dtype.kind]
    churn()


class D:
    """A number whose conversion damages `owner` once."""

    def __init__(self, owner, kind, value):
        self.owner, self.kind, self.value, self.done = owner, kind, value, False

    def hit(self):
        if not self.done:
            self.done = True
            damage(self.owner, self.kind)

    def __float__(self):
        self.hit()
        return float(self.value)

    def __index__(self):
        self.hit()
        return int(self.value)

    def __bool__(self):
        self.hit()
        return bool(self.value)


def plain(result):
    if isinstance(result, dict):
        return {key: plain(value) for key, value in result.items()}
    if isinstance(result, (list, tuple, np.ndarray)):
        return [plain(value) for value in result]
    if hasattr(result, "__dict__") or type(result).__module__.startswith("tolvane"):
        return repr(sorted((k, plain(getattr(result, k))) for k in dir(result) if not k.startswith("_")
                           and not callable(getattr(result, k))))
    return result


def outcome(call):
    try:
        return repr(plain(call()))
    except Exception as error:
        text = str(error)
        # pybind11 prints the arguments, the damaging number among them: the refusal is what counts.
        return f"{type(error).__name__}: {text.split(' The following')[0] if 'incompatible' in text else text}"


def victim(base, form):
    """`form` "view": a view into a larger owner (damaging the owner frees the view's memory); "array": the array."""
    if form == "view":
        owner = np.zeros(base.size + 16, dtype=base.dtype)
        owner[16:] = base.ravel()
        return owner, owner[16:].reshape(base.shape)
    array = base.copy()
    return array, array


def check(base, call, value, forms=("view", "array"), kinds=("resize", "replace", "retype")):
    """call(V, d) with d the damaging number (reads as `value`); prints every outcome the rule does not allow."""
    for form in forms:
        for kind in kinds:
            _, V = victim(base, form)
            undamaged = outcome(lambda: call(V, value))
            owner, V = victim(base, form)
            d = D(owner, kind, value)
            got = outcome(lambda: call(V, d))
            allowed = {GUARD, undamaged}
            if form == "array":
                # Damaged before its conversion: read as the damage left it.
                allowed.add(outcome(lambda: call(V, value)))
            if not d.done:
                print(f"NOT-RUN {form} {kind}")
            elif got not in allowed:
                print(f"FAIL {form} {kind}: {got[:200]}")
    print("done")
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
