"""Records of the knot mass models built with chosen fields, for the mass-model tests."""

from __future__ import annotations

from tolvane import _native


def filled(cls, **fields):
    """cls() with the given fields assigned."""
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record


def knot(**fields):
    return filled(_native.KnotInvariants, **fields)


def simple(**weights):
    return _native.SimpleInvariantXiModel(filled(_native.SimpleInvariantXiModelParams, **weights))


def canonical(**weights):
    return _native.ZUVCanonicalXiModel(filled(_native.ZUVCanonicalXiModelParams, **weights))
