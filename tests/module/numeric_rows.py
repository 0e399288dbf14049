"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under module/:
`list_bindings` takes no real number, so the area has none."""

ROWS: list = []
