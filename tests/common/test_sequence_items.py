"""Every sequence argument is read once: its length asked once and its items taken before the first is converted,
whatever the sequence is (a list subclass, a sequence of the caller's own) and whatever the conversion of an item
does to it. An error the caller's own code raises while an argument is converted reaches the caller as raised;
only a TypeError (no number, no sequence) or an OverflowError refuses the argument.
"""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

TRIANGLE = [[0, 0, 0], [1, 0, 0], [1, 1, 0]]
SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


class Sequence:
    """`items` as a sequence of the caller's own whose n-th __len__ answers `answers[n]` (an int, or an exception to
    raise); past the answers, the length of `items`."""

    def __init__(self, items, *answers):
        self.items, self.answers, self.asked = list(items), list(answers), 0

    def __len__(self):
        self.asked += 1
        answer = self.answers[self.asked - 1] if self.asked <= len(self.answers) else len(self.items)
        if isinstance(answer, BaseException):
            raise answer
        return answer

    def __getitem__(self, index):
        return self.items[index]


# The closed triangle of the two legs 1 and the hypotenuse sqrt(2).
TRIANGLE_LENGTH = 2.0 + math.sqrt(2.0)


@pytest.mark.parametrize(
    "second",
    [
        pytest.param(ValueError("second __len__"), id="raises"),
        pytest.param(2, id="shorter"),
        pytest.param(5, id="longer"),
    ],
)
def test_a_sequence_is_asked_its_length_once(second):
    points = Sequence(TRIANGLE, 3, second)
    assert _native.resolved_tube_length(points) == TRIANGLE_LENGTH
    assert points.asked == 1
    values = Sequence([1.0, 2.0, 3.0, 4.0], 4, second)
    assert _native.compute_pressure_field(values, 2.0, 10.0) == [10.0 - v * v for v in (1.0, 2.0, 3.0, 4.0)]
    assert values.asked == 1


class Points(list):
    """A list subclass."""


class Rewrites:
    """A number whose conversion rewrites the points after the first: read live, the call would mix them in."""

    def __init__(self, points):
        self.points = points

    def __float__(self):
        self.points[1:] = [[5, 5, 5], [6, 5, 5], [6, 6, 5]]
        return 0.0


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(_native.resolved_tube_length, id="point-list"),
        pytest.param(lambda p: _native.calculate_length(p), id="array-parameter"),
        pytest.param(lambda p: _native.compute_writhe(p + [p[0]]), id="open-chain"),
        pytest.param(lambda p: np.asarray(_native.ParticleEvaluator(Points([p])).get_filaments()[0]).tolist(),
                     id="curve-list"),
    ],
)
def test_a_list_subclass_is_read_as_it_was_when_its_conversion_began(call):
    expected = call([list(map(float, row)) for row in SQUARE])
    points = Points([list(row) for row in SQUARE])
    points[0][0] = Rewrites(points)
    assert call(points) == expected


def test_items_of_a_list_subclass_are_those_its_own_methods_give():
    class Doubled(list):
        def __len__(self):
            return 2 * super().__len__()

        def __getitem__(self, index):
            return super().__getitem__(index % super().__len__())

    # Read through its own __len__ and __getitem__: the square twice over, 8 unit edges (4 read from its storage).
    assert _native.resolved_tube_length(Doubled(SQUARE)) == 8.0


# A sequence parameter takes any iterable as tuple(iterable) gives its items, run to its end before any is converted
# (pybind11's rule); an array parameter reads an argument as NumPy does, for which an iterator is one object.
@pytest.mark.parametrize(
    "iterable",
    [
        pytest.param(lambda rows: (row for row in rows), id="generator"),
        pytest.param(lambda rows: map(lambda item: item, rows), id="map"),
        pytest.param(lambda rows: dict(enumerate(rows)).values(), id="dict-values"),
    ],
)
def test_a_sequence_parameter_reads_an_iterable_as_its_items(iterable):
    assert _native.resolved_tube_length(iterable(SQUARE)) == 4.0
    assert _native.compute_pressure_field(iterable([1.0, 2.0]), 2.0, 10.0) == [9.0, 6.0]
    assert np.asarray(_native.ParticleEvaluator(iterable([SQUARE])).get_filaments()[0]).tolist() == SQUARE
    with pytest.raises(TypeError, match=r"^calculate_length\(\): points: expected an array of real numbers, got a "):
        _native.calculate_length(iterable(SQUARE))


class Raised(Exception):
    """An error of the caller's own."""


def raises(error):
    def hook(*args):
        raise error

    return hook


# Where the caller's code runs while an argument is converted, and the parameters it runs in.
HOOKS = [
    pytest.param(lambda e: _native.resolved_tube_length([[type("F", (), {"__float__": raises(e)})(), 0, 0]] * 3),
                 id="float-in-point-list"),
    pytest.param(lambda e: _native.calculate_length([[type("F", (), {"__float__": raises(e)})(), 0, 0]] * 3),
                 id="float-in-array-parameter"),
    pytest.param(lambda e: _native.compute_pressure_field([type("F", (), {"__float__": raises(e)})()], 1.0, 1.0),
                 id="float-in-value-list"),
    pytest.param(lambda e: _native.compute_vorticity_grid(np.zeros((27, 3)),
                                                          [type("I", (), {"__index__": raises(e)})(), 3, 3], 0.5),
                 id="index-in-integer-triple"),
    pytest.param(lambda e: _native.MultisectorFitterV2.evaluate_multisector_abs(
        [1.0, 2.0], np.array([type("I", (), {"__index__": raises(e)})(), 2], dtype=object), [0.1, 0.2], None, 1.0, 3),
        id="index-in-object-array"),
    pytest.param(lambda e: _native.resolved_tube_length(type("L", (), {"__len__": raises(e),
                                                                        "__getitem__": lambda s, i: [0, 0, 0]})()),
                 id="len-of-point-list"),
    pytest.param(lambda e: _native.compute_pressure_field(
        type("G", (), {"__len__": lambda s: 3, "__getitem__": raises(e)})(), 1.0, 1.0), id="getitem-of-value-list"),
    pytest.param(lambda e: _native.ParticleEvaluator([type("G", (), {"__len__": lambda s: 3,
                                                                     "__getitem__": raises(e)})()]),
                 id="getitem-of-a-curve"),
    pytest.param(lambda e: _native.compute_biot_savart_velocity_grid(
        [[type("F", (), {"__float__": raises(e)})(), 0, 0]] * 3, [[0.1, 0.2, 0.3]]), id="float-read-by-the-function"),
    pytest.param(lambda e: _native.calculate_length(type("A", (), {"__array__": raises(e)})()), id="array-method"),
    pytest.param(lambda e: _native.TraceFormula.phase_derivative_from_xi(
        [1.0, 2.0], np.array([type("C", (np.complex64,), {"__complex__": raises(e)})(1.0), 1j], dtype=object)),
        id="complex-in-object-array"),
]


@pytest.mark.parametrize("error", [KeyboardInterrupt(), Raised("mine"), ValueError("mine")],
                         ids=["KeyboardInterrupt", "own-exception", "ValueError"])
@pytest.mark.parametrize("call", HOOKS)
def test_an_error_raised_by_the_callers_code_reaches_the_caller_as_raised(call, error):
    with pytest.raises(type(error)) as raised:
        call(error)
    assert raised.value is error


@pytest.mark.parametrize("call", HOOKS)
def test_a_type_error_raised_in_a_conversion_refuses_the_argument(call):
    with pytest.raises(TypeError) as raised:
        call(TypeError("mine"))
    assert raised.value.args != ("mine",)  # pybind11 tried the overloads, and the call says what it refused


class LooksUp(type):
    """A metaclass whose __getattr__ raises the error its class was given: NumPy's protocols (__array__, the array
    interfaces) are looked up on an argument's type, and a lookup of one the type lacks runs it."""

    def __getattr__(cls, name):
        raise cls.error


def looked_up(error, items):
    """A sequence of `items` whose type raises `error` when asked for an attribute it lacks."""
    sequence = LooksUp("Looked", (), {"error": error, "__len__": lambda s: len(items),
                                      "__getitem__": lambda s, i: items[i]})
    return sequence()


# The lookups of the array protocols let only an AttributeError say "none here"; what else the caller's metaclass
# raises (a KeyboardInterrupt among them) reaches the caller, as NumPy's own lookups let it.
@pytest.mark.parametrize("error", [KeyboardInterrupt(), Raised("mine"), TypeError("mine")],
                         ids=["KeyboardInterrupt", "own-exception", "TypeError"])
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda e: _native.resolved_tube_length([looked_up(e, [0.0, 0.0, 0.0])] + TRIANGLE[1:]),
                     id="row-of-a-point-list"),
        pytest.param(lambda e: _native.resolved_tube_length(looked_up(e, TRIANGLE)), id="point-list"),
        pytest.param(lambda e: _native.compute_pressure_field(looked_up(e, [1.0, 2.0]), 1.0, 1.0), id="value-list"),
        pytest.param(lambda e: _native.calculate_length(looked_up(e, TRIANGLE)), id="array-parameter"),
        pytest.param(lambda e: _native.calculate_length([looked_up(e, [0.0, 0.0, 0.0])] + TRIANGLE[1:]),
                     id="row-of-an-array-parameter"),
    ],
)
def test_an_error_a_metaclass_raises_when_asked_for_an_array_protocol_reaches_the_caller(call, error):
    with pytest.raises(type(error)) as raised:
        call(error)
    assert raised.value is error


# ---- dictionaries ------------------------------------------------------------------------------------------------

RING = [[math.cos(2 * math.pi * k / 40), math.sin(2 * math.pi * k / 40), 0.3 * math.sin(6 * math.pi * k / 40)]
        for k in range(40)]


class Changes:
    """A number whose conversion changes a dictionary: `change()` runs once, then it reads as `value`."""

    def __init__(self, value, change):
        self.value, self.change = value, change

    def __float__(self):
        change, self.change = self.change, lambda: None
        change()
        return float(self.value)


def filament_its_points_change():
    """A filament whose first point's conversion sets its circulation to 7.0."""
    filament = {"circulation": 1.0}
    first = Changes(RING[0][0], lambda: filament.update(circulation=7.0))
    filament["points"] = [[first] + RING[0][1:]] + RING[1:]
    return filament


def options_a_value_changes():
    """Options whose a_sim's conversion sets core_delta to 0.9."""
    options = {"core_delta": 0.1}
    options["a_sim"] = Changes(RING[0][0], lambda: options.update(core_delta=0.9))
    return options


def speed(options):
    return _native.compute_filament_velocity([{"points": RING}], options)["maximum_speed"]


# A filament's dictionary and the options are read as they are when their reading begins: a conversion that changes
# them changes nothing the call reads (the circulation of 7.0 a point's conversion set was read: a step of 0.0113 for
# the 0.0792 of the filament's own 1.0).
@pytest.mark.parametrize(
    "call, undamaged",
    [
        pytest.param(lambda: _native.estimate_cfl_dt([filament_its_points_change()]),
                     lambda: _native.estimate_cfl_dt([{"points": RING, "circulation": 1.0}]), id="filament"),
        pytest.param(lambda: speed(options_a_value_changes()),
                     lambda: speed({"a_sim": RING[0][0], "core_delta": 0.1}), id="options"),
    ],
)
def test_a_dictionary_is_read_as_it_was_when_its_reading_began(call, undamaged):
    assert call() == undamaged()


# ---- rows of a nested argument -----------------------------------------------------------------------------------


class RewritesRow:
    """A number whose conversion rewrites, in place, the rows of `rows` after the first (row[:] = ...)."""

    def __init__(self, rows):
        self.rows = rows

    def __float__(self):
        for row in self.rows[1:]:
            row[:] = [5.0 + value for value in row]
        return 0.0


def rewritten_in_place():
    rows = [list(map(float, row)) for row in SQUARE]
    rows[0][0] = RewritesRow(rows)
    return rows


def float32_rewritten_in_place():
    """The square in exact np.float32 numbers, which are read where they lie, but for its first number: of a subclass
    of np.float32 whose __float__ rewrites the later rows in place, which sends the whole argument the safe way."""
    rows = [[np.float32(value) for value in row] for row in SQUARE]

    class Rewrites(np.float32):
        def __float__(self):
            for row in rows[1:]:
                row[:] = [np.float32(5.0 + float(value)) for value in row]
            return 0.0

    rows[0][0] = Rewrites(0.0)
    return rows


# Every level of a nested argument is taken before any number of it is converted: a conversion that rewrites a later
# row in place changes nothing read. Only the outermost sequence had been taken first, each row when the reading reached
# it, so the call mixed old rows and new (20.55 for the square of length 4.0, its rows 1 to 3 moved by 5); over the
# module's nested parameters, 240 of 294 such arguments gave a mixed result as success.
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda rows: _native.resolved_tube_length(rows), id="point-list"),
        pytest.param(lambda rows: _native.resolved_tube_length(tuple(rows)), id="tuple-of-rows"),
        pytest.param(lambda rows: _native.calculate_length(rows), id="array-parameter"),
        pytest.param(lambda rows: _native.ParticleEvaluator([rows]).get_filaments()[0], id="curve-of-a-list"),
        pytest.param(lambda rows: _native.ParticleEvaluator([SQUARE, rows]).get_filaments()[1], id="later-curve"),
        pytest.param(lambda rows: _native.BiotSavart.compute_velocity(SQUARE, rows), id="rows-of-three"),
        pytest.param(lambda rows: _native.pressure_gradient(rows), id="rows-of-values"),
    ],
)
@pytest.mark.parametrize("rewritten", [rewritten_in_place, float32_rewritten_in_place], ids=["floats", "float32s"])
def test_a_row_rewritten_in_place_by_an_earlier_conversion_is_read_as_it_was(call, rewritten):
    assert call(rewritten()) == call([list(map(float, row)) for row in SQUARE])


# ---- NumPy's scalars read where they lie -------------------------------------------------------------------------

# Each of NumPy's real scalar types with a value it holds that a float32 does not, and that float() rounds (up, not
# to a power of two) where the type holds more digits than a double.
NUMPY_REALS = [pytest.param(kind, value, id=kind.__name__) for kind, value in [
    (np.float16, 0.1), (np.float32, 0.1), (np.float64, 0.1), (np.longdouble, np.longdouble(2) / 3),
    (np.int8, -128), (np.uint8, 255), (np.int16, -32768), (np.uint16, 65535), (np.int32, 1 - 2**31),
    (np.uint32, 2**32 - 1), (np.int64, 2**62 + 2**40 + 2**9 + 1), (np.uint64, 2**64 - 2**11 - 1),
    (np.longlong, -(2**62 + 2**40 + 2**9 + 1)), (np.ulonglong, 2**63 + 2**41 + 2**10 + 1), (np.bool_, True),
]]

# The parameters that read a list where it lies, and a result of each that shows every number read.
IN_PLACE_READINGS = [
    pytest.param(lambda rows: _native.resolved_tube_length(rows), id="point-list"),
    pytest.param(lambda rows: _native.calculate_length(rows), id="array-parameter"),
    pytest.param(lambda rows: _native.ParticleEvaluator([rows]).get_filaments()[0], id="curve-of-a-list"),
    pytest.param(lambda rows: _native.BiotSavart.compute_velocity(SQUARE, rows), id="rows-of-three"),
    pytest.param(lambda rows: _native.pressure_gradient(rows), id="rows-of-values"),
    pytest.param(lambda rows: _native.compute_pressure_field(rows[0], 2.0, 10.0), id="value-list"),
]


# NumPy's own real scalars of exact type are read where they lie, as floats and ints are (no Python code converts
# them); each is the double float() gives, as the general reading, which a list subclass takes, reads it.
@pytest.mark.parametrize("call", IN_PLACE_READINGS)
@pytest.mark.parametrize("kind, value", NUMPY_REALS)
def test_numpy_scalars_read_in_place_are_read_as_float_reads_them(call, kind, value):
    big, zero, one = kind(value), kind(0), kind(1)
    rows = [[big, zero, one], [one, big, zero], [zero, one, big]]
    floats = [[float(number) for number in row] for row in rows]
    assert call(rows) == call(floats)
    assert call(Points(Points(row) for row in rows)) == call(floats)
