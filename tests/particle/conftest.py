"""Helpers for the Python surface of the particle-model classes."""

from __future__ import annotations

import re

import pytest


def rendered_parameters(function) -> list[str]:
    """`name=default` (or `name`) per parameter, as pybind11 writes the signature line."""
    first_line = function.__doc__.strip().split("\n")[0]
    match = re.fullmatch(re.escape(function.__name__) + r"\((.*)\) -> .*", first_line)
    assert match, first_line
    parameters = []
    for part in re.split(r", (?=\w+: )", match.group(1)) if match.group(1) else []:
        head, _, default = part.partition(" = ")
        parameters.append(head.split(":")[0] + ("=" + default if default else ""))
    return parameters


def surface(namespace) -> list[tuple[str, list[str]]]:
    """Public callables of a class or module in registration order, with their parameters."""
    return [
        (name, rendered_parameters(getattr(namespace, name)))
        for name, value in vars(namespace).items()
        if not name.startswith("_") and callable(getattr(namespace, name)) and not isinstance(value, type)
    ]


def public_names(namespace) -> list[str]:
    return [name for name in vars(namespace) if not name.startswith("_")]


@pytest.fixture(scope="session")
def static_surface():
    """static_surface(cls): [(method, ["arg", "arg=default", ...]), ...] in registration order."""
    return surface


@pytest.fixture(scope="session")
def registered_names():
    """registered_names(obj): public names of a module or class in registration order."""
    return public_names


@pytest.fixture(scope="session")
def parameters():
    """parameters(function): ["arg", "arg=default", ...] from its pybind11 signature line."""
    return rendered_parameters
