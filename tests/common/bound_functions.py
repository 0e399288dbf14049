"""The module's bound functions as introspection shows them: every module function, static method, method,
constructor and property setter, each overload with its parameters' names and types (pybind11's signature text,
as its doc string gives it). Tests derive their tables of entry points from here rather than keep lists by hand.
"""

from __future__ import annotations

import ast
import dataclasses
import keyword
import re
from collections.abc import Callable, Iterator
from typing import Any

from tolvane import _native

# Parameter types as ast writes pybind11's signature text.
REAL = "typing.SupportsFloat | typing.SupportsIndex"
INTEGER = "typing.SupportsInt | typing.SupportsIndex"
POINT = f"typing.Annotated[collections.abc.Sequence[{REAL}], 'FixedSize(3)']"
POINT_LIST = f"collections.abc.Sequence[{POINT}]"
CURVE_LIST = f"collections.abc.Sequence[{POINT_LIST}]"


@dataclasses.dataclass(frozen=True)
class Parameter:
    name: str
    type: str
    has_default: bool
    default: str | None = None  # the default's text, when it is a Python literal


@dataclasses.dataclass(frozen=True)
class Overload:
    # "resolved_tube_analyze", "ResolvedTubeGeometry.analyze", "ParticleEvaluator.__init__", and for a property's
    # setter "TighteningResult.points".
    name: str
    kind: str  # "function", "static", "method", "constructor" or "setter"
    owner: type | None
    attribute: str
    parameters: tuple[Parameter, ...]  # self left out
    chain_length: int

    def invoke(self, args: list[Any], instance: Any = None) -> Any:
        if self.kind == "function":
            return getattr(_native, self.attribute)(*args)
        if self.kind == "static":
            return getattr(self.owner, self.attribute)(*args)
        if self.kind == "constructor":
            return self.owner(*args)
        if self.kind == "setter":
            setattr(instance, self.attribute, *args)
            return None
        return getattr(instance, self.attribute)(*args)


# Defaults pybind11 prints as a repr that is no Python expression (a record's, an enumeration's), and parameter
# names that are Python keywords.
OBJECT_REPR = re.compile(r"<[^<>]*>")
KEYWORD_NAME = re.compile(r"(?<![\w.])(" + "|".join(keyword.kwlist) + r"): ")


def parameters_of(text: str) -> tuple[Parameter, ...]:
    """The parameters of pybind11's signature text `text` (between the parentheses), types as ast writes them.
    Read as keyword-only parameters, which Python lets take a default before a required one, as pybind11 does."""
    source = KEYWORD_NAME.sub(r"\1_: ", OBJECT_REPR.sub("None", text))
    source = re.sub(r"(^|, )[/*](?=, |$)", "", source)
    if not source:
        return ()
    arguments = ast.parse(f"def f(*, {source}): pass").body[0].args
    return tuple(Parameter(a.arg, ast.unparse(a.annotation), d is not None, None if d is None else ast.unparse(d))
                 for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults))


def signatures(function: Callable[..., Any], name: str) -> list[tuple[Parameter, ...]]:
    """The parameter lists of `function`'s overloads, in the order pybind11 tries them."""
    lines = (function.__doc__ or "").split("\n")
    prefix = r"\d+\. " if len(lines) > 1 and lines[1] == "Overloaded function." else ""
    found = []
    for line in lines:
        match = re.match(prefix + re.escape(name) + r"\((.*)\) -> .*$", line)
        if match is not None:
            found.append(parameters_of(match.group(1)))
            if not prefix:
                break
    return found


def overloads() -> Iterator[Overload]:
    """Every overload of every bound function of the module, in the module's and each class's own order."""

    def chain(name, kind, owner, attribute, function, doc_name, drop_self):
        found = signatures(function, doc_name)
        for parameters in found:
            yield Overload(name, kind, owner, attribute, parameters[1:] if drop_self else parameters, len(found))

    for key, value in vars(_native).items():
        if type(value).__name__ == "builtin_function_or_method":
            yield from chain(key, "function", None, key, value, key, False)
        if not (isinstance(value, type) and value.__module__ == _native.__name__):
            continue
        for attribute, member in vars(value).items():
            kind = type(member).__name__
            if kind == "staticmethod":
                yield from chain(f"{key}.{attribute}", "static", value, attribute, member.__func__, attribute, False)
            elif kind == "instancemethod":
                is_init = attribute == "__init__"
                yield from chain(f"{key}.{attribute}", "constructor" if is_init else "method", value, attribute,
                                 getattr(value, attribute), attribute, True)
            elif isinstance(member, property) and member.fset is not None:
                yield from chain(f"{key}.{attribute}", "setter", value, attribute, member.fset, "", True)


SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def convertible_value(type_text: str) -> Any:
    """A value pybind11 converts for a parameter of this type (not one the function accepts: only the conversion
    has to succeed)."""
    import numpy as np

    fixed = re.fullmatch(r"typing\.Annotated\[collections\.abc\.Sequence\[(.*)\], 'FixedSize\((\d+)\)'\]", type_text)
    sequence = re.fullmatch(r"collections\.abc\.Sequence\[(.*)\]", type_text)
    simple = {
        REAL: 0.5,
        INTEGER: 1,
        "bool": False,
        "str": "3_1",
        "object": SQUARE,
        "list": [],
        "dict": {},
        "numpy.ndarray": np.zeros(3),
        "complex | typing.SupportsComplex | typing.SupportsFloat | typing.SupportsIndex": 0.5,
    }
    arrays = {"float64": np.float64, "int32": np.int32, "int64": np.int64, "complex128": np.complex128}
    array = re.fullmatch(r"typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.(\w+)\]( \| None)?", type_text)
    record = re.fullmatch(r"tolvane\._native\.(\w+)( \| None)?", type_text)
    if type_text in simple:
        return simple[type_text]
    if type_text.endswith(" | None") and type_text[: -len(" | None")] in (REAL, INTEGER):
        return simple[type_text[: -len(" | None")]]
    if array:
        return np.zeros(3, dtype=arrays[array.group(1)])
    if fixed:
        return [convertible_value(fixed.group(1))] * int(fixed.group(2))
    if type_text.endswith("] | None") and type_text.startswith("collections.abc.Sequence["):
        return convertible_value(type_text[: -len(" | None")])
    if type_text == POINT_LIST:
        return SQUARE
    if sequence:
        element = sequence.group(1)
        return [] if element.startswith("tolvane._native.") or element == "str" else [convertible_value(element)]
    if record:
        cls = getattr(_native, record.group(1))
        members = getattr(cls, "__members__", None)
        return next(iter(members.values())) if members else cls()
    raise LookupError(f"no value known for parameter type {type_text}")
