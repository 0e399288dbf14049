#include "core/invariants/knot_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/invariants/gauss_pair_kernel.hpp"

namespace zuv {

namespace {

using detail::f64x2;
using detail::GaussSources;

// Segment j of the open chain (start point P_j, vector P_(j+1) − P_j) for
// j = 0 .. n−2.
GaussSources chain_segments(const Polyline& points) {
    GaussSources segments;
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        segments.push_back(points[j], points[j + 1] - points[j]);
    }
    return segments;
}

// Every row's sum continues the one before it: the whole double sum is a
// single running sum, i-major, j-minor, reproducible to the bit.
double writhe_sum(const Polyline& points, InterruptGate& gate) {
    const std::size_t n = points.size();
    const GaussSources segments = chain_segments(points);
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        sum = detail::gauss_row<f64x2>(sum, points[i], points[i + 1] - points[i], segments, i + 1, n - 1);
        gate.spend(n - i);
    }
    return sum;
}

// Both segments' endpoints lie strictly on opposite sides of the other's line.
bool segments_cross(const std::array<double, 2>& a0, const std::array<double, 2>& a1,
                    const std::array<double, 2>& b0, const std::array<double, 2>& b1) {
    const auto cross = [](double ux, double uy, double wx, double wy) { return ux * wy - uy * wx; };
    const double ax = a1[0] - a0[0], ay = a1[1] - a0[1];
    const double bx = b1[0] - b0[0], by = b1[1] - b0[1];
    const bool b_straddles_a =
        cross(ax, ay, b0[0] - a0[0], b0[1] - a0[1]) * cross(ax, ay, b1[0] - a0[0], b1[1] - a0[1]) < 0.0;
    const bool a_straddles_b =
        cross(bx, by, a0[0] - b0[0], a0[1] - b0[1]) * cross(bx, by, a1[0] - b0[0], a1[1] - b0[1]) < 0.0;
    return b_straddles_a && a_straddles_b;
}

}  // namespace

namespace detail {

std::int32_t round_linking_number(double linking) {
    // Halves away from zero; converting NaN or an out-of-range double to an
    // integer is undefined, so those are mapped first.
    const double rounded = std::round(linking);
    if (std::isnan(rounded)) return 0;
    if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

std::int64_t count_projected_crossings(const std::vector<std::array<double, 2>>& projected, InterruptGate& gate) {
    const std::size_t n = projected.size();
    if (n < 4) return 0;
    std::int64_t count = 0;
    const auto test_pair = [&](std::size_t a, std::size_t b) {
        const std::size_t i = std::min(a, b), k = std::max(a, b);
        if (k == i + 1 || (i == 0 && k == n - 1)) return;  // neighbours share a point
        if (segments_cross(projected[i], projected[i + 1], projected[k], projected[(k + 1) % n])) ++count;
    };
    const bool orderable = std::none_of(projected.begin(), projected.end(),
                                        [](const std::array<double, 2>& p) { return std::isnan(p[0]); });
    if (!orderable) {
        // NaN breaks the sort below; every pair is tested (and none crosses a NaN).
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = i + 1; k < n; ++k) test_pair(i, k);
            gate.spend(n - i);
        }
        return count;
    }
    // Segments sorted by their smallest x: a segment can only cross those that
    // start (in x) before it ends, so the scan of each stops there.
    struct Extent {
        double low, high;
        std::size_t index;
    };
    std::vector<Extent> extents(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = projected[i][0], x1 = projected[(i + 1) % n][0];
        extents[i] = {std::min(x0, x1), std::max(x0, x1), i};
    }
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.low < b.low; });
    for (std::size_t a = 0; a < n; ++a) {
        std::size_t b = a + 1;
        for (; b < n && extents[b].low <= extents[a].high; ++b) test_pair(extents[a].index, extents[b].index);
        gate.spend(b - a);
    }
    return count;
}

}  // namespace detail

double KnotDynamics::compute_writhe(const Polyline& points, const InterruptPoll& poll) {
    if (points.size() < 3) return 0.0;
    InterruptGate gate(poll);
    return writhe_sum(points, gate) / kTwoPi;
}

std::int32_t KnotDynamics::compute_linking_number(const Polyline& curve1, const Polyline& curve2,
                                                  const InterruptPoll& poll) {
    if (curve1.size() < 2 || curve2.size() < 2) return 0;
    const GaussSources segments = chain_segments(curve2);
    const std::size_t count = segments.x.size();
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < curve1.size(); ++i) {
        sum = detail::gauss_row<f64x2>(sum, curve1[i], curve1[i + 1] - curve1[i], segments, 0, count);
        gate.spend(count);
    }
    return detail::round_linking_number(sum / kFourPi);
}

double KnotDynamics::compute_twist(const Polyline& tangents, const Polyline& frame_vectors) {
    if (frame_vectors.size() < tangents.size()) {
        throw std::invalid_argument("compute_twist: frame vectors must have at least as many entries as tangents.");
    }
    const std::size_t n = tangents.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3 frame_change = v_mul(frame_vectors[k + 1] - frame_vectors[k - 1], 0.5);
        sum += v_dot(v_cross(tangents[k], frame_change), frame_vectors[k]);
    }
    return sum / kTwoPi;
}

double KnotDynamics::compute_centerline_helicity(const Polyline& points, const Polyline& /*second*/,
                                                 const InterruptPoll& poll) {
    return compute_writhe(points, poll);
}

std::vector<std::pair<std::int32_t, std::int32_t>> KnotDynamics::detect_reconnection_candidates(
    const Polyline& points, double threshold, const InterruptPoll& poll) {
    // Index neighbours closer than this along the chain are always near each
    // other and are not reconnection candidates.
    constexpr std::size_t kMinIndexGap = 5;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    InterruptGate gate(poll);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + kMinIndexGap; j < n; ++j) {
            if (threshold > v_norm(points[i] - points[j])) {
                pairs.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
            }
        }
        gate.spend(n - i);
    }
    return pairs;
}

KnotDynamics::FourierResult KnotDynamics::evaluate_fourier_series(const std::vector<FourierRow>& rows,
                                                                  const std::vector<double>& t,
                                                                  const InterruptPoll& poll) {
    FourierResult result;
    result.positions.reserve(t.size());
    result.tangents.reserve(t.size());
    InterruptGate gate(poll);
    for (const double parameter : t) {
        Vec3 position{0.0, 0.0, 0.0};
        Vec3 tangent{0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const double harmonic = static_cast<double>(j);
            const double c = std::cos(harmonic * parameter);
            const double s = std::sin(harmonic * parameter);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const double a = rows[j][2 * axis];
                const double b = rows[j][2 * axis + 1];
                position[axis] += a * c + b * s;
                tangent[axis] += harmonic * (-a * s + b * c);
            }
        }
        result.positions.push_back(position);
        result.tangents.push_back(tangent);
        gate.spend(rows.size() + 1);
    }
    return result;
}

double KnotDynamics::writhe_gauss_curve(const Polyline& points, const Polyline& tangents, const InterruptPoll& poll) {
    if (tangents.size() < points.size()) {
        throw std::invalid_argument("writhe_gauss_curve: tangents must have at least as many entries as points.");
    }
    const std::size_t n = points.size();
    GaussSources samples;
    for (std::size_t j = 0; j < n; ++j) samples.push_back(points[j], tangents[j]);
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum = detail::gauss_row<f64x2>(sum, points[i], tangents[i], samples, 0, i);
        sum = detail::gauss_row<f64x2>(sum, points[i], tangents[i], samples, i + 1, n);
        gate.spend(n);
    }
    // For n = 0 the step is infinite and the empty sum 0, so the result is NaN.
    const double step = kTwoPi / static_cast<double>(n);
    return step * step * sum / kFourPi;
}

std::int32_t KnotDynamics::estimate_crossing_number(const Polyline& points, std::int32_t directions,
                                                    std::int32_t seed, const InterruptPoll& poll) {
    // Offsets keeping the normalisations finite for a degenerate direction.
    constexpr double kNormGuard = 1e-12;
    std::mt19937 generator(static_cast<std::uint32_t>(seed));
    std::normal_distribution<double> normal(0.0, 1.0);
    const std::size_t n = points.size();
    // N·N exceeds int32 from N = 46,341 on; kept in 64 bits and saturated.
    std::int64_t best = static_cast<std::int64_t>(n) * static_cast<std::int64_t>(n);
    std::vector<std::array<double, 2>> projected(n);
    InterruptGate gate(poll);
    for (std::int32_t attempt = 0; attempt < directions; ++attempt) {
        const double gx = normal(generator);
        const double gy = normal(generator);
        const double gz = normal(generator);
        const Vec3 g{gx, gy, gz};
        const double g_norm = v_norm(g) + kNormGuard;
        const Vec3 d{g[0] / g_norm, g[1] / g_norm, g[2] / g_norm};
        const Vec3 axis = std::fabs(d[0]) > 0.9 ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0};
        const Vec3 across = v_cross(d, axis);
        const double across_norm = v_norm(across) + kNormGuard;
        const Vec3 u{across[0] / across_norm, across[1] / across_norm, across[2] / across_norm};
        const Vec3 v = v_cross(d, u);
        for (std::size_t i = 0; i < n; ++i) projected[i] = {v_dot(points[i], u), v_dot(points[i], v)};
        best = std::min(best, detail::count_projected_crossings(projected, gate));
        gate.spend(n);
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(best, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace zuv
