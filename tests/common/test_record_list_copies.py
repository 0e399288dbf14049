"""Record fields that hold bound records in a container (a list, an optional)
read as copies: an element read before the field is replaced keeps its values."""

from __future__ import annotations

import re
import subprocess
import sys
import textwrap

import pytest

from tolvane import _native

# Square with skip 1: two struts (0, 2) and (1, 3) and four kinks, so every
# tube list below has at least two elements that differ.
_TUBE = """
P = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
tube = m.ResolvedTubeGeometry.analyze(P, 1, 0.001, 1.0)
"""

# field -> (code that binds `rec` to a record whose field holds at least two
# different elements, the element class). Each is built the way callers get
# it: analysis and solver results as returned, input records as filled.
LIST_FIELDS = {
    "ResolvedTubeMetrics.struts": (_TUBE + "rec = tube", "SegmentPair"),
    "ResolvedTubeMetrics.kinks": (_TUBE + "rec = tube", "KinkRecord"),
    "RigidityMatrix.columns": (_TUBE + "rec = m.ContactStressMap.build_rigidity_matrix(P, tube)", "RigidityColumn"),
    "SparseRigidityMatrix.columns": (
        _TUBE + "rec = m.ContactStressMap.build_sparse_rigidity_matrix(P, tube)", "SparseRigidityColumn"),
    "SparseRigidityColumn.entries": (
        _TUBE + "rec = m.ContactStressMap.build_sparse_rigidity_matrix(P, tube).columns[0]", "SparseEntry"),
    "TighteningResult.steps": (
        "options = m.TighteningOptions()\noptions.max_steps = 3\n"
        "rec = m.ResolvedTubeTightener.tighten([[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0], [1, 0.1, 0.3]], options)",
        "TighteningStepRecord"),
    "IdealABBlock.components": (
        "rec = m.IdealABBlock()\nparts = [m.IdealABComponent(), m.IdealABComponent()]\n"
        "parts[0].component_index, parts[1].component_index = 1, 2\nparts[0].fourier.a_x = [0.5] * 40\n"
        "rec.components = parts", "IdealABComponent"),
    "fourier_knot.blocks": (
        "rec = m.fourier_knot()\nblocks = [m.FourierBlock(), m.FourierBlock()]\n"
        "blocks[0].header, blocks[1].header = 'first ' * 20, 'second'\nblocks[0].a_x = [1.0] * 40\n"
        "rec.blocks = blocks", "FourierBlock"),
    "PotentialOptions.gaussians": (
        "rec = m.PotentialOptions()\nwells = [m.PotentialGaussianWell(), m.PotentialGaussianWell()]\n"
        "wells[0].center, wells[1].center = 0.25, 0.75\nrec.gaussians = wells", "PotentialGaussianWell"),
}

# Fields Python can only read, on records Python cannot build: nothing can
# replace them, but they read as copies all the same.
READ_ONLY_FIELDS = {"QSSPseudospectrumResult.samples"}

_SNAPSHOT = """
import gc
from tolvane import _native as m

def snap(x):
    if x is None or isinstance(x, (bool, int, float, str)):
        return x
    if hasattr(type(x), "__members__"):
        return int(x)
    if isinstance(x, list):
        return [snap(v) for v in x]
    return {n: snap(getattr(x, n)) for n in dir(x) if not n.startswith("_") and not callable(getattr(x, n))}
"""

# How the field is replaced: with more fresh elements than it held (the freed
# storage is handed out again), or with its own tail (each old position now
# holds the next element).
REPLACEMENTS = {
    "refilled": "rec.{field} = [m.{element}() for _ in range(4 * len(rec.{field}) + 16)]",
    "shifted": "rec.{field} = rec.{field}[1:]",
}


def run_child(code):
    result = subprocess.run([sys.executable, "-c", _SNAPSHOT + textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr or f"exit status {result.returncode}"
    return result.stdout


@pytest.mark.parametrize("replacement", sorted(REPLACEMENTS))
@pytest.mark.parametrize("qualified", sorted(LIST_FIELDS))
def test_element_read_before_the_list_is_replaced_keeps_its_values(qualified, replacement):
    setup, element = LIST_FIELDS[qualified]
    field = qualified.split(".")[1]
    replace = REPLACEMENTS[replacement].format(field=field, element=element)
    run_child(f"""
{setup}
assert len(rec.{field}) >= 2 and snap(rec.{field}[0]) != snap(rec.{field}[1])
held = rec.{field}[0]
want = snap(held)
{replace}
junk = [m.{element}() for _ in range(256)]
gc.collect()
assert snap(held) == want, (snap(held), want)
now = snap(rec.{field})
for name, value in want.items():  # writes through the element stay in it
    if type(value) in (int, float):
        setattr(held, name, value + 3)
assert snap(rec.{field}) == now
print("ok")
""")


def test_optional_record_read_before_it_is_emptied_keeps_its_values():
    run_child("""
rec = m.KnotState()
derived = m.KnotDerived()
derived.note = "a note long enough to live on the heap " * 4
derived.xi = 0.125
rec.derived = derived
held = rec.derived
want = snap(held)
rec.derived = None
junk = [("x" * 160) + str(i) for i in range(1024)]
assert snap(held) == want, (snap(held), want)
print("ok")
""")


def test_record_field_read_before_it_is_assigned_stays_bound_to_the_result():
    # `metrics` is a record held by value: assigning copies into the same
    # member, so what was read before follows the result and never dangles.
    out = run_child("""
options = m.TighteningOptions()
options.max_steps = 1
result = m.ResolvedTubeTightener.tighten([[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]], options)
held = result.metrics
assert len(held.kinks) == 4
result.metrics = m.ResolvedTubeMetrics()
junk = [m.KinkRecord() for _ in range(256)]
print(held.length, len(held.kinks), held.lower_bound_ok)
held.length = 2.5
print(result.metrics.length)
""")
    assert out.split() == ["0.0", "0", "True", "2.5"]


def test_read_only_list_cannot_be_replaced_and_reads_as_copies():
    result = _native.QSSSpectroscopyAPI.pseudospectrum_diag_2x2(1.0, 2.0, 0.0, 3.0, 2, -1.0, 1.0, 2)
    first = result.samples[0]
    assert first is not result.samples[0]
    assert (first.real_z, first.imag_z) == (0.0, -1.0)
    with pytest.raises(AttributeError):
        result.samples = []


def _container_fields():
    """Every attribute of a bound class whose value is a container of bound
    objects, as the attribute's own signature gives its type."""
    found = set()
    for class_name, cls in vars(_native).items():
        if not isinstance(cls, type):
            continue
        for name, attribute in vars(cls).items():
            if not isinstance(attribute, property) or attribute.fget is None:
                continue
            returned = (attribute.fget.__doc__ or "").split("->")[-1].strip()
            if re.search(r"tolvane\._native\.\w+", returned) and not re.fullmatch(r"tolvane\._native\.\w+", returned):
                found.add(f"{class_name}.{name}")
    return found


def test_every_container_of_bound_records_is_checked_above():
    assert _container_fields() == set(LIST_FIELDS) | READ_ONLY_FIELDS | {"KnotState.derived"}
