// The Biot–Savart kernels built for AVX2 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/dynamics/biot_savart_kernels.hpp"

namespace zuv::detail {

constinit const BiotSavartKernels kBiotSavartAvx2 = biot_savart_kernels_of<simd::f64x4, 4>();

}  // namespace zuv::detail
