"""Build step: the compiled-in .fseries knot map."""
