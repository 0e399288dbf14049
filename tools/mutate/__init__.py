"""Mutation testing of the C++ core: `python -m tools.mutate` (see README.md)."""
