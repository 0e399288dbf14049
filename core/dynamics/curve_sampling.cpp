#include "core/dynamics/curve_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"

namespace zuv::curve {

namespace {

// Smallest dense sample count of the arclength-uniform Fourier sampler, and
// the samples per unit of frequency above it.
constexpr std::size_t kMinDenseSamples = 4096;
constexpr double kDenseSamplesPerFrequency = 16.0;
// Guards the division by a zero-length segment (duplicate points).
constexpr double kMinSegmentLength = 1e-30;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parameter of sample i of n, formed as (i 2pi) / n so that every sampler
// places its points identically.
double parameter(std::size_t i, std::size_t n) {
    return (static_cast<double>(i) * kTwoPi) / static_cast<double>(n);
}

std::size_t dense_sample_count(const std::vector<FourierTerm>& terms) {
    double largest = 1.0;
    for (const FourierTerm& term : terms) {
        const double magnitude = std::fabs(term.k);
        // Checked before any count is formed: converting NaN, infinity or an
        // out-of-range double to an integer is undefined.
        if (!(magnitude <= kMaxDenseFrequency)) {
            throw std::invalid_argument(
                "sample_fourier: terms must have finite frequencies k with |k| <= 1048576.");
        }
        largest = std::max(largest, magnitude);
    }
    const auto scaled = static_cast<std::size_t>(kDenseSamplesPerFrequency * largest);
    return std::max(kMinDenseSamples, scaled);
}

}  // namespace

Polyline CurveSampling::resample_closed_arclength(const Polyline& given, std::size_t n) {
    Polyline out(n, Vec3{0.0, 0.0, 0.0});
    const std::size_t m = given.size();
    if (n == 0 || m < 2) {
        return out;
    }
    // A NaN or infinite coordinate leaves no length to divide: every sample
    // is NaN, not the origin of a polygon of length 0.
    if (!all_finite(given)) {
        std::fill(out.begin(), out.end(), Vec3{kNaN, kNaN, kNaN});
        return out;
    }
    // Measured in the polygon's exact frame: its edge lengths overflowed from
    // about 1e154 on and underflowed below 1e-154, and the 1e-30 floor of a
    // segment's length is one of the frame. The samples are the same bits,
    // scaled, wherever nothing left the range.
    const ExactFrame frame = edge_frame({given}, true);
    const Polyline& points = frame.is_identity() ? given : frame.to_frame(given);

    // cumulative[j]: arclength from points[0] to points[j mod m]; the last
    // entry is the closed length L including the closing edge.
    std::vector<double> cumulative(m + 1);
    cumulative[0] = 0.0;
    for (std::size_t j = 1; j <= m; ++j) {
        cumulative[j] = cumulative[j - 1] + v_norm(v_sub(points[j % m], points[j - 1]));
    }
    const double length = cumulative[m];
    if (!(length > 0.0)) {
        return out;
    }

    // Targets only grow, so the segment index is carried forward: one pass
    // over the segments for all n targets. A target exactly on a vertex ends
    // the earlier segment; targets past the last vertex use the closing edge.
    std::size_t segment = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double target = static_cast<double>(k) * length / static_cast<double>(n);
        while (segment < m - 1 && target > cumulative[segment + 1]) {
            ++segment;
        }
        const double segment_length = cumulative[segment + 1] - cumulative[segment];
        const double t = (target - cumulative[segment]) / std::max(segment_length, kMinSegmentLength);
        const Vec3& start = points[segment];
        const Vec3& end = points[(segment + 1) % m];
        out[k] = frame.point_from_frame(v_add(start, v_mul(v_sub(end, start), t)));
    }
    return out;
}

Polyline CurveSampling::reverse_traversal(const Polyline& points) {
    return Polyline(points.rbegin(), points.rend());
}

Polyline CurveSampling::sample_fourier_parametric(const std::vector<FourierTerm>& terms, std::size_t n) {
    Polyline out(n, Vec3{0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const double t = parameter(i, n);
        Vec3& point = out[i];
        // Terms summed in their given order, so results are reproducible to the bit.
        for (const FourierTerm& term : terms) {
            const double angle = t * term.k;
            const double cos_kt = std::cos(angle);
            const double sin_kt = std::sin(angle);
            for (std::size_t d = 0; d < 3; ++d) {
                point[d] += cos_kt * term.A[d] + sin_kt * term.B[d];
            }
        }
    }
    return out;
}

Polyline CurveSampling::sample_fourier(const std::vector<FourierTerm>& terms, std::size_t n, bool arclength_uniform) {
    if (!arclength_uniform) {
        return sample_fourier_parametric(terms, n);
    }
    const Polyline dense = sample_fourier_parametric(terms, dense_sample_count(terms));
    return resample_closed_arclength(dense, n);
}

Polyline CurveSampling::sample_circle(std::size_t n, double R, double z) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = parameter(i, n);
        out[i] = Vec3{R * std::cos(t), R * std::sin(t), z};
    }
    return out;
}

}  // namespace zuv::curve
