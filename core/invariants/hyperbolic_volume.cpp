/*
 * Returns 0.0 for every planar-diagram code without reading it.
 */
#include "core/invariants/hyperbolic_volume.hpp"

namespace zuv {

double hyperbolic_volume_from_pd(const std::vector<std::array<std::int32_t, 4>>& /*pd*/) { return 0.0; }

}  // namespace zuv
