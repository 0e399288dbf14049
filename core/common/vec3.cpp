// Layout guarantees the rest of the library builds on: point arrays are copied
// to and from NumPy (N, 3) float64 buffers with a single memcpy.
#include "core/common/vec3.hpp"

#include <type_traits>

namespace zuv {

static_assert(sizeof(Vec3) == 3 * sizeof(double), "Vec3 must be three packed doubles");
static_assert(std::is_trivially_copyable_v<Vec3>, "Vec3 must be trivially copyable");
static_assert(std::is_standard_layout_v<Vec3>, "Vec3 must have standard layout");

}  // namespace zuv
