// The groups of the tube registration that live in sibling units; the order
// of all groups is written once, in `bind_resolved_tube_geometry`.
#pragma once

#include <pybind11/pybind11.h>

namespace zuv::tube_registration {

// SegmentPair ... ContactStressDiagnostics, the 13 record classes.
void register_records(pybind11::module_& m);

}  // namespace zuv::tube_registration
