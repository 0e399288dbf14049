// The field grid kernels built for AVX-512 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/dynamics/field_kernels_lanes.hpp"

namespace zuv::detail {

constinit const FieldGridKernels kFieldGridAvx512 = field_grid_kernels_of<simd::f64x8, 4>();

}  // namespace zuv::detail
