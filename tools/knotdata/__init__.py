"""Generator and verifier of the project's knot data under resources/ (run as python -m tools.knotdata)."""
