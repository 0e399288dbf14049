// Hyperbolic volume of a knot complement from a planar-diagram code. The
// library has no solver of its own: the Python function of this name hands the
// code to an optional Python module; the native operation is a stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zuv {

// Always 0.0, whatever the code.
double hyperbolic_volume_from_pd(const std::vector<std::array<std::int32_t, 4>>& pd);

}  // namespace zuv
