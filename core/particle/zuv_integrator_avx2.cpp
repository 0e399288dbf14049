// The filament mass row sums built for AVX2 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/particle/zuv_integrator_kernels.hpp"

namespace zuv::detail {

constinit const MassKernels kMassAvx2 = mass_kernels_of<simd::f64x4, 4>();

}  // namespace zuv::detail
