// The filament velocity kernel built for AVX2 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/dynamics/filament_velocity_kernels.hpp"

namespace zuv::filament::detail {

constinit const FilamentKernels kFilamentAvx2 = filament_kernels_of<simd::f64x4, 4>();

}  // namespace zuv::filament::detail
