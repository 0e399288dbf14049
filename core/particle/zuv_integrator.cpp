#include "core/particle/zuv_integrator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/common/scaled_vec3.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/particle/zuv_integrator_kernels.hpp"

namespace zuv {

namespace detail {

constinit const MassKernels kMassSse2 = mass_kernels_of<simd::f64x2, 4>();

const MassKernels& mass_kernels(simd::Level level) {
    return simd::for_level(level, kMassSse2, kMassAvx2, kMassAvx512);
}

}  // namespace detail

namespace {

// Core mass per unit length, kg/m. The product with the length is formed in
// extended precision and rounded once.
constexpr long double kCoreMassPerLength = 2.428211382846244304e-11L;
// rho_f Gamma^2 / (8 pi) with rho_f = 7e-07 kg/m^3, Gamma = 2 pi r_c v_swirl.
constexpr double kFluidPrefactor = 2.6117619251066605e-24;
// r_c^2 in m^2, the regularisation of the Neumann kernel.
constexpr double kCoreRadiusSquared = 1.985196939949829e-30;
constexpr double kSpeedOfLightSquared = 8.987551787368176e16;

detail::MassSegments closed_segments(const Polyline& points) {
    const std::size_t n = points.size();
    detail::MassSegments s;
    for (auto* v : {&s.px, &s.py, &s.pz, &s.dx, &s.dy, &s.dz}) {
        v->resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d = v_sub(points[(i + 1) % n], points[i]);
        s.px[i] = points[i][0];
        s.py[i] = points[i][1];
        s.pz[i] = points[i][2];
        s.dx[i] = d[0];
        s.dy[i] = d[1];
        s.dz[i] = d[2];
    }
    return s;
}

}  // namespace

void compute_zuv_mass(const Polyline& points, double chi_spin, double& core, double& fluid,
                      const InterruptPoll& poll) {
    const detail::MassSegments s = closed_segments(points);
    const std::size_t n = points.size();

    // Each edge keeps v_norm's bits wherever its square is a normal double:
    // the plain root of summed squares gave a loop of 1e180 m an infinite core
    // mass and one of 1e-180 m none, so the core mass is the length times a
    // constant at every size.
    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        length += norm_past_range({s.dx[i], s.dy[i], s.dz[i]});
    }

    const detail::MassKernels& kernels = detail::mass_kernels(simd::active_level());
    std::vector<double> rows(kernels.block);
    InterruptGate gate(poll);
    double pair_sum = 0.0;
    for (std::size_t first = 0; first < n; first += kernels.block) {
        const std::size_t count = std::min(kernels.block, n - first);
        kernels.inner_sums(s, kCoreRadiusSquared, first, count, rows.data());
        // Rows are added in k order, one completed inner sum at a time.
        for (std::size_t t = 0; t < count; ++t) {
            pair_sum += rows[t];
        }
        gate.spend(count * n);
    }

    core = static_cast<double>(static_cast<long double>(length) * kCoreMassPerLength);
    fluid = (chi_spin * chi_spin * kFluidPrefactor) * pair_sum / kSpeedOfLightSquared;
}

}  // namespace zuv
