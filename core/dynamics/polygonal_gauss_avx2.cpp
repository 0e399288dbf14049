// The polygonal Gauss kernels built for AVX2 (the build gives this unit its
// target's flags by its name); run only where the processor has them.
#include "core/dynamics/polygonal_gauss_kernels.hpp"

namespace zuv::knot::detail {

constinit const PolygonalGaussKernels kPolygonalGaussAvx2 = polygonal_gauss_kernels_of<simd::f64x4>();

}  // namespace zuv::knot::detail
