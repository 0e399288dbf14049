"""Numeric arguments at the Python boundary. Point lists (every `Polyline`
parameter, the elements of a list of them, the single-target Biot-Savart entry,
the (N, 3) array parameters and the points converted inside a function) read
any form of real numbers Python hands over as NumPy reads it: arrays in every
layout and dtype, lists, tuples, memoryviews and NumPy scalars give the bits of
the same points as a list of floats. Anything else (complex, masked, None, text)
is a TypeError. An array read in place that Python code replaces while a later
argument is converted, or a signal handler replaces while the call runs, is
refused rather than read; so is a view of an array replaced so.
"""

from __future__ import annotations

import fractions
import math
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import bound_functions
from tolvane import _native

SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def helix(n: int = 41) -> np.ndarray:
    s = np.linspace(0.0, 3.0, n)
    return np.column_stack((np.cos(5 * s), np.sin(5 * s), 0.3 * s))


def awkward_points() -> np.ndarray:
    """A helix led by values a conversion could mangle: an integral row, a
    negative zero, a subnormal, magnitudes at both ends of the range,
    infinities and a NaN."""
    points = helix()
    points[:4] = [[2.0, -1.0, 0.0], [-0.0, 5e-324, -1.5e308], [np.inf, -np.inf, np.nan], [1 / 3, 2 / 3, 1e-300]]
    return points


def misaligned(values: np.ndarray) -> np.ndarray:
    """A C-contiguous copy starting one byte into its buffer (NumPy's ALIGNED flag unset)."""
    values = np.ascontiguousarray(values)
    array = np.frombuffer(b"\0" + values.tobytes(), dtype=values.dtype, offset=1, count=values.size)
    array = array.reshape(values.shape)
    assert array.flags.c_contiguous and not array.flags.aligned
    return array


def read_only(points: np.ndarray) -> np.ndarray:
    array = points.copy()
    array.flags.writeable = False
    return array


def with_ints(points: np.ndarray) -> list:
    return [[int(v) if float(v).is_integer() else v for v in row] for row in points.tolist()]


# Integer and single-precision forms drop the leading rows NumPy could not cast.
FORMS = [
    pytest.param(np.ascontiguousarray, id="c-array"),
    pytest.param(np.asfortranarray, id="fortran-array"),
    pytest.param(lambda a: np.repeat(a, 2, axis=0)[::2], id="every-other-row"),
    pytest.param(lambda a: a[::-1], id="reversed-rows"),
    pytest.param(lambda a: np.hstack((a, a))[:, :3], id="rows-of-six"),
    pytest.param(misaligned, id="misaligned"),
    pytest.param(read_only, id="read-only"),
    pytest.param(lambda a: a.astype(">f8"), id="big-endian"),
    pytest.param(lambda a: a[4:].astype(np.float32), id="float32"),
    pytest.param(lambda a: (1000 * a[4:]).astype(np.int64), id="int64"),
    pytest.param(lambda a: (1000 * a[4:]).astype(np.int32), id="int32"),
    pytest.param(lambda a: np.empty((0, 3)), id="empty-array"),
    pytest.param(lambda a: a.tolist(), id="list-of-lists"),
    pytest.param(lambda a: tuple(tuple(row) for row in a.tolist()), id="tuple-of-tuples"),
    pytest.param(with_ints, id="ints-among-floats"),
    pytest.param(lambda a: list(a), id="list-of-row-arrays"),
    pytest.param(lambda a: [list(map(np.float64, row)) for row in a], id="numpy-scalars"),
    pytest.param(lambda a: [], id="empty-list"),
]


def bits(points) -> list:
    return np.asarray(points, dtype=np.float64).reshape(-1, 3).view(np.uint64).tolist()


@pytest.mark.parametrize("form", FORMS)
def test_every_form_reads_the_values_numpy_reads(form):
    given = form(awkward_points())
    expected = bits(given)
    # Two by-value parameters of a constructor, handed back unchanged.
    evolution = _native.TimeEvolution(given, given)
    assert bits(evolution.get_positions()) == expected
    assert bits(evolution.get_tangents()) == expected


@pytest.mark.parametrize("form", FORMS)
def test_each_curve_of_a_curve_list_reads_as_a_point_list(form):
    curves = [form(awkward_points()), form(helix(7))]
    filaments = _native.ParticleEvaluator(curves).get_filaments()
    assert [bits(f) for f in filaments] == [bits(c) for c in curves]


@pytest.mark.parametrize("layout", [np.ascontiguousarray, np.asfortranarray], ids=["c-order", "fortran-order"])
def test_a_three_dimensional_array_is_a_curve_list(layout):
    curves = layout(np.stack((helix(), 2.0 * helix())))
    filaments = _native.ParticleEvaluator(curves).get_filaments()
    assert [bits(f) for f in filaments] == [bits(c) for c in curves]


def tube_metrics(metrics) -> tuple:
    return metrics.min_dcsd, metrics.thickness_rad, metrics.length, metrics.ropelength_rad


def certificate(result) -> tuple:
    return result.minimum_separation, result.minimum_radius_of_curvature, str(result.status)


# One call per way a point list reaches the library: a bound static method, a
# free function, keyword defaults, an overload set chosen by argument count, a
# conversion inside the function body, and the single-target Biot-Savart entry.
ROUTES = [
    pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), id="static-method"),
    pytest.param(lambda p: _native.compute_writhe(p), id="free-function"),
    pytest.param(lambda p: tube_metrics(_native.resolved_tube_analyze(p, contact_tol=0.05)), id="keyword-defaults"),
    pytest.param(
        lambda p: certificate(_native.GeometryCertificateAPI.evaluate_tube_geometry(p, 0.01)), id="class-api"
    ),
    pytest.param(lambda p: (_native.compute_helicity(p, p), _native.compute_helicity(p, p, 0.5)), id="overloads"),
    pytest.param(lambda p: _native.compute_biot_savart_velocity_grid(p, [[0.1, 0.2, 0.3]]).tolist(), id="in-body"),
    pytest.param(lambda p: _native.biot_savart_velocity([0.1, 0.2, 0.3], p, p), id="single-target"),
]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("form", FORMS[:11] + FORMS[12:16])
def test_every_route_gives_every_form_the_same_result(route, form):
    given = form(helix())
    # NumPy scalars are no exact floats: they take pybind11's own sequence
    # conversion, which every direct reading has to match.
    generic = [[np.float64(v) for v in row] for row in np.asarray(given, dtype=np.float64)]
    assert route(given) == route(generic)


# One call per way a point-list parameter reaches the library, and how its refusals name the argument.
NO_POINT_LIST_CALLS = [
    pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), "ResolvedTubeGeometry.length(): points",
                 id="static-method"),
    pytest.param(lambda p: _native.TimeEvolution(p, p), "TimeEvolution.__init__(): initial_positions",
                 id="constructor"),
    pytest.param(lambda p: _native.ParticleEvaluator([p]), "ParticleEvaluator.__init__(): input_filaments[0]",
                 id="curve-list"),
    pytest.param(lambda p: _native.biot_savart_velocity([0.0, 0.0, 0.0], p, p),
                 "biot_savart_velocity(): filament_points", id="single-target"),
]


# What is no point list is refused with a TypeError: pybind11's own, listing the signatures, for an argument that
# holds no numbers at all; a short one naming the function, the argument and what was found (and where) for one
# that holds something else (a curve of a list of curves is held by the list).
@pytest.mark.parametrize(
    "points, found",
    [
        pytest.param(np.array([[0.0, 1.0, None]] * 2, dtype=object), "None in row 0", id="object-array-with-none"),
        pytest.param(np.array([["1", "2", "3"]]), "an array of <U1 of shape (1, 3)", id="text-array"),
        pytest.param([[1.0, 2.0, "3"]], "'3' in row 0", id="text-coordinate"),
        pytest.param([[1.0, 2.0, 10**400]], "an int of 401 digits in row 0", id="int-beyond-double"),
        pytest.param("abc", None, id="text"),
        pytest.param(None, None, id="none"),
    ],
)
@pytest.mark.parametrize("call, where", NO_POINT_LIST_CALLS)
def test_what_is_no_point_list_is_refused_with_what_was_found(call, where, points, found):
    with pytest.raises(TypeError) as raised:
        call(points)
    message = str(raised.value)
    if found is None and where.endswith("[0]"):
        found = repr(points)
    if found is None:
        assert re.match(r".*incompatible (function|constructor) arguments", message), message
    else:
        assert message == f"{where}: expected an (N, 3) array or a list of [x, y, z] points, got {found}"


# Real numbers of another shape: a short TypeError naming the function and the argument and giving the shape, never
# the whole argument (pybind11's own text printed it, thousands of characters for a curve of 400 points).
SHAPE_REFUSALS = [
    pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), "ResolvedTubeGeometry.length(): points",
                 id="static-method"),
    pytest.param(lambda p: _native.resolved_tube_length(points=p), "resolved_tube_length(): points", id="keyword"),
    pytest.param(lambda p: _native.compute_writhe(p), "compute_writhe(): arg0", id="unnamed-parameter"),
    pytest.param(lambda p: _native.TimeEvolution(SQUARE, p), "TimeEvolution.__init__(): initial_tangents",
                 id="constructor-second-argument"),
    pytest.param(lambda p: _native.ParticleEvaluator([SQUARE, p]), "ParticleEvaluator.__init__(): input_filaments[1]",
                 id="curve-of-a-list-beside-a-text-overload"),
    pytest.param(lambda p: _native.biot_savart_velocity([0.0, 0.0, 0.0], SQUARE, p),
                 "biot_savart_velocity(): tangent_vectors", id="single-target"),
    pytest.param(lambda p: _native.compute_helicity(p, SQUARE), "compute_helicity(): arg0", id="overload-by-count"),
    pytest.param(lambda p: _native.compute_helicity(SQUARE, p, 0.5), "compute_helicity(): vorticity",
                 id="other-overload-by-count"),
    pytest.param(lambda p: setattr(_native.TighteningResult(), "points", p), "TighteningResult.points",
                 id="property"),
]


@pytest.mark.parametrize(
    "points, received",
    [
        pytest.param(np.zeros((400, 2)), "shape (400, 2)", id="array-two-columns"),
        pytest.param(np.zeros((4, 3, 2)), "shape (4, 3, 2)", id="array-three-dimensional"),
        pytest.param(np.zeros(3), "shape (3,)", id="flat-array"),
        pytest.param(
            np.zeros((400, 2)).view(np.matrix),
            "shape (400, 2)",
            id="matrix-two-columns",
            marks=pytest.mark.filterwarnings("ignore::PendingDeprecationWarning"),
        ),
        pytest.param([[1.0, 2.0]] * 400, "shape (400, 2)", id="two-coordinates"),
        pytest.param([[0.0, 0.0, 0.0], [1.0, 2.0]], "rows of different lengths", id="ragged-list"),
        pytest.param(np.full((400, 2), 0.5, np.float32), "shape (400, 2)", id="float32-two-columns"),
    ],
)
@pytest.mark.parametrize("call, where", SHAPE_REFUSALS)
def test_a_point_list_of_another_shape_is_refused_with_its_name_and_shape(call, where, points, received):
    with pytest.raises(TypeError) as raised:
        call(points)
    assert str(raised.value) == f"{where}: expected an (N, 3) array or a list of [x, y, z] points, got {received}"


def point_list_parameters() -> list:
    """Every point-list and curve-list parameter of every overload, found by introspection."""
    return [
        pytest.param(overload, position, id=f"{overload.name}({parameter.name})")
        for overload in bound_functions.overloads()
        for position, parameter in enumerate(overload.parameters)
        if parameter.type in (bound_functions.POINT_LIST, bound_functions.CURVE_LIST)
    ]


@pytest.mark.parametrize("overload, position", point_list_parameters())
def test_every_point_list_parameter_names_itself_when_it_refuses_a_shape(overload, position):
    parameter = overload.parameters[position]
    args = [bound_functions.convertible_value(p.type) for p in overload.parameters]
    args[position] = np.zeros((5, 2))
    where = f"{overload.name}(): {parameter.name}"
    if parameter.type == bound_functions.CURVE_LIST:
        args[position], where = [SQUARE, np.zeros((5, 2))], where + "[1]"
    if overload.kind == "setter":
        where = overload.name
    instance = overload.owner() if overload.kind in ("setter", "method") else None
    with pytest.raises(TypeError) as raised:
        overload.invoke(args, instance)
    assert str(raised.value) == f"{where}: expected an (N, 3) array or a list of [x, y, z] points, got shape (5, 2)"


# The refusal a call notes is its own: a call made while another converts its arguments, refused or not, leaves the
# other's outcome as it would be.
class CallsWithBadPoints:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        with pytest.raises(TypeError, match=r"^compute_writhe\(\): arg0: expected"):
            _native.compute_writhe([[1.0, 2.0]] * 3)
        return self.value

    __index__ = __float__


def test_a_refusal_inside_another_calls_conversion_is_that_calls_own():
    square = np.array(SQUARE)
    expected = _native.resolved_tube_analyze(square, contact_tol=0.05).length
    assert _native.resolved_tube_analyze(square, contact_tol=CallsWithBadPoints(0.05)).length == expected
    with pytest.raises(TypeError, match=r"^resolved_tube_analyze\(\): skip_neighbors: expected an integer from "
                                        r"-2147483648 to 2147483647, got a CallsWithBadPoints$"):
        _native.resolved_tube_analyze(square, CallsWithBadPoints("two"))
    with pytest.raises(TypeError, match=r"^resolved_tube_analyze\(\): points: expected .* got shape \(4, 2\)$"):
        _native.resolved_tube_analyze(np.zeros((4, 2)), CallsWithBadPoints(2))


# The overload a call reaches is the one it reached before: point lists refused by one overload leave the others.
def test_overloads_are_chosen_as_before():
    # The square's points dotted with themselves sum to 4: the mean is 1, the sum times dV = 0.5 is 2.
    assert _native.compute_helicity(SQUARE, SQUARE) == 1.0
    assert _native.compute_helicity(SQUARE, SQUARE, 0.5) == 2.0
    assert len(_native.ParticleEvaluator([SQUARE]).get_filaments()) == 1
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible constructor arguments"):
        _native.ParticleEvaluator(3.0)


# ---- every entry that takes points, every form, against the list path -----------------------------------------

TARGET = [[0.1, 0.2, 0.3]]


def numbers(result) -> bytes:
    """The bits of a numeric result (a float, a list, a tuple of arrays), NaN payloads and signed zeros included."""
    return np.asarray(result).tobytes()


# One call per way points reach the library: a Polyline parameter, the single-target entry (read in place), the
# (N, 3) array parameters, an object parameter read by the function, a conversion inside the function body, a
# filament dictionary and a list of curves. (The field kernels take NumPy arrays only; see test_field_kernels.)
POINT_ENTRIES = [
    pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), id="polyline-parameter"),
    pytest.param(lambda p: _native.biot_savart_velocity([0.1, 0.2, 0.3], p, p), id="single-target"),
    pytest.param(lambda p: _native.calculate_writhe(p, 0.1), id="closure-kernel"),
    pytest.param(lambda p: _native.biot_savart_velocity_grid(p, TARGET), id="array-parameter"),
    pytest.param(lambda p: _native.compute_biot_savart_velocity_grid(p, TARGET), id="object-parameter"),
    pytest.param(
        lambda p: _native.compute_polygonal_gauss(SQUARE, p, same_curve=False)["signed_integral"],
        id="converted-in-body",
    ),
    pytest.param(lambda p: _native.estimate_cfl_dt([{"points": p}]), id="filament-dictionary"),
    pytest.param(lambda p: _native.ParticleEvaluator([p]).get_filaments(), id="curve-list"),
]


class ArrayOnly:
    """An object that is an array only through __array__."""

    def __init__(self, array: np.ndarray) -> None:
        self.array = array

    def __array__(self, dtype=None, copy=None) -> np.ndarray:
        return self.array if dtype is None else self.array.astype(dtype)


class Rows(list):
    """A list subclass: read by its items, once, as a plain list is."""


class AskedOnce:
    """A sequence of the caller's own that may be asked its length once a read: asked again before every item has
    been read, it raises (an argument read twice, as two arguments, reads it twice in full)."""

    def __init__(self, items):
        self.items, self.unread = list(items), set()

    def __len__(self):
        if self.unread:
            raise AssertionError("__len__ asked again during a read")
        self.unread = set(range(len(self.items)))
        return len(self.items)

    def __getitem__(self, index):
        self.unread.discard(index)
        return self.items[index]


def plain(value):
    """`value` with the sequences of the caller's own above as lists (NumPy would ask their length again)."""
    if isinstance(value, AskedOnce):
        value = value.items
    return [plain(v) for v in value] if isinstance(value, list) else value


# The forms above that hold points, and more: buffers, every width of number, objects float() reads.
MORE_FORMS = [form for form in FORMS if form.id not in ("empty-array", "empty-list")] + [
    pytest.param(lambda a: memoryview(np.ascontiguousarray(a)), id="memoryview"),
    pytest.param(lambda a: a.astype(np.float16), id="float16"),
    pytest.param(lambda a: a.astype(np.longdouble), id="longdouble"),
    pytest.param(lambda a: (1000 * np.abs(a)).astype(np.uint16), id="uint16"),
    pytest.param(lambda a: a.astype(object), id="object-array"),
    pytest.param(lambda a: [[fractions.Fraction(v).limit_denominator(999) for v in row] for row in a.tolist()],
                 id="fractions"),
    pytest.param(lambda a: [list(map(np.float32, row)) for row in a.tolist()], id="float32-scalars"),
    pytest.param(lambda a: tuple(a), id="tuple-of-row-arrays"),
    # Array-likes whose rows are no points: a row of a matrix is a matrix, and
    # an object with __array__ need not be a sequence at all.
    pytest.param(lambda a: np.asmatrix(a), id="matrix",
                 marks=pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")),
    pytest.param(lambda a: ArrayOnly(a), id="array-interface-only"),
    # Sequences of the caller's own, read once by their items; numbers as zero-dimensional arrays.
    pytest.param(lambda a: Rows(a.tolist()), id="list-subclass"),
    pytest.param(lambda a: [Rows(row) for row in a.tolist()], id="rows-as-list-subclasses"),
    pytest.param(lambda a: AskedOnce(a.tolist()), id="sequence-asked-once"),
    pytest.param(lambda a: AskedOnce([AskedOnce(row) for row in a.tolist()]), id="rows-asked-once"),
    pytest.param(lambda a: [[np.array(v) for v in row] for row in a], id="zero-dimensional-arrays"),
]


@pytest.mark.parametrize("entry", POINT_ENTRIES)
@pytest.mark.parametrize("form", MORE_FORMS)
def test_every_entry_reads_a_form_as_the_list_of_its_values(entry, form):
    given = form(helix())
    expected = numbers(entry(np.asarray(plain(form(helix())), dtype=np.float64).tolist()))
    assert numbers(entry(given)) == expected


NOT_REAL_NUMBERS = [
    pytest.param(lambda a: a.astype(complex), id="complex-array"),
    pytest.param(lambda a: [[np.complex128(v) for v in row] for row in a.tolist()], id="complex-scalars"),
    pytest.param(lambda a: np.ma.masked_greater(a, 0.5), id="masked-array"),
    pytest.param(lambda a: np.ma.masked_array(a), id="masked-array-none-masked"),
    pytest.param(lambda a: [[None, 0.0, 0.0]] + a.tolist(), id="none-in-list"),
    pytest.param(lambda a: [["1", 0.0, 0.0]] + a.tolist(), id="text-in-list"),
    pytest.param(lambda a: np.vstack(([[None, 0.0, 0.0]], a)), id="none-in-object-array"),
    pytest.param(lambda a: a.astype(str), id="text-array"),
    pytest.param(lambda a: (1000 * a).astype("m8[s]"), id="timedelta-array"),
    # A timedelta64 of no unit is a NumPy integer that float() reads: only its array was refused.
    pytest.param(lambda a: [[np.timedelta64(1), 0.0, 0.0]] + a.tolist(), id="timedelta-in-list"),
    pytest.param(lambda a: np.array([[np.timedelta64(1), 0.0, 0.0]] + a.tolist(), dtype=object),
                 id="timedelta-in-object-array"),
    pytest.param(lambda a: {}, id="dict"),
    pytest.param(lambda a: "points", id="text"),
]


@pytest.mark.parametrize("entry", POINT_ENTRIES)
@pytest.mark.parametrize("form", NOT_REAL_NUMBERS)
def test_what_is_no_real_numbers_is_a_type_error_saying_what_was_expected(entry, form):
    with pytest.raises(TypeError, match=r"incompatible (function|constructor) arguments|real numbers|: expected .*, got ") \
            as raised:
        entry(form(helix()))
    assert "Invoked with" in str(raised.value) or "expected" in str(raised.value).lower()


# None is no second curve for compute_polygonal_gauss, so it is not in the table above.
def test_none_for_points_is_a_type_error():
    for call in (lambda: _native.pd_from_curve(None), lambda: _native.estimate_cfl_dt([{"points": None}])):
        with pytest.raises(TypeError):
            call()


MULTISECTOR = _native.MultisectorFitterV2.evaluate_multisector_abs

# The other numeric parameters (a point, a list of floats, optional weights, an int32 array, a 1-D float array,
# a complex array) by the same rule: with three values each.
VALUE_ENTRIES = [
    pytest.param(lambda v: _native.biot_savart_velocity(v, SQUARE, SQUARE), id="point"),
    pytest.param(lambda v: _native.compute_intrinsic_frame(np.eye(3), v)["centroid"], id="list-of-floats"),
    pytest.param(lambda v: MULTISECTOR([1.0, 2.0], [1, 2, 3], [0.1, 0.2, 0.3], v, 1.0, 3), id="optional-weights"),
    pytest.param(lambda v: MULTISECTOR([1.0, 2.0], v, [0.1, 0.2, 0.3], None, 1.0, 3), id="int32-array"),
    pytest.param(lambda v: _native.TrefoilOperator.logdet_from_eigenvalues(v), id="float-array"),
    pytest.param(lambda v: _native.TraceFormula.phase_derivative_from_xi([1.0, 2.0, 3.0], v), id="complex-array"),
]
VALUES = np.array([1.0, 2.0, 3.0])
VALUE_FORMS = [
    pytest.param(lambda v: tuple(v.tolist()), id="tuple"),
    pytest.param(lambda v: v.astype(np.int64), id="int64-array"),
    pytest.param(lambda v: v.astype(np.float32), id="float32-array"),
    pytest.param(misaligned, id="misaligned"),
    pytest.param(lambda v: v[::-1][::-1], id="view"),
    pytest.param(lambda v: memoryview(v), id="memoryview"),
    pytest.param(lambda v: [fractions.Fraction(int(x)) for x in v], id="fractions"),
    pytest.param(lambda v: v.astype(object), id="object-array"),
    pytest.param(lambda v: Rows(v.tolist()), id="list-subclass"),
    pytest.param(lambda v: AskedOnce(v.tolist()), id="sequence-asked-once"),
    pytest.param(lambda v: [np.array(x) for x in v], id="zero-dimensional-arrays"),
    pytest.param(lambda v: np.array([np.array(x) for x in v] + [None])[:-1], id="object-array-of-arrays"),
]


@pytest.mark.parametrize("entry", VALUE_ENTRIES)
@pytest.mark.parametrize("form", VALUE_FORMS)
def test_other_numeric_parameters_read_a_form_as_the_list_of_its_values(entry, form):
    assert numbers(entry(form(VALUES))) == numbers(entry(VALUES.tolist()))


@pytest.mark.parametrize("entry", VALUE_ENTRIES)
@pytest.mark.parametrize(
    "values",
    [
        pytest.param(np.ma.masked_equal(VALUES, 2.0), id="masked-array"),
        pytest.param([1.0, None, 3.0], id="none-in-list"),
        pytest.param([1.0, "2", 3.0], id="text-in-list"),
        pytest.param(VALUES.astype(str), id="text-array"),
        pytest.param([1.0, {}, 3.0], id="dict-in-list"),
    ],
)
def test_other_numeric_parameters_refuse_what_is_no_number(entry, values):
    with pytest.raises(TypeError):
        entry(values)


@pytest.mark.parametrize("entry", VALUE_ENTRIES[:5])
@pytest.mark.parametrize(
    "values",
    [pytest.param(VALUES + 1j, id="complex-array"), pytest.param([1.0, np.complex128(2.0), 3.0], id="complex-scalar")],
)
def test_real_parameters_refuse_complex_numbers(entry, values):
    with pytest.raises(TypeError):
        entry(values)


def test_complex_parameters_take_complex_numbers_as_given():
    xi = np.array([1.0 + 1.0j, 2.0 - 0.5j, -1.0 + 2.0j])
    expected = _native.TraceFormula.phase_derivative_from_xi([1.0, 2.0, 3.0], xi.tolist())
    for form in (xi, misaligned(xi), xi.astype(np.complex64).astype(complex), xi.astype(object)):
        assert numbers(_native.TraceFormula.phase_derivative_from_xi([1.0, 2.0, 3.0], form)) == numbers(expected)


# ---- integer arrays take the values their type holds -----------------------------------------------------------

BATCH = _native.MultisectorFitterV2.evaluate_multisector_abs_batch_M
INT32_LIMIT, INT64_LIMIT = 2**31, 2**63


def sectors(values):
    return MULTISECTOR([1.0, 2.0], values, [0.1, 0.2, 0.3], None, 1.0, 3)


def truncations(values):
    return BATCH([1.0, 2.0], [1, 2, 3], [0.1, 0.2, 0.3], None, 1.0, values)


# A value out of range would be wrapped or made up by the cast (2**32 + 1 read as 1, NaN as -2**31), and a list of
# ints beyond int64 reaches NumPy as uint64, float64 or objects: all are a TypeError, as for a list before.
@pytest.mark.parametrize(
    "entry, values",
    [
        pytest.param(sectors, [2**32 + 1, 2, 3], id="int32-wraps"),
        pytest.param(sectors, [INT32_LIMIT, 2, 3], id="int32-above"),
        pytest.param(sectors, [-INT32_LIMIT - 1, 2, 3], id="int32-below"),
        pytest.param(sectors, [float(INT32_LIMIT), 2, 3], id="int32-float-above"),
        pytest.param(sectors, [-INT32_LIMIT - 1.0, 2, 3], id="int32-float-below"),
        pytest.param(sectors, [math.nan, 2, 3], id="int32-nan"),
        pytest.param(sectors, [-math.inf, 2, 3], id="int32-infinity"),
        pytest.param(sectors, np.array([2**32 + 1, 2, 3]), id="int32-from-int64-array"),
        pytest.param(sectors, np.array([INT32_LIMIT, 2, 3], np.uint32), id="int32-from-uint32-array"),
        pytest.param(sectors, np.array([math.nan, 2.0, 3.0], np.float32), id="int32-from-nan-float32-array"),
        pytest.param(sectors, np.array([1.0, 2.0, 3.0], np.longdouble) * 2**40, id="int32-from-longdouble-array"),
        pytest.param(sectors, np.array([2**32 + 1, 2, 3], dtype=object), id="int32-from-object-array"),
        pytest.param(truncations, [INT64_LIMIT + 1, 2, 3], id="int64-above-as-uint64"),
        pytest.param(truncations, [-1, INT64_LIMIT], id="int64-above-as-float64"),
        pytest.param(truncations, [2**64, 2, 3], id="int64-above-as-objects"),
        pytest.param(truncations, [float(INT64_LIMIT), 2, 3], id="int64-float-above"),
        pytest.param(truncations, [math.inf, 2, 3], id="int64-infinity"),
        pytest.param(truncations, np.array([INT64_LIMIT, 2, 3], np.uint64), id="int64-from-uint64-array"),
        pytest.param(truncations, np.array([math.nan, 2, 3]), id="int64-from-nan-array"),
    ],
)
def test_integer_arrays_refuse_values_their_type_does_not_hold(entry, values):
    with pytest.raises(TypeError, match=r"\(\): (sectors|truncation_values): expected an array of integers that "
                                        r"int(32|64) holds, got "):
        entry(values)


# Fractions are truncated toward zero, as NumPy's forced cast truncates them, so the same sectors written as floats
# keep working; every width and kind of real number reads the values of the list of ints. The range ends are held.
@pytest.mark.parametrize(
    "entry, values, ints",
    [
        pytest.param(sectors, [1.9, 2.5, 3.99], [1, 2, 3], id="int32-fractions"),
        pytest.param(sectors, np.array([1.9, 2.5, 3.99]), [1, 2, 3], id="int32-float64-array"),
        pytest.param(sectors, np.array([1.5, 2.5, 3.5], np.float16), [1, 2, 3], id="int32-float16-array"),
        pytest.param(sectors, np.array([1.5, 2.5, 3.5], np.longdouble), [1, 2, 3], id="int32-longdouble-array"),
        pytest.param(sectors, np.array([1, 2, 3], np.uint64), [1, 2, 3], id="int32-uint64-array"),
        pytest.param(sectors, np.array([1, 2, 3], ">i8"), [1, 2, 3], id="int32-big-endian-int64-array"),
        pytest.param(sectors, [True, np.int64(2), np.uint8(3)], [1, 2, 3], id="int32-bool-and-numpy-ints"),
        pytest.param(sectors, np.array([1, 2, 3], dtype=object), [1, 2, 3], id="int32-object-array"),
        pytest.param(
            sectors,
            [-INT32_LIMIT - 0.9, INT32_LIMIT - 0.1, 3],
            [-INT32_LIMIT, INT32_LIMIT - 1, 3],
            id="int32-range-ends-as-floats",
        ),
        pytest.param(
            sectors,
            np.array([-INT32_LIMIT, INT32_LIMIT - 1, 3]),
            [-INT32_LIMIT, INT32_LIMIT - 1, 3],
            id="int32-range-ends-from-int64-array",
        ),
        pytest.param(truncations, [1.9, 2.5, 3.99], [1, 2, 3], id="int64-fractions"),
        pytest.param(truncations, [-0.5, 2, 3], [0, 2, 3], id="int64-toward-zero"),
        pytest.param(truncations, np.array([1, 2, 3], np.uint64), [1, 2, 3], id="int64-uint64-array"),
        pytest.param(truncations, np.array([1, 2, 3], np.uint32), [1, 2, 3], id="int64-uint32-array"),
    ],
)
def test_integer_arrays_take_values_their_type_holds_as_the_list_of_ints(entry, values, ints):
    assert numbers(entry(values)) == numbers(entry(ints))


# ---- misaligned arrays are read through a copy ------------------------------------------------------------------

RING = helix(33)
RING_TANGENTS = np.roll(RING, -1, axis=0) - RING
RING_STEPS = np.linalg.norm(RING_TANGENTS, axis=1)
VELOCITY = np.random.default_rng(7).normal(size=(5, 6, 7, 3))
SYMMETRIC = (lambda m: m + m.T)(np.random.default_rng(8).normal(size=(6, 6)))
T_VALUES = np.linspace(1.0, 9.0, 17)

# Every array parameter read in place when aligned, misaligned instead: the five closure kernels, the cutoff
# energies, the curl, the Biot-Savart entries, a field grid, the spectral arrays (float64, int32, complex128).
MISALIGNED_CALLS = [
    pytest.param(lambda f: _native.calculate_neumann_self_energy(f(RING), 0.1), id="neumann-self-energy"),
    pytest.param(lambda f: _native.calculate_core_repulsion(f(RING), 0.1), id="core-repulsion"),
    pytest.param(lambda f: _native.calculate_length(f(RING)), id="length"),
    pytest.param(lambda f: _native.calculate_writhe(f(RING), 0.1), id="writhe"),
    pytest.param(lambda f: _native.calculate_curvature_penalty(f(RING)), id="curvature-penalty"),
    pytest.param(
        lambda f: _native.calculate_bs_cutoff_energy(f(RING), f(RING_TANGENTS), f(RING_STEPS), 0.05), id="cutoff-energy"
    ),
    pytest.param(
        lambda f: _native.calculate_bs_cutoff_energy_scan(
            f(RING), f(RING_TANGENTS), f(RING_STEPS), f(np.array([0.01, 0.05, 0.2]))
        ),
        id="cutoff-energy-scan",
    ),
    pytest.param(lambda f: _native.curl3d_central(f(VELOCITY), 0.1), id="curl"),
    pytest.param(
        lambda f: _native.biot_savart_velocity([0.1, 0.2, 0.3], f(RING), f(RING_TANGENTS)), id="single-target"
    ),
    pytest.param(lambda f: _native.biot_savart_velocity_grid(f(RING), f(0.5 * RING)), id="velocity-grid"),
    pytest.param(
        lambda f: _native.biot_savart_wire_grid(f(VELOCITY[..., 0]), f(VELOCITY[..., 1]), f(VELOCITY[..., 2]), f(RING)),
        id="wire-grid",
    ),
    pytest.param(lambda f: _native.TrefoilOperator.eigenvalues(f(SYMMETRIC)), id="matrix"),
    pytest.param(
        lambda f: MULTISECTOR(
            f(T_VALUES), f(np.array([1, 2, 3], np.int32)), f(np.array([0.1, 0.2, 0.3])), f(np.ones(3)), 1.0, 3
        ),
        id="int32-and-weights",
    ),
    pytest.param(
        lambda f: _native.TraceFormula.phase_derivative_from_xi(f(T_VALUES), f(np.exp(1j * T_VALUES))), id="complex"
    ),
]


@pytest.mark.parametrize("call", MISALIGNED_CALLS)
def test_a_misaligned_array_gives_the_bits_of_an_aligned_one(call):
    assert numbers(call(misaligned)) == numbers(call(np.ascontiguousarray))


# ---- arrays that change while the arguments are converted --------------------------------------------------------

# Run in a child process: a read of freed memory could end the test run. The numbers' conversions run Python code
# that gives an array argument converted before them another buffer (and refills the freed block, so a stale read
# shows) or another type.
CHILD_SETUP = '''
import weakref

import numpy as np
from tolvane import _native

t = np.arange(4000) * 2 * np.pi / 4000
P = np.stack([np.cos(t), np.sin(t), 0 * t], 1); T = np.roll(P, -1, 0) - P
V = np.zeros((8, 8, 8, 3)); X = np.zeros((4, 4)); S = np.linspace(1.0, 2.0, 8)
keep = []


class Replaces:
    def __init__(self, array):
        self.array = array

    def __float__(self):
        self.array.__setstate__(np.zeros((1, 3)).__reduce__()[2])
        keep.extend(np.full((4000, 3), 7.0) for _ in range(20))
        return 1.0


class Retypes(Replaces):
    def __float__(self):
        self.array.dtype = np.float32
        return 1.0


class Harmless(Replaces):
    def __float__(self):
        keep.extend(np.full((4000, 3), 7.0) for _ in range(20))
        return 1.0


class Clears(Replaces):
    def __float__(self):
        self.array[:] = [[7.0, 7.0, 7.0]]
        return 1.0


class Shrinks(Replaces):
    def __float__(self):
        self.array.resize((1, 3), refcheck=False)
        keep.extend(np.full((4000, 3), 7.0) for _ in range(20))
        return 1.0


class Fresh:
    """Points whose __array__ makes a new array each time and keeps a weak reference to it."""

    def __init__(self, array):
        self.array = array
        self.made = None

    def __array__(self, dtype=None, copy=None):
        made = self.array.copy()
        self.made = weakref.ref(made)
        return made


class ReplacesMade(Replaces):
    def __float__(self):
        self.array = self.array.made()
        return super().__float__()


class Releases:
    """Frees the bytearray under a view of it: the view's memoryview is released, then the bytearray grows."""

    def __init__(self, buffer, view):
        self.buffer, self.view = buffer, view

    def __float__(self):
        memory = self.view
        while isinstance(memory, np.ndarray):
            memory = memory.base
        memory.release()
        self.buffer.extend(bytes(1 << 20))
        keep.extend(np.full((4000, 3), 7.0) for _ in range(20))
        return 1.0


B = bytearray(P.tobytes()); PB = np.frombuffer(B).reshape(-1, 3)


L = P.tolist()


def outcome(call):
    try:
        return np.round(np.asarray(call(), dtype=float), 4).tolist()
    except RuntimeError as error:
        return str(error)
'''
CHANGED = "an array argument was resized, retyped or replaced by Python code run during the call"


def run_child(code: str) -> str:
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.parametrize(
    "call, expected",
    [
        pytest.param("_native.biot_savart_velocity([.1, .2, .3], P, T, Replaces(P))", CHANGED, id="circulation"),
        pytest.param(
            "_native.biot_savart_velocity([.1, .2, .3], P, [[Replaces(P), 0.0, 0.0]] + T[1:].tolist())",
            CHANGED,
            id="tangent-list",
        ),
        pytest.param("_native.biot_savart_velocity_grid(P, [[.1, .2, .3]], Replaces(P))", CHANGED, id="velocity-grid"),
        pytest.param("_native.calculate_writhe(P, Replaces(P))", CHANGED, id="closure-kernel"),
        pytest.param("_native.calculate_core_repulsion(P, Retypes(P))", CHANGED, id="retyped"),
        pytest.param("_native.calculate_bs_cutoff_energy(P, T, np.ones(4000), Replaces(T))", CHANGED, id="cutoff"),
        pytest.param("_native.curl3d_central(V, Replaces(V))", CHANGED, id="curl"),
        pytest.param(
            "_native.MultisectorFitterV2.evaluate_multisector_abs(S, [1, 2], [0.1, 0.2],"
            " np.array([Replaces(S), 1.0], dtype=object), 1.0, 3)",
            CHANGED,
            id="weights",
        ),
        pytest.param(
            "_native.biot_savart_wire_grid(X, X, X, np.array([[Replaces(X), 0, 0], [1, 0, 0]], dtype=object))",
            CHANGED,
            id="converted-in-body",
        ),
        # Views: the array that owns their memory is replaced or shrunk.
        pytest.param("_native.biot_savart_velocity([.1, .2, .3], P[:], T, Replaces(P))", CHANGED, id="view"),
        pytest.param("_native.calculate_writhe(P.reshape(4000, 3), Replaces(P))", CHANGED, id="reshaped-view"),
        pytest.param("_native.calculate_writhe(P[:], Shrinks(P))", CHANGED, id="view-of-shrunk-array"),
        pytest.param("_native.calculate_writhe(P, Shrinks(P))", CHANGED, id="shrunk"),
        # An array an __array__ method made, which it still reaches.
        pytest.param("(lambda f: _native.calculate_writhe(f, ReplacesMade(f)))(Fresh(P))", CHANGED, id="array-method"),
        # Controls: Python code that leaves the array alone, a list, which is read when it is converted, and a view
        # of memory no ndarray owns, which is copied then.
        pytest.param(
            "_native.biot_savart_velocity([.1, .2, .3], P, T, Harmless(P))", [0.0194, 0.0389, 0.4482], id="harmless"
        ),
        pytest.param(
            "_native.biot_savart_velocity([.1, .2, .3], L, T, Clears(L))", [0.0194, 0.0389, 0.4482], id="list"
        ),
        pytest.param(
            "_native.biot_savart_velocity([.1, .2, .3], PB, T, Releases(B, PB))",
            [0.0194, 0.0389, 0.4482],
            id="view-of-a-bytearray",
        ),
    ],
)
def test_an_array_changed_while_later_arguments_convert_is_refused(call, expected):
    assert run_child(CHILD_SETUP + f"print(outcome(lambda: {call}))\n") == str(expected)


# A signal handler is Python code too: the long kernels run it when they poll for Ctrl-C, after their arrays were
# checked. Each call below runs for 0.2 to 0.7 s and polls within it (the multisector kernel every 10^7 terms, about
# 0.4 s); a timer's handler changes an array it reads 20 ms in.
SIGNAL_SETUP = CHILD_SETUP + '''
import signal


def trefoil(n):
    s = 2 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], 1)


Q = trefoil(12000); R = trefoil(9000); TR = np.roll(R, -1, 0) - R
S = np.linspace(1.0, 50.0, 20000); X = np.linspace(-2.0, 2.0, 400000)
M = np.random.default_rng(0).normal(size=(250, 250)); M = M + M.T


def while_it_runs(call, change, compare):
    """call()'s outcome while a signal handler runs change(); with `compare`, "same" when that is the outcome of
    call() undisturbed."""
    expected = outcome(call) if compare else None
    ran = []

    def handler(signum, frame):
        if not ran:
            ran.append(True)
            change()

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
    try:
        got = outcome(call)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    assert ran, "the call ended before the handler ran"
    return "same" if compare and got == expected else got
'''


@pytest.mark.parametrize(
    "call, change, expected",
    [
        pytest.param("_native.calculate_neumann_self_energy(Q, 0.1)", "Replaces(Q)", CHANGED, id="closure-kernel"),
        pytest.param("_native.calculate_writhe(Q[:10000], 0.1)", "Replaces(Q)", CHANGED, id="view"),
        pytest.param(
            "_native.calculate_bs_cutoff_energy(R, TR, np.ones(9000), 0.1)", "Replaces(TR)", CHANGED, id="cutoff"
        ),
        pytest.param(
            "_native.MultisectorFitterV2.evaluate_multisector_abs(S, [1, 2, 3], [.1, .2, .3], None, 1.0, 300)",
            "Replaces(S)",
            CHANGED,
            id="multisector",
        ),
        pytest.param("_native.biot_savart_wire_grid(X, X, X, trefoil(400))", "Replaces(X)", CHANGED, id="field-grid"),
        pytest.param("_native.TrefoilOperator.eigenvalues(M)", "Replaces(M)", CHANGED, id="matrix"),
        pytest.param("_native.calculate_neumann_self_energy(Q, 0.1)", "Harmless(Q)", "same", id="harmless"),
    ],
)
def test_an_array_changed_by_a_signal_handler_while_the_call_runs_is_refused(call, change, expected):
    code = SIGNAL_SETUP + f"print(while_it_runs(lambda: {call}, {change}.__float__, {expected == 'same'}))\n"
    assert run_child(code) == str(expected)


# ---- lists of curves that change while their curves are read ---------------------------------------------------

# Run in a child process, like the arrays above. The first curve's first x is a zero whose conversion empties the
# list of curves; a list of as many other curves then takes the freed item storage. The call reads the curves the
# list held when it was made.
LIST_SETUP = '''
import numpy as np
from tolvane import _native

SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
COUNT = 300
keep = []


def squares(lift):
    return [[[x, y, z + lift * k] for x, y, z in SQUARE] for k in range(1, COUNT + 1)]


class Empties:
    def __float__(self):
        self.items.clear()
        keep.append(list(squares(100.0)))
        return 0.0


def plain(result):
    if isinstance(result, dict):
        return {key: plain(value) for key, value in result.items()}
    if isinstance(result, (list, tuple, np.ndarray)):
        return [plain(value) for value in result]
    return result


def outcome(call, wrap):
    """"same" when call(wrap(curves)) reads the curves though the list empties while they are read."""
    expected = repr(plain(call(wrap(squares(0.5)))))
    curves = squares(0.5)
    zero = curves[0][0][0] = Empties()
    zero.items = given = wrap(curves)
    try:
        got = repr(plain(call(given)))
    except Exception as error:
        got = f"{type(error).__name__}: {error}"
    return "same" if got == expected else got
'''

FILAMENTS = "lambda curves: [{'points': c} for c in curves]"
FEWER = "lambda curves: curves[:40]"  # for the slower calls


@pytest.mark.parametrize(
    "call, wrap",
    [
        pytest.param("lambda c: _native.compute_topology_clearance(c, 0.1)", "list", id="topology-clearance"),
        pytest.param("lambda c: _native.analyze_resolved_tube_clearance(c, 0.1)", "list", id="tube-clearance"),
        pytest.param(
            "lambda c: _native.guard_topology_step(c, squares(0.5), 0.1, 1.0)", "list", id="guard-step-before"
        ),
        pytest.param("lambda c: _native.guard_topology_step(squares(0.5), c, 0.1, 1.0)", "list", id="guard-step-after"),
        pytest.param("_native.compute_continuous_reach", FEWER, id="continuous-reach"),
        pytest.param("_native.analyze_smooth_resolved_tube", FEWER, id="smooth-tube"),
        pytest.param("lambda c: _native.ParticleEvaluator(c).get_filaments()", "list", id="curve-list-parameter"),
        pytest.param("_native.estimate_cfl_dt", FILAMENTS, id="filament-dictionaries"),
        pytest.param("_native.compute_filament_velocity", f"lambda c: ({FILAMENTS})(c[:60])", id="filament-velocity"),
    ],
)
def test_a_list_of_curves_emptied_while_its_curves_are_read_is_read_as_it_was(call, wrap):
    assert run_child(LIST_SETUP + f"print(outcome({call}, {wrap}))\n") == "same"


# ---- one rule for fixed-size vectors, integer tuples and nested sequences ----------------------------------------

GRAD = np.arange(9.0).reshape(3, 3) / 7
FOURIER_ROWS = np.array([[0.5, 1.0, -0.25, 0.75, 0.1, -0.3], [0.2, -0.4, 0.6, 0.05, -0.7, 0.9]])
VELOCITY_FIELD = np.random.default_rng(3).normal(size=(27, 3))


def record_values(record) -> list:
    """The number fields of a result record, by name."""
    return [getattr(record, name) for name in sorted(dir(record))
            if not name.startswith("_") and isinstance(getattr(record, name), (bool, int, float))]


# A nested parameter per kind of row: rows of floats, fixed rows of six, a 3 x 3 tensor, a 4-vector, 9 values, and
# the integer triple; each called with the list of its numbers as reference.
NESTED_ENTRIES = [
    pytest.param(lambda v: _native.pressure_gradient(v, 0.5, 2.0), np.arange(12.0).reshape(3, 4), id="rows"),
    pytest.param(
        lambda v: (lambda r: (r.positions, r.tangents))(_native.evaluate_fourier_series(v, [0.0, 0.3, 1.1])),
        FOURIER_ROWS,
        id="fourier-rows",
    ),
    pytest.param(lambda v: _native.compute_vorticity(v), GRAD, id="tensor"),
    pytest.param(
        lambda v: _native.compute_vorticity_rhs([0.1, 0.2, 0.3], v, 0.5, [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], 1.5),
        GRAD,
        id="tensor-rhs",
    ),
    pytest.param(lambda v: _native.OperationalSpacetimeAPI.lorentz_boost_x(v, 0.3).transformed_event,
                 np.array([1.0, 0.2, -0.4, 0.5]),
                 id="four-vector"),
    pytest.param(lambda v: record_values(_native.CoreTorsionAPI.anisotropy_residuals(v, 1.0, 2.0)),
                 np.array([2.0, 0.1, 0.0, 0.1, 3.0, 0.2, 0.0, 0.2, 5.0]), id="nine-values"),
    pytest.param(lambda v: _native.compute_vorticity_grid(VELOCITY_FIELD, v, 0.5), np.array([3, 3, 3]), id="shape"),
]


@pytest.mark.parametrize("entry, values", NESTED_ENTRIES)
@pytest.mark.parametrize(
    "form",
    [
        pytest.param(lambda v: v, id="array"),
        pytest.param(lambda v: memoryview(np.ascontiguousarray(v)), id="memoryview"),
        pytest.param(lambda v: list(v), id="list-of-rows"),
        pytest.param(lambda v: v.astype(np.float32) if v.dtype.kind == "f" else v.astype(np.int16), id="narrow-type"),
        pytest.param(lambda v: v.astype(object), id="object-array"),
        pytest.param(lambda v: Rows(v.tolist()), id="list-subclass"),
        pytest.param(lambda v: AskedOnce(v.tolist()), id="sequence-asked-once"),
    ],
)
def test_nested_and_fixed_size_parameters_read_every_form_as_the_list(entry, values, form):
    given = form(values)
    if values.dtype.kind == "f" and isinstance(given, np.ndarray) and given.dtype == np.float32:
        values = given.astype(np.float64)  # float32 holds other numbers; compare with those
    assert numbers(entry(given)) == numbers(entry(values.tolist()))


@pytest.mark.parametrize("entry, values", NESTED_ENTRIES)
@pytest.mark.parametrize(
    "form",
    [
        pytest.param(lambda v: v + 1j, id="complex-array"),
        pytest.param(lambda v: np.ma.masked_array(v), id="masked-array"),
        pytest.param(lambda v: [np.ma.masked_array(row) for row in v] if v.ndim == 2 else np.ma.masked_array(v),
                     id="masked-rows"),
        pytest.param(lambda v: [np.ma.masked] + v.ravel().tolist()[1:] if v.ndim == 1
                     else [[np.ma.masked] + v[0].tolist()[1:]] + v[1:].tolist(), id="masked-constant-in-list"),
        pytest.param(lambda v: [np.timedelta64(3)] + v.ravel().tolist()[1:] if v.ndim == 1
                     else [[np.timedelta64(3)] + v[0].tolist()[1:]] + v[1:].tolist(), id="timedelta-in-list"),
    ],
)
def test_nested_and_fixed_size_parameters_refuse_complex_and_masked_values(entry, values, form):
    with pytest.raises(TypeError):
        entry(form(values))


# The integer tuples follow the integer arrays' rule, whatever the type of the floats.
@pytest.mark.parametrize(
    "shape",
    [
        pytest.param(np.array([3.7] * 3, np.float32), id="float32-fractions"),
        pytest.param(np.array([3.0] * 3), id="float64-whole"),
        pytest.param([3.9, 3.0, 3], id="list-of-floats"),
        pytest.param((np.int64(3), True + 2, 3), id="numpy-and-bool"),
    ],
)
def test_an_integer_triple_reads_floats_as_the_integer_arrays_do(shape):
    assert numbers(_native.compute_vorticity_grid(VELOCITY_FIELD, shape, 0.5)) == numbers(
        _native.compute_vorticity_grid(VELOCITY_FIELD, [3, 3, 3], 0.5)
    )


@pytest.mark.parametrize(
    "shape", [pytest.param([math.nan, 3, 3], id="nan"), pytest.param([2.0**31, 3, 3], id="beyond-int32")]
)
def test_an_integer_triple_refuses_what_int32_does_not_hold(shape):
    with pytest.raises(TypeError):
        _native.compute_vorticity_grid(VELOCITY_FIELD, shape, 0.5)
