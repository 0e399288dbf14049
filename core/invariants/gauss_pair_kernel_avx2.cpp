// The Gauss row kernel built for AVX2 (the build gives this unit its target's
// flags by its name); run only where the processor has them.
#include "core/invariants/gauss_pair_kernel.hpp"

namespace zuv::detail {

constinit const GaussKernels kGaussAvx2 = gauss_kernels_of<simd::f64x4>();

}  // namespace zuv::detail
