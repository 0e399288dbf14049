"""Tolvane: knotted and linked vortex filaments.

Knot curves (Fourier series and an ideal-knot database compiled into the
module), vortex filament dynamics, tube geometry, knot invariants, particle-mass
models, spectral operators and research provenance. Everything lives in the
native extension `tolvane._native`; its public names are re-exported here.
"""

__version__ = "0.1.0"

from . import _native
from ._native import *  # noqa: F401,F403  (the module has no __all__ until list_bindings runs)
