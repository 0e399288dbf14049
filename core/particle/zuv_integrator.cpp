#include "core/particle/zuv_integrator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/common/exact_frame.hpp"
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

// Loops from this length up have their pair sum taken in a smaller unit.
constexpr double kLeastScaledLength = 0x1p481;
// The largest unit exponent: r_c^2 2^(-2 e) stays a normal double.
constexpr int kMostScaledExponent = 461;

// The pair sum's terms are at most |d_k| |d_j| / r_c, and |p_k - p_j| at most
// L / 2 on a closed loop, so the sum and every operand of the kernel lie
// below L^2 / r_c < 2^(2 lambda + 52) for L < 2^(lambda + 1): below 2^1012
// under 2^481, where the plain sum stays. Past it the sum overflowed: a ring
// of 40 edges scaled by 2^500 had a fluid mass of inf, from 2^514 NaN
// (|d_k|^2 inf), while the mass stays a double up to about 2^552. Longer
// loops are read in units of 2^e with e = 2 lambda - 960, which brings the
// bound back to 2^1012: points, segments and r_c^2 scale exactly by powers of
// two, so every term is the plain one's times 2^-e, to the bit wherever
// neither meets a subnormal, and the mass is scaled back once. Past
// lambda = 710 (the mass far beyond the doubles but for a tiny chi_spin) e
// stays 461 and the sum may overflow. A NaN or infinite length keeps the
// plain sum.
int pair_sum_exponent(double length) {
    if (!(length >= kLeastScaledLength && length <= std::numeric_limits<double>::max())) {
        return 0;
    }
    return std::min(2 * binary_exponent(length) - 960, kMostScaledExponent);
}

void scale_segments(detail::MassSegments& s, int exponent) {
    for (auto* v : {&s.px, &s.py, &s.pz, &s.dx, &s.dy, &s.dz}) {
        for (double& x : *v) {
            x = std::ldexp(x, -exponent);
        }
    }
}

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
    detail::MassSegments s = closed_segments(points);
    const std::size_t n = points.size();

    // Edges whose squares leave the double range are measured past it: a
    // loop of size 2^600 had a core mass of inf, one of 2^-600 of 0.
    const double length = norm_sum_past_range([&](const auto& norm) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += norm(Vec3{s.dx[i], s.dy[i], s.dz[i]});
        }
        return sum;
    });

    const int unit = pair_sum_exponent(length);
    if (unit != 0) {
        scale_segments(s, unit);
    }
    const double core_radius_squared = std::ldexp(kCoreRadiusSquared, -2 * unit);

    const detail::MassKernels& kernels = detail::mass_kernels(simd::active_level());
    std::vector<double> rows(kernels.block);
    InterruptGate gate(poll);
    double pair_sum = 0.0;
    for (std::size_t first = 0; first < n; first += kernels.block) {
        const std::size_t count = std::min(kernels.block, n - first);
        kernels.inner_sums(s, core_radius_squared, first, count, rows.data());
        // Rows are added in k order, one completed inner sum at a time.
        for (std::size_t t = 0; t < count; ++t) {
            pair_sum += rows[t];
        }
        gate.spend(count * n);
    }

    core = static_cast<double>(static_cast<long double>(length) * kCoreMassPerLength);
    fluid = (chi_spin * chi_spin * kFluidPrefactor) * pair_sum / kSpeedOfLightSquared;
    if (unit != 0) {
        fluid = std::ldexp(fluid, unit);
    }
}

}  // namespace zuv
