"""Parameters of one number are read as pybind11 reads them, to the same values and the same refusals: a real one as
float(x) reads it, an integer one by its exact value (ints and anything with __index__, or what int() gives for other
numbers; never a float). An error the caller's own __float__ or __index__ raises reaches the caller as raised, where
pybind11 took any error there for a refusal (a KeyboardInterrupt among them); only a TypeError (no number) or an
OverflowError (beyond the type's range) refuses the argument, so that another overload may take the call.
"""

from __future__ import annotations

import keyword
import math
import struct
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import bound_functions as bound
import entry_arguments as ea
import numeric_relations as nr
from tolvane import _native


class Index:
    """An integer of the caller's own, by __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real(float):
    """A float subclass."""


def bits(value: float) -> bytes:
    return struct.pack("<d", value)


# A real parameter (TighteningOptions.max_step_size, a double) reads what float() reads, to the bit.
@pytest.mark.parametrize(
    "value",
    [0.25, -0.0, math.inf, math.nan, 3, -(2**53) - 1, 2**1000, True, np.float32(0.1), np.float64(1e-310),
     np.int64(-7), np.uint64(2**64 - 1), np.longdouble(1) / 3, Fraction(1, 3), Decimal("0.1"), Index(5), Real(2.5)],
    ids=lambda v: f"{type(v).__name__}({v!r})"[:40],
)
def test_a_real_parameter_reads_what_float_reads(value):
    options = _native.TighteningOptions()
    options.max_step_size = value
    assert bits(options.max_step_size) == bits(float(value))


# An integer parameter (TailApproxConfig.radial_samples, an int) reads an int or an __index__ as its value, and
# another number as int() gives it (a Decimal, a Fraction, truncated), never a float.
@pytest.mark.parametrize(
    "value",
    [5, -3, 2**31 - 1, -(2**31), True, np.int64(7), np.int32(-3), np.uint8(200), Index(9), Decimal("2.7"),
     Fraction(7, 2)],
    ids=lambda v: f"{type(v).__name__}({v!r})"[:40],
)
def test_an_integer_parameter_reads_what_pybind11_reads(value):
    config = _native.TailApproxConfig()
    config.radial_samples = value
    assert config.radial_samples == int(value)


@pytest.mark.parametrize(
    "field, value",
    [
        pytest.param("max_step_size", "0.5", id="text-for-a-real"),
        pytest.param("max_step_size", None, id="None-for-a-real"),
        pytest.param("max_step_size", 1j, id="complex-for-a-real"),
        pytest.param("max_step_size", 2**1024, id="int-beyond-double"),
        pytest.param("max_steps", 2.0, id="float-for-an-integer"),
        pytest.param("max_steps", np.float64(2.0), id="numpy-float-for-an-integer"),
        pytest.param("max_steps", -1, id="negative-for-an-unsigned"),
        pytest.param("max_steps", 2**64, id="beyond-size_t"),
        pytest.param("max_steps", Index(-1), id="negative-index-for-an-unsigned"),
        pytest.param("max_steps", "3", id="text-for-an-integer"),
    ],
)
def test_what_is_no_number_of_the_type_is_refused(field, value):
    options = _native.TighteningOptions()
    before = getattr(options, field)
    with pytest.raises(TypeError):
        setattr(options, field, value)
    assert getattr(options, field) == before


class Raised(Exception):
    """An error of the caller's own."""


class RaisingNumber:
    """A number whose conversion raises `error`."""

    def __init__(self, error):
        self.error, self.asked = error, 0

    def __float__(self):
        self.asked += 1
        raise self.error

    __index__ = __complex__ = __float__


def scalar_cases(enums: bool = True) -> list:
    """Each overload with a real or an integer parameter of one number: the first of each kind. `enums=False` leaves
    out the enums' own pickling and comparison, which answer a foreign object as Python's rules say, not refuse it."""
    cases = []
    for overload in bound.overloads():
        if not enums and hasattr(overload.owner, "__members__"):
            continue
        seen = set()
        for i, parameter in enumerate(overload.parameters):
            kind = ea.scalar_kind(parameter)
            if kind in ("__float__", "__index__") and kind not in seen:
                seen.add(kind)
                cases.append(pytest.param(overload, i, id=f"{overload.name}({parameter.name})"))
    return cases


def arguments(overload, position, number):
    try:
        args = ea.valid_arguments(overload)
        instance = ea.instance(overload)
    except Exception:  # noqa: BLE001 - an overload whose arguments the derived table cannot make: the sweep's own
        row = nr.row_of(overload)
        if row is not None:
            args = row.arguments()
            instance = row.instance() if row.instance else None if overload.kind != "method" else ea.instance(overload)
        elif hasattr(overload.owner, "__members__"):  # an enum's own methods (pickling, comparison) read an int
            args, instance = [0] * len(overload.parameters), next(iter(overload.owner.__members__.values()))
        else:
            pytest.skip("no arguments known")
    args[position] = number
    return args, instance


# Every parameter of one number of the module: the caller's error passes (the KeyboardInterrupt of Ctrl-C in a
# __float__ became "incompatible function arguments", or the next overload's result).
@pytest.mark.parametrize("overload, position", scalar_cases())
def test_an_error_the_callers_number_raises_reaches_the_caller(overload, position):
    number = RaisingNumber(KeyboardInterrupt())
    args, instance = arguments(overload, position, number)
    try:
        overload.invoke(args, instance)
    except KeyboardInterrupt as error:
        assert error is number.error
        return
    except Exception:  # noqa: BLE001 - refused on another argument: the number was never read
        pass
    assert number.asked == 0


@pytest.mark.parametrize("error", [Raised("mine"), ValueError("mine"), ZeroDivisionError("mine"), KeyboardInterrupt()],
                         ids=["own-exception", "ValueError", "ZeroDivisionError", "KeyboardInterrupt"])
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda x: _native.pd_from_curve(np.eye(3), x), id="integer"),
        pytest.param(lambda x: _native.calculate_writhe(np.eye(3), x), id="real"),
        pytest.param(lambda x: setattr(_native.TighteningOptions(), "max_steps", x), id="unsigned-field"),
        pytest.param(lambda x: setattr(_native.TighteningOptions(), "max_step_size", x), id="real-field"),
        # Read by __complex__: pybind11's complex caster took any error there for a refusal.
        pytest.param(lambda x: _native.MultisectorFitterV2.completion_factor(x), id="complex"),
    ],
)
def test_any_error_but_a_refusal_reaches_the_caller_as_raised(call, error):
    with pytest.raises(type(error)) as raised:
        call(RaisingNumber(error))
    assert raised.value is error


# A TypeError or an OverflowError raised by the caller's number refuses it, as a number of no type would be.
@pytest.mark.parametrize("error", [TypeError("mine"), OverflowError("mine")], ids=["TypeError", "OverflowError"])
@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda x: _native.pd_from_curve(np.eye(3), x),
                     "pd_from_curve(): tries: expected an integer from -2147483648 to 2147483647, got a RaisingNumber",
                     id="integer"),
        pytest.param(lambda x: _native.calculate_writhe(np.eye(3), x),
                     "calculate_writhe(): rc: expected a real number, got a RaisingNumber", id="real"),
    ],
)
def test_a_type_or_overflow_error_refuses_the_number(call, message, error):
    with pytest.raises(TypeError) as raised:
        call(RaisingNumber(error))
    assert str(raised.value) == message


# ---- refusals ----------------------------------------------------------------------------------------------------

# A number refused by a function of one overload is named as a container's refusal is (pybind11's error listed every
# signature and every argument: up to 1470 characters, naming neither the argument nor what was wrong with it). Of an
# overloaded function, pybind11's error stays: what one number is not shows no overload the caller meant.
@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: _native.calculate_writhe(np.eye(3), "0.1"),
                     "calculate_writhe(): rc: expected a real number, got '0.1'", id="text-for-a-real"),
        pytest.param(lambda: _native.pd_from_curve(np.eye(3), 2**40),
                     "pd_from_curve(): tries: expected an integer from -2147483648 to 2147483647, got 1099511627776",
                     id="beyond-int"),
        pytest.param(lambda: _native.pd_from_curve(np.eye(3), 10**5000),
                     "pd_from_curve(): tries: expected an integer from -2147483648 to 2147483647, got an int",
                     id="past-str-digit-limit"),
        pytest.param(lambda: _native.pd_from_curve(np.eye(3), 40.0),
                     "pd_from_curve(): tries: expected an integer from -2147483648 to 2147483647, got 40.0",
                     id="float-for-an-integer"),
        pytest.param(lambda: setattr(_native.TighteningOptions(), "max_steps", -1),
                     "TighteningOptions.max_steps: expected an integer from 0 to 18446744073709551615, got -1",
                     id="property"),
    ],
)
def test_a_number_refused_by_a_function_of_one_overload_is_named(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_a_number_refused_by_an_overloaded_function_keeps_the_signatures():
    with pytest.raises(TypeError) as raised:
        _native.compute_vorticity([1.0, 2.0], [3.0, 4.0], "two", 1, 1.0, 1.0)
    assert str(raised.value).startswith("compute_vorticity(): incompatible function arguments.")


class NoNumber:
    """Neither a float nor an integer."""


# Every parameter of one number of the module: refused in a line, named for a function of one overload.
@pytest.mark.parametrize("overload, position", scalar_cases(enums=False))
def test_every_number_refused_is_refused_in_a_line(overload, position):
    args, instance = arguments(overload, position, NoNumber())
    with pytest.raises(TypeError) as raised:
        overload.invoke(args, instance)
    text = str(raised.value)
    if overload.chain_length == 1:
        parameter = overload.parameters[position].name
        if parameter.endswith("_") and keyword.iskeyword(parameter[:-1]):
            parameter = parameter[:-1]  # a Python keyword, renamed by the signature reader
        where = overload.name if overload.kind == "setter" else f"{overload.name}(): {parameter}"
        assert text.startswith(f"{where}: expected ") and text.endswith(", got a NoNumber"), text
        assert len(text) <= 256, text
