"""Probes of the numeric sweep's rules beyond the sweep's own cases (see README.md)."""
