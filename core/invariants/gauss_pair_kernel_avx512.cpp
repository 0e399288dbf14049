// The Gauss row kernel built for AVX-512 (the build gives this unit its target's
// flags by its name); run only where the processor has them.
#include "core/invariants/gauss_pair_kernel.hpp"

namespace zuv::detail {

constinit const GaussKernels kGaussAvx512 = gauss_kernels_of<simd::f64x8>();

}  // namespace zuv::detail
