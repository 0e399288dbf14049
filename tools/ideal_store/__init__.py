"""Build step: the compiled-in ideal-file store."""
