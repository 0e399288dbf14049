"""What the call's error says when a parameter refuses its argument: the function, the argument, what was expected
and what was found where, in a line, however long the argument (pybind11's own error printed the whole of it: 1.26 MB
for 20 000 rows holding a None). What holds no numbers at all keeps pybind11's error, its list of signatures, with
every argument it shows cut short.
"""

from __future__ import annotations

from collections.abc import Callable

import numpy as np
import pytest

import entry_arguments as ea
from tolvane import _native

POINTS = "expected an (N, 3) array or a list of [x, y, z] points"
ROWS = 20_000


def long_rows(value: object = 0.5) -> list:
    rows = np.full((ROWS, 3), 0.5).tolist()
    rows[17][1] = value
    return rows


def nested(depth: int, value: object = 0.5) -> object:
    for _ in range(depth):
        value = [value]
    return value


# What the input chooses, as long as it likes: names of record fields, of a class, dimensions, nesting.
RECORDS = np.dtype([(f"field_{i}", "f8") for i in range(12)])
LongName = type("Vortex" * 100, (), {})


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: _native.BiotSavart.compute_invariants(long_rows(None), long_rows(), [1.0] * ROWS),
                     f"BiotSavart.compute_invariants(): arg0: {POINTS}, got None in row 17", id="none-in-a-long-list"),
        pytest.param(lambda: _native.resolved_tube_length(long_rows("0.5")),
                     f"resolved_tube_length(): points: {POINTS}, got '0.5' in row 17", id="text-in-a-long-list"),
        pytest.param(lambda: _native.calculate_length(np.zeros((ROWS, 3), complex)),
                     "calculate_length(): points: expected an array of real numbers, got an array of complex128 of "
                     "shape (20000, 3)", id="complex-array"),
        pytest.param(lambda: _native.resolved_tube_length(np.ma.masked_array(np.zeros((ROWS, 3)))),
                     f"resolved_tube_length(): points: {POINTS}, got a masked array of shape (20000, 3)",
                     id="masked-array"),
        pytest.param(lambda: _native.compute_pressure_field(np.zeros(ROWS, "M8[s]"), 1.0, 1.0),
                     "compute_pressure_field(): velocity_magnitude: expected a list or a 1-D array of real numbers, "
                     "got an array of datetime64[s] of shape (20000,)", id="datetime-array"),
        pytest.param(lambda: _native.calculate_length(np.array([[0, 0, 0], [1, None, 0]], dtype=object)),
                     "calculate_length(): points: expected an array of real numbers, got None at [1][1]",
                     id="object-array"),
        pytest.param(lambda: _native.resolved_tube_length(np.array(2.0)),
                     f"resolved_tube_length(): points: {POINTS}, got shape ()", id="zero-dimensional-array"),
        pytest.param(lambda: _native.ParticleEvaluator([long_rows(), long_rows([1.0])]),
                     f"ParticleEvaluator.__init__(): input_filaments[1]: {POINTS}, got a list of 1 item in row 17",
                     id="row-of-a-curve"),
        pytest.param(lambda: _native.resolved_tube_length([[0.0, 0.0, 0.0]] * 5 + [[1.0, 2.0]]),
                     f"resolved_tube_length(): points: {POINTS}, got rows of different lengths", id="ragged"),
        pytest.param(lambda: _native.pressure_gradient([[1.0, 2.0], [3.0, np.complex128(1j)]]),
                     "pressure_gradient(): pressure_field: expected rows of real numbers, got np.complex128(1j) at "
                     "[1][1]", id="rows"),
        pytest.param(lambda: _native.compute_vorticity_grid(np.zeros((27, 3)), [3, 3, 2.0**40], 0.5),
                     "compute_vorticity_grid(): shape: expected 3 integers, got 1099511627776.0 at index 2",
                     id="integer-triple"),
        pytest.param(lambda: _native.biot_savart_velocity([0.1, 0.2], [[0, 0, 0]], [[1, 0, 0]]),
                     "biot_savart_velocity(): r: expected 3 real numbers, got a list of 2 items", id="point"),
        pytest.param(lambda: _native.MultisectorFitterV2.evaluate_multisector_abs([1.0], [1, 2**40], [0.1, 0.2],
                                                                                  None, 1.0, 3),
                     "MultisectorFitterV2.evaluate_multisector_abs(): sectors: expected an array of integers that "
                     "int32 holds, got 1099511627776 at index 1", id="integer-array"),
        # Said by its kind, names and long paths cut: the dtype printed whole was 491-535 characters for 12 named
        # fields, the path of a nesting past 64 levels 294-312, a shape of 64 dimensions 278-308, a class name of
        # the caller's as long as it was (379-721).
        pytest.param(lambda: _native.calculate_length(np.zeros((4, 3), RECORDS)),
                     "calculate_length(): points: expected an array of real numbers, got an array of records of "
                     "shape (4, 3)", id="record-array"),
        pytest.param(lambda: _native.calculate_length(nested(70)),
                     "calculate_length(): points: expected an array of real numbers, got sequences nested deeper "
                     "than 64 at [0][0][0][0][0][0][0][0][0][0][0][0][0]... (64 indices deep)", id="nested-past-64"),
        pytest.param(lambda: _native.resolved_tube_length(np.zeros((1,) * 64)),
                     f"resolved_tube_length(): points: {POINTS}, got shape (1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, ...) "
                     "of 64 dimensions", id="64-dimensions"),
        pytest.param(lambda: _native.calculate_length([[0.0, 0.0, 0.0], [1.0, LongName(), 0.0]]),
                     "calculate_length(): points: expected an array of real numbers, got a "
                     "VortexVortexVortexVortexVortexVortexV... at [1][1]", id="long-class-name"),
    ],
)
def test_a_refusal_names_the_function_the_argument_and_what_was_found_where(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_what_holds_no_numbers_keeps_the_signatures_with_the_arguments_cut_short():
    with pytest.raises(TypeError) as raised:
        _native.compute_helicity(long_rows(), "two", dV=np.zeros(ROWS))
    text = str(raised.value)
    assert text.startswith("compute_helicity(): incompatible function arguments.")
    assert text.endswith("Invoked with: <a list of 20000 items>, 'two'; kwargs: dV=<an array of float64 of shape "
                         "(20000,)>")
    assert len(text) < 1000


# ---- every container parameter -----------------------------------------------------------------------------------

# The longest refusal a container parameter may give, in characters: a line, whatever the argument holds. The longest
# the module gives (a function name of 60 characters) is 184.
LONGEST = 256


def bad_forms(value: object, parameter) -> dict[str, Callable[[], object]]:
    """Builders of arguments of 20 000 rows or values (where the parameter takes any length) that no parameter takes:
    a None among the numbers, complex, masked, datetime and record arrays, a zero-dimensional array, 64 dimensions,
    nesting past 64 levels, an element of a class with a long name, rows of two columns.
    Each is built when its test runs: built for every case at collection, they held 1.6 GB for the whole session."""
    base = np.asarray(value)
    if base.dtype.kind not in "fiu" or base.ndim == 0:
        return {}
    fixed = "FixedSize" in parameter.type and base.ndim == 1

    def long() -> np.ndarray:
        return base if fixed else np.resize(base, (ROWS,) + base.shape[1:])

    def with_none() -> list:
        rows = long().tolist()
        inner = rows
        while isinstance(inner[min(17, len(inner) - 1)], list):
            inner = inner[min(17, len(inner) - 1)]
        inner[min(17, len(inner) - 1)] = None
        return rows

    def with_long_name() -> list:
        rows = base.tolist()
        inner = rows
        while isinstance(inner[-1], list):
            inner = inner[-1]
        inner[-1] = LongName()
        return rows

    forms = {"none-inside": with_none, "complex": lambda: long() + 1j, "masked": lambda: np.ma.masked_array(long()),
             "datetime": lambda: long().astype(np.int64).astype("M8[s]"), "zero-dimensional": lambda: np.array(1.5),
             "records": lambda: np.zeros(base.shape, RECORDS), "64-dimensions": lambda: np.zeros((1,) * 64),
             "nested-past-64": lambda: [nested(70)] * len(base) if not fixed else nested(70),
             "long-class-name": with_long_name}
    if base.ndim == 2 and base.shape[1] == 3:
        forms["two-columns"] = lambda: np.zeros((ROWS, 2)).tolist()
    return forms


LIST_FORMS = {"none-inside", "two-columns"}  # the forms bad_forms builds as lists, not arrays


def arguments_with(valid: list, position: int, kind: str, build: Callable[[], object]) -> Callable[[], list]:
    """The valid arguments with the one at `position` replaced by what `build` makes, as a parameter of `kind` takes
    it: one curve of a list, a filament's points, or the whole argument."""

    def given() -> list:
        bad, arguments = build(), list(valid)
        if kind in ("curves", "curve-list"):
            arguments[position] = [valid[position][0], bad]
        elif kind == "filaments":
            arguments[position] = [valid[position][0], dict(valid[position][1], points=bad)]
        else:
            arguments[position] = bad
        return arguments

    return given


def container_cases() -> list:
    cases = []
    for overload in ea.entries():
        valid = ea.valid_arguments(overload)
        for i, parameter in enumerate(overload.parameters):
            kind = ea.container_kind(parameter)
            if not kind or parameter.type == "dict":
                continue
            value = {"curves": lambda v: v[1], "curve-list": lambda v: v[1],
                     "filaments": lambda v: v[1]["points"]}.get(kind, lambda v: v)(valid[i])
            for form, build in bad_forms(value, parameter).items():
                if (kind not in ("curves", "curve-list", "filaments") and parameter.type == "numpy.ndarray"
                        and form in LIST_FORMS):
                    continue
                cases.append(pytest.param(overload, i, form, arguments_with(valid, i, kind, build),
                                          id=f"{overload.name}({parameter.name})-{form}"))
    return cases


@pytest.mark.parametrize("overload, position, form, given", container_cases())
def test_every_container_parameter_refuses_in_a_line(overload, position, form, given):
    parameter = overload.parameters[position]
    try:
        overload.invoke(given(), ea.instance(overload))
    except (TypeError, ValueError, RuntimeError) as error:
        text = str(error)
        assert len(text) <= LONGEST, text[:400]
        if isinstance(error, TypeError):  # refused, by a parameter or by the function: named, and what was found
            where = (overload.name,) if overload.kind == "setter" else (f"{overload.name}(): {parameter.name}",
                                                                       f"{overload.name}({parameter.name})")
            assert text.startswith(where) and ", got " in text, text
        return
    # Only rows of two columns may be numbers a parameter takes (a grid of any width).
    assert form == "two-columns"


# ---- the caller's code is not run to say what was refused --------------------------------------------------------


class Counted:
    """Counts the calls of the caller's own methods that a refusal's text might call."""

    calls = 0

    def __repr__(self):
        Counted.calls += 1
        raise KeyboardInterrupt

    def __len__(self):
        Counted.calls += 1
        raise KeyboardInterrupt


class ComplexOfMine(Counted, np.complex128):
    """A NumPy complex scalar of the caller's own subclass, refused by every real parameter."""


class RowsOfMine(Counted, list):
    """A list subclass, given where a path (text) is expected."""


# A refusal names what it found by its type where saying more would run the caller's code (a subclass's __repr__,
# its __len__): the text said "a ComplexOfMine" all the same, but the repr ran, and a KeyboardInterrupt it raised was
# dropped; a list subclass's __len__ raising left an error set under the next repr ("<repr raised Error>"). A
# function of one overload raises the refusal before pybind11 writes its own error, the repr of every argument.
@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: _native.resolved_tube_length([[ComplexOfMine(1j), 0.0, 0.0], [1.0, 0.0, 0.0]]),
                     f"resolved_tube_length(): points: {POINTS}, got a ComplexOfMine in row 0", id="scalar-subclass"),
        pytest.param(lambda: _native.pressure_gradient([[1.0, 2.0], [3.0, ComplexOfMine(1j)]]),
                     "pressure_gradient(): pressure_field: expected rows of real numbers, got a ComplexOfMine at "
                     "[1][1]", id="scalar-subclass-in-rows"),
    ],
)
def test_a_refusal_runs_none_of_the_callers_code_to_name_what_it_found(call, message):
    Counted.calls = 0
    with pytest.raises(TypeError) as raised:
        call()
    assert (str(raised.value), Counted.calls) == (message, 0)


def test_the_arguments_shown_are_measured_without_the_callers_len():
    Counted.calls = 0
    with pytest.raises(KeyboardInterrupt):  # pybind11's own repr of it, whose error it keeps
        repr(RowsOfMine([1.0] * 20))
    Counted.calls = 0
    with pytest.raises(TypeError) as raised:
        _native.parse_fseries_multi(RowsOfMine([1.0] * 20))
    # pybind11 shows the arguments by their repr (this one's raises), and the shortened list by its size
    assert str(raised.value).endswith("Invoked with: <a RowsOfMine of 20 items>")
    assert Counted.calls == 1  # pybind11's repr; the size is the list's own
