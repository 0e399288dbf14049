// The dense solve's kernels built for AVX2 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/tube/dense_solve_kernels.hpp"

namespace zuv::tube::detail {

constinit const DenseSolveKernels kDenseSolveAvx2 = dense_solve_kernels_of<simd::f64x4>();

}  // namespace zuv::tube::detail
