#include "core/dynamics/polygonal_gauss.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/polygonal_gauss_kernels.hpp"

namespace zuv::knot {

namespace {

std::int32_t nearest_int32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);  // halves away from zero
    if (rounded >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

namespace detail {

PolygonColumns::PolygonColumns(const Polyline& curve) {
    const std::size_t n = curve.size();
    if (n == 0) {
        return;  // no segments: no row reads anything
    }
    for (auto* column : {&x, &y, &z, &edge_length}) {
        column->resize(n + kMaxLanes);
    }
    for (std::size_t k = 0; k < n + kMaxLanes; ++k) {
        const Vec3& p = curve[k % n];
        x[k] = p[0];
        y[k] = p[1];
        z[k] = p[2];
        const V3<double> edge = sub(splat_point<double>(curve[(k + 1) % n]), splat_point<double>(p));
        edge_length[k] = std::sqrt(dot(edge, edge));
    }
}

CurveExtent extent_of(const Polyline& curve_a, const Polyline& curve_b) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr CurveExtent kUnknown{kInf, kInf};
    Vec3 low{kInf, kInf, kInf}, high{-kInf, -kInf, -kInf};
    double coordinate = 0.0;
    for (const Polyline* curve : {&curve_a, &curve_b}) {
        for (const Vec3& p : *curve) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (!std::isfinite(p[axis])) {
                    return kUnknown;
                }
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
                coordinate = std::max(coordinate, std::fabs(p[axis]));
            }
        }
    }
    const Vec3 span{high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    const double reach2 = 4.0 * (span[0] * span[0] + span[1] * span[1] + span[2] * span[2]);
    return reach2 >= 0x1p-400 && reach2 <= 0x1p400 ? CurveExtent{reach2, coordinate} : kUnknown;
}

constinit const PolygonalGaussKernels kPolygonalGaussSse2 = polygonal_gauss_kernels_of<simd::f64x2>();

const PolygonalGaussKernels& polygonal_gauss_kernels(simd::Level level) {
    return simd::for_level(level, kPolygonalGaussSse2, kPolygonalGaussAvx2, kPolygonalGaussAvx512);
}

// Every scalar form is the baseline unit's.
double arcsine(double x) { return arcsine_lanes(x); }

void arcsines(std::span<const double> x, std::span<double> out) {
    if (out.size() != x.size()) {
        throw std::invalid_argument("arcsines: out must have as many elements as x");
    }
    polygonal_gauss_kernels(simd::active_level()).arcsines(x.data(), x.size(), out.data());
}

}  // namespace detail

double PolygonalGaussInvariants::segment_pair_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    using detail::splat_point;
    return detail::segment_pair_omega(splat_point<double>(p1), splat_point<double>(p2), splat_point<double>(p3),
                                      splat_point<double>(p4));
}

PolygonalGaussResult PolygonalGaussInvariants::evaluate(const Polyline& curve_a, const Polyline& curve_b,
                                                        bool same_curve, const InterruptPoll& poll) {
    PolygonalGaussResult result;
    const std::size_t m = curve_a.size();
    const std::size_t n = same_curve ? m : curve_b.size();
    if (m < 3 || curve_b.size() < 3) {
        return result;
    }
    const detail::PolygonColumns columns(same_curve ? curve_a : curve_b);
    const detail::CurveExtent extent = detail::extent_of(curve_a, same_curve ? curve_a : curve_b);
    const detail::PolygonalGaussKernels& kernels = detail::polygonal_gauss_kernels(simd::active_level());
    std::vector<double> contributions(n);
    InterruptGate gate(poll);
    // Pair terms are computed a row at a time, then added in (i, j) order.
    double signed_sum = 0.0;
    double absolute_sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        std::size_t first = 0, last = n;
        if (same_curve) {
            first = i + 2;
            last = i == 0 ? m - 1 : m;  // (0, m-1) are neighbours through the closing segment
        }
        if (first >= last) {
            continue;
        }
        kernels.row(curve_a[i], curve_a[(i + 1) % m], columns, extent, first, last, contributions.data());
        for (std::size_t k = 0; k < last - first; ++k) {
            signed_sum += contributions[k];
            absolute_sum += std::fabs(contributions[k]);
        }
        gate.spend(last - first);
    }
    const double divisor = same_curve ? kTwoPi : kFourPi;
    result.signed_integral = signed_sum / divisor;
    result.absolute_integral = absolute_sum / divisor;
    result.linking_integer_audit = nearest_int32(result.signed_integral);
    return result;
}

PolygonalGaussResult PolygonalGaussInvariants::writhe(const Polyline& curve, const InterruptPoll& poll) {
    return evaluate(curve, curve, true, poll);
}

PolygonalGaussResult PolygonalGaussInvariants::linking(const Polyline& curve_a, const Polyline& curve_b,
                                                       const InterruptPoll& poll) {
    return evaluate(curve_a, curve_b, false, poll);
}

}  // namespace zuv::knot
