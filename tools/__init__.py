"""Data generators and build-time source generators (never imported by the library)."""
