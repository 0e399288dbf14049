"""The kelmfield kernel registration as a whole: its fifteen functions, their order, keywords and defaults.

The behaviour of each function is tested with its topic (filament systems, clearance, curve
geometry, continuous reach); this file pins the surface they share.
"""

from __future__ import annotations

import pytest

from tolvane import _native

# name, argument names, defaults as pybind11 prints them; in registration order.
REGISTRATION = [
    ("resample_closed_curve", ["points", "n"], {}),
    ("sample_curve", ["points", "n", "arclength_uniform"], {"arclength_uniform": "True"}),
    ("sample_circle", ["n", "R", "z"], {"R": "1.0", "z": "0.0"}),
    ("compute_polygonal_gauss", ["curve_a", "curve_b", "same_curve"], {"curve_b": "None", "same_curve": "True"}),
    ("analyze_resolved_tube_clearance", ["curves", "core_radius"], {"core_radius": "0.0"}),
    ("compute_topology_clearance", ["curves", "core_radius"], {"core_radius": "0.0"}),
    ("compute_continuous_reach", ["curves"], {}),
    ("analyze_smooth_resolved_tube", ["curves", "length_abs_tol", "length_rel_tol"],
     {"length_abs_tol": "1e-10", "length_rel_tol": "1e-10"}),
    ("compute_filament_velocity", ["filaments", "options"], {"options": "{}"}),
    ("compute_regularized_mutual_velocity", ["filaments", "options"], {"options": "{}"}),
    ("rk4_step", ["filaments", "dt", "options"], {"options": "{}"}),
    ("estimate_cfl_dt", ["filaments", "options", "cfl"], {"options": "{}", "cfl": "0.5"}),
    ("guard_topology_step", ["before", "after", "contact_threshold", "max_displacement", "core_radius"],
     {"core_radius": "0.0"}),
    ("compute_intrinsic_frame", ["points", "weights"], {"weights": "None"}),
    ("compute_rigid_motion", ["points", "velocity", "weights"], {"weights": "None"}),
]


@pytest.mark.parametrize("name, arguments, defaults", REGISTRATION, ids=[row[0] for row in REGISTRATION])
def test_keywords_and_defaults_without_doc_strings(name, arguments, defaults, overloads, signature_arguments,
                                                  signature_defaults):
    [(signature, doc)] = overloads(getattr(_native, name))
    assert signature_arguments(signature) == arguments
    assert signature_defaults(signature) == defaults
    assert doc == ""


def test_registration_order():
    names = [row[0] for row in REGISTRATION]
    assert [name for name in vars(_native) if name in set(names)] == names

