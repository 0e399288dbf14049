"""Arguments that every bound function taking numbers in a container accepts, derived from each parameter's type
and name (bound_functions), with a small table for the calls that need particular values. The held-memory table
calls each such function with these, one container at a time replaced by an array that Python code damages.
"""

from __future__ import annotations

import ast
import os
import re
import tempfile
from collections.abc import Callable
from typing import Any

import numpy as np

import bound_functions as bound
from tolvane import _native

N = 40  # points of a curve, values of a list: every length that must agree is N

# (N, 3) arrays, by parameter name; (n, n) matrices; everything else of float64 is a list of N values.
POINT_ARRAYS = {"points", "polyline", "curve_a", "grid", "tangents", "field", "velocity", "v_sub", "w_sub",
                "B_field", "A_field", "Curl_B", "v_field", "v_swirl_field", "positions", "moments", "wire_points"}
MATRICES = {"matrix", "kernel"}
# Lists whose length is set by another argument: the three sectors, the order of the matrices (and the `n` of the
# operators that make one).
SHORT_LISTS = {"thetas": [0.1, 0.2, 0.3], "sector_weights": [1.0, 0.5, 0.25]}
OF_MATRIX_ORDER = {"x", "potential", "trace_density"}
GRID_AXES = {"X", "Y", "Z"}
CURVE_LISTS = {"curves", "before", "after"}
OBJECT_POINTS = {"P3", "curve", "grid_points", "curve_b"}

NUMERIC_ELEMENT = re.compile(r"typing\.Supports(Float|Int|Index)")

# Where the calls that write a file (a `path`) write it; removed when the process ends.
OUTPUT = tempfile.TemporaryDirectory(prefix="tolvane-entry-arguments-")


def ring(n: int = N, lift: float = 0.0) -> np.ndarray:
    """A trefoil of n points, raised by `lift`."""
    t = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(t) + 2 * np.sin(2 * t), np.cos(t) - 2 * np.cos(2 * t), -np.sin(3 * t) + lift], 1)


def matrix_order(n: int) -> int:
    """The order of the matrices that go with curves of n points: 8 for the usual 40, growing with n."""
    return max(8, min(200, n // 10))


def spd(order: int) -> np.ndarray:
    a = np.random.default_rng(1).normal(size=(order, order))
    return a @ a.T + order * np.eye(order)


def container_kind(parameter: bound.Parameter) -> str | None:
    """How a parameter takes numbers in a container, or None for one that takes none."""
    t, name = parameter.type, parameter.name
    if "ArrayLike" in t:
        return "array"
    if t == "numpy.ndarray":
        return "array"
    if t == bound.POINT_LIST:
        return "points"
    if t == bound.CURVE_LIST:
        return "curves"
    if t == "list":
        return "curve-list" if name in CURVE_LISTS else "filaments" if name == "filaments" else None
    if t == "object":
        return "points" if name in OBJECT_POINTS else None
    if ("FixedSize" in t or t.startswith("collections.abc.Sequence[")) and NUMERIC_ELEMENT.search(t):
        return "numbers"
    return None


def scalar_kind(parameter: bound.Parameter) -> str | None:
    """The conversion a number of this parameter goes through: '__float__', '__index__', '__bool__', or None."""
    t = parameter.type.removesuffix(" | None")
    return {bound.REAL: "__float__", bound.INTEGER: "__index__", "bool": "__bool__"}.get(t)


def derived_value(parameter: bound.Parameter, n: int) -> Any:
    t, name = parameter.type, parameter.name
    kind = container_kind(parameter)
    array = re.fullmatch(r"typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.(\w+)\]( \| None)?", t)
    if name in GRID_AXES:
        return np.linspace(-1.5, 1.5, max(8, n // 5)) + {"X": 0.0, "Y": 0.1, "Z": 0.2}[name]
    if array or t == "numpy.ndarray":
        dtype = array.group(1) if array else "float64"
        if name in POINT_ARRAYS:
            return ring(n, {"grid": 2.0, "moments": 0.5}.get(name, 0.0))
        if name in MATRICES:
            return spd(matrix_order(n))
        if name in SHORT_LISTS:
            return np.array(SHORT_LISTS[name])
        if name in OF_MATRIX_ORDER:
            return np.linspace(0.5, 1.5, matrix_order(n))
        if dtype == "int32":
            return np.array([1, 2, 3], dtype=np.int32)
        if dtype == "int64":
            return np.array([2, 3, 4], dtype=np.int64)
        if dtype == "complex128":
            return np.exp(1j * np.linspace(0.0, 3.0, n))
        return np.linspace(0.5, 1.5, n)
    if kind == "points":
        return ring(n, 2.0 if name in ("grid_points", "curve_b") else 0.0)
    if kind in ("curves", "curve-list"):
        return [ring(n), ring(n, 3.0)]
    if kind == "filaments":
        return [{"points": ring(n)}, {"points": ring(n, 3.0)}]
    if t == "dict":
        return {}
    if t == "str" and name == "path":
        return os.path.join(OUTPUT.name, "written")
    if kind == "numbers" and t.startswith("collections.abc.Sequence[collections.abc.Sequence"):
        return np.linspace(0.5, 1.5, 16).reshape(4, 4)
    if kind == "numbers":
        fixed = re.fullmatch(r"typing\.Annotated\[.*'FixedSize\((\d+)\)'\]", t)
        rows = re.fullmatch(r"collections\.abc\.Sequence\[typing\.Annotated\[.*'FixedSize\((\d+)\)'\]\]", t)
        integers = "SupportsInt" in t or ("SupportsFloat" not in t)
        if rows:
            width = int(rows.group(1))
            if integers:
                return [[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 2]]  # a trefoil's PD
            return np.linspace(0.1, 1.2, 2 * width).reshape(2, width)
        if fixed:
            size = int(fixed.group(1))
            if "FixedSize(3)']], 'FixedSize(3)'" in t:
                return np.arange(1.0, 10.0).reshape(3, 3)
            return [2] * size if integers else [1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8][:size]
        return np.linspace(0.5, 1.5, n)
    if scalar_kind(parameter) and parameter.default not in (None, "None"):
        return ast.literal_eval(parameter.default)  # the function's own default
    if scalar_kind(parameter) == "__index__":
        if name.endswith("_mode"):
            return 0
        if name == "n":
            return matrix_order(n)
        return 8 if name in ("nsamples", "samples", "count", "num_samples", "truncation_M") else 2
    if scalar_kind(parameter) == "__float__":
        return 0.5
    if scalar_kind(parameter) == "__bool__":
        return False
    return bound.convertible_value(t)


# Calls whose derived arguments the function refuses, with the arguments it takes (by parameter name).
OVERRIDES: dict[str, Callable[[int], dict[str, Any]]] = {
    "curl3d_central": lambda n: {"vel": ring(64).reshape(4, 4, 4, 3)},
    "TrefoilOperator.spectral_density_histogram": lambda n: {"x_min": 0.0, "x_max": 2.0},
    "compute_polygonal_gauss": lambda n: {"same_curve": False},  # curve_b is read
    # A grid of positive width: the operators refuse the infinite matrix an empty interval gives.
    "TrefoilOperator.build_and_solve_node_anchored_operator": lambda n: {"u_min": 0.0, "u_max": 1.0},
    "TrefoilOperator.build_and_solve_trace_anchored_operator": lambda n: {"u_min": 0.0, "u_max": 1.0},
}

# Instances for the methods that take numbers in a container.
INSTANCES: dict[str, Callable[[], Any]] = {
    "MagnusBernoulliIntegrator": lambda: _native.MagnusBernoulliIntegrator(1.0, 0.5, 0.1, 1.0),
}


def valid_arguments(overload: bound.Overload, n: int = N) -> list[Any]:
    """Arguments for every parameter of `overload`, in order."""
    given = OVERRIDES.get(overload.name, lambda n: {})(n)
    return [given[p.name] if p.name in given else derived_value(p, n) for p in overload.parameters]


def instance(overload: bound.Overload) -> Any:
    """The object a method or a property setter is called on (None for other calls)."""
    if overload.kind not in ("method", "setter"):
        return None
    return INSTANCES.get(overload.owner.__name__, overload.owner)()


def entries() -> list[bound.Overload]:
    """Every overload that takes numbers in a container, but the enumerations' comparisons."""
    return [o for o in bound.overloads() if any(container_kind(p) for p in o.parameters)]
