"""Shared fixtures for the test suite."""

from __future__ import annotations

import pytest


@pytest.fixture(scope="session")
def native():
    """The extension module."""
    from tolvane import _native

    return _native
