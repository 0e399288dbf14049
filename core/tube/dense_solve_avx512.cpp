// The dense solve's kernels built for AVX-512 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/tube/dense_solve_kernels.hpp"

namespace zuv::tube::detail {

constinit const DenseSolveKernels kDenseSolveAvx512 = dense_solve_kernels_of<simd::f64x8>();

}  // namespace zuv::tube::detail
