// The directed Hausdorff distance is a maximum over the points of `a` of a
// minimum over the segments of `b`, so its value does not depend on the order
// of either scan. The fast scan uses that freedom: it starts each point at the
// segment nearest to the previous point, leaves a point as soon as it cannot
// raise the maximum, and compares squared distances, taking one square root at
// the end (a correctly rounded square root is monotone, so the root of the
// extreme equals the extreme of the roots). Its result is the bits of the
// plain scan over every pair; the native tests hold that scan.
#include "core/invariants/polygonal_smooth_certificate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/knot_data/sha256.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Below this magnitude no difference, dot product or squared distance of two
// points can overflow, so with finite coordinates no NaN can arise in a
// point-segment distance.
constexpr double kSafeCoordinate = 1e150;

// Segment i of a closed polygon runs from point i - 1 to point i mod n
// (i = 1 .. n), kept as start, direction and squared length.
struct Segments {
    Polyline start;
    Polyline direction;
    std::vector<double> length_sq;
};

Segments closed_segments(const Polyline& points) {
    const std::size_t n = points.size();
    Segments segments;
    segments.start.reserve(n);
    segments.direction.reserve(n);
    segments.length_sq.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const Vec3& p = points[i - 1];
        const Vec3 d = v_sub(points[i % n], p);
        segments.start.push_back(p);
        segments.direction.push_back(d);
        segments.length_sq.push_back(v_dot(d, d));
    }
    return segments;
}

double squared_distance_to_segment(const Vec3& a, const Segments& segments, std::size_t i) {
    const Vec3& p = segments.start[i];
    const Vec3& d = segments.direction[i];
    const double length_sq = segments.length_sq[i];
    double t = length_sq > 0.0 ? v_dot(v_sub(a, p), d) / length_sq : 0.0;
    // A NaN parameter passes both tests and stays NaN.
    if (t < 0.0) {
        t = 0.0;
    }
    if (t > 1.0) {
        t = 1.0;
    }
    const Vec3 offset = v_sub(a, v_add(p, v_mul(d, t)));
    return v_dot(offset, offset);
}

bool all_coordinates_safe(const Polyline& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& point) {
        return std::all_of(point.begin(), point.end(),
                           [](double x) { return std::isfinite(x) && std::fabs(x) <= kSafeCoordinate; });
    });
}

// Every pair, a NaN distance making the result NaN.
double scan_every_pair(const Polyline& a, const Segments& segments, InterruptGate& gate) {
    const std::size_t m = segments.length_sq.size();
    double largest_sq = 0.0;
    for (const Vec3& point : a) {
        double nearest_sq = kInfinity;
        for (std::size_t i = 0; i < m; ++i) {
            const double distance_sq = squared_distance_to_segment(point, segments, i);
            if (std::isnan(distance_sq)) {
                return kNaN;
            }
            nearest_sq = std::min(nearest_sq, distance_sq);
        }
        largest_sq = std::max(largest_sq, nearest_sq);
        gate.spend(m);
    }
    return std::sqrt(largest_sq);
}

// Requires distances free of NaN: a point is left once a segment at most the
// running maximum away is found, as the rest of its scan could only lower its
// own minimum. Segments are visited outward from the previous point's nearest
// one (0, +1, -1, +2, ...), so neighbouring points of curves traversed in
// either sense find their segment within a few steps.
double scan_from_nearest(const Polyline& a, const Segments& segments, InterruptGate& gate) {
    const std::size_t m = segments.length_sq.size();
    double largest_sq = 0.0;
    std::size_t hint = 0;
    for (const Vec3& point : a) {
        double nearest_sq = kInfinity;
        std::size_t nearest_index = hint;
        std::size_t visited = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t step = (k + 1) / 2;
            const std::size_t i = (k % 2 == 1) ? (hint + step) % m : (hint + m - step) % m;
            const double distance_sq = squared_distance_to_segment(point, segments, i);
            ++visited;
            if (distance_sq < nearest_sq) {
                nearest_sq = distance_sq;
                nearest_index = i;
                if (nearest_sq <= largest_sq) {
                    break;
                }
            }
        }
        largest_sq = std::max(largest_sq, nearest_sq);
        hint = nearest_index;
        gate.spend(visited);
    }
    return std::sqrt(largest_sq);
}

// The curve's smallest radius of curvature as a curvature: +infinity for a
// radius that is zero or negative (a reversal or a repeated vertex).
double curvature_of(double minrad) { return minrad > 0.0 ? 1.0 / minrad : kInfinity; }

// NaN-propagating extremes, so a NaN figure reaches the final finiteness test.
double max_or_nan(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : std::max(a, b); }
double min_or_nan(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : std::min(a, b); }

Vec3 unit_chord(const Polyline& points, std::size_t j) {
    const Vec3 chord = v_sub(points[j % points.size()], points[j - 1]);
    // Past the range of the squares: chords of 1e160 had a length of inf
    // (unit chords of 0) and of 1e-170 one of 0.
    const double length = norm_past_range(chord);
    if (length == 0.0) {
        return {0.0, 0.0, 0.0};
    }
    return {chord[0] / length, chord[1] / length, chord[2] / length};
}

// Chords are compared index by index up to the shorter list's count, the
// shorter list's last chord being its closing one.
double largest_chord_difference(const Polyline& polygon, const Polyline& smooth) {
    const std::size_t n = std::min(polygon.size(), smooth.size());
    double largest = 0.0;
    for (std::size_t j = 1; j <= n; ++j) {
        largest = max_or_nan(largest, v_norm(v_sub(unit_chord(polygon, j), unit_chord(smooth, j))));
    }
    return largest;
}

// The symmetric Hausdorff bound of the two curves. Its scans compare squared
// distances, which for curves of size 2^512 and more overflowed (a NaN
// bound, the certificate Indeterminate) and for 2^-512 and less underflowed
// (a bound of 0). A bound within 2^-400 ... 2^400 has its square, and the
// squares it was the largest nearest of, in the normal range and is kept;
// else both curves are scanned again in units of their bounding box, a power
// of two, so the bound is the bits of size 1 scaled.
double hausdorff_bound(const Polyline& polygon, const Polyline& smooth, const InterruptPoll& poll) {
    const auto symmetric = [&poll](const Polyline& a, const Polyline& b) {
        return max_or_nan(PolygonalSmoothCertificateAPI::directed_hausdorff(a, b, poll),
                          PolygonalSmoothCertificateAPI::directed_hausdorff(b, a, poll));
    };
    const double plain = symmetric(polygon, smooth);
    if (plain >= 0x1p-400 && plain <= 0x1p400) {
        return plain;
    }
    const int exponent = cloud_frame({polygon, smooth}).exponent();
    if (exponent == 0) {
        return plain;
    }
    const ExactFrame frame(Vec3{0.0, 0.0, 0.0}, exponent);
    return frame.from_frame(symmetric(frame.to_frame(polygon), frame.to_frame(smooth)), 1);
}

}  // namespace

double PolygonalSmoothCertificateAPI::directed_hausdorff(const Polyline& a, const Polyline& b,
                                                         const InterruptPoll& poll) {
    if (a.empty()) {
        return 0.0;
    }
    if (b.empty()) {
        return kInfinity;
    }
    const Segments segments = closed_segments(b);
    InterruptGate gate(poll);
    if (all_coordinates_safe(a) && all_coordinates_safe(b)) {
        return scan_from_nearest(a, segments, gate);
    }
    return scan_every_pair(a, segments, gate);
}

std::string PolygonalSmoothCertificateAPI::fingerprint_points(const Polyline& pts) {
    return zuv::sha256_hex_of_points(pts);
}

PolygonalSmoothCertificate PolygonalSmoothCertificateAPI::evaluate(const Polyline& polygon_pts,
                                                                   const Polyline& smooth_pts, double tube_radius,
                                                                   double hausdorff_tol, double tangent_tol,
                                                                   double curvature_tol, const InterruptPoll& poll) {
    PolygonalSmoothCertificate certificate;
    certificate.polygon_hash = zuv::sha256_hex_of_points(polygon_pts);
    certificate.smooth_hash = zuv::sha256_hex_of_points(smooth_pts);

    // NaN fails every test; an infinite tolerance would pass every pair of
    // curves and an infinite radius none, so those are unusable too.
    const auto finite_at_least = [](double value, bool zero_allowed) {
        return std::isfinite(value) && (zero_allowed ? value >= 0.0 : value > 0.0);
    };
    if (polygon_pts.size() < 3 || !finite_at_least(curvature_tol, true) || !finite_at_least(tangent_tol, true) ||
        !finite_at_least(hausdorff_tol, true) || !finite_at_least(tube_radius, false) || smooth_pts.size() < 3) {
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }
    ResolvedTubeMetrics polygon_tube;
    ResolvedTubeMetrics smooth_tube;
    // An interruption from the poll ends the call; only a failing analysis
    // makes the certificate Indeterminate.
    RecordingPoll recording(poll);
    try {
        polygon_tube = ResolvedTubeGeometry::analyze(polygon_pts, 2, 1e-3, 1e-3, recording.poll());
        smooth_tube = ResolvedTubeGeometry::analyze(smooth_pts, 2, 1e-3, 1e-3, recording.poll());
    } catch (const std::exception&) {
        if (recording.interrupted()) throw;
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }

    certificate.hausdorff_bound = hausdorff_bound(polygon_pts, smooth_pts, poll);
    certificate.tangent_error = largest_chord_difference(polygon_pts, smooth_pts);
    certificate.curvature_error = std::fabs(curvature_of(polygon_tube.minrad) - curvature_of(smooth_tube.minrad));
    certificate.thickness_lower_bound = min_or_nan(polygon_tube.minrad, smooth_tube.minrad);

    const double figures[] = {certificate.hausdorff_bound, certificate.tangent_error, certificate.curvature_error,
                              certificate.thickness_lower_bound};
    if (!std::all_of(std::begin(figures), std::end(figures), [](double x) { return std::isfinite(x); })) {
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }
    const bool passes = certificate.thickness_lower_bound > tube_radius && certificate.tangent_error <= tangent_tol &&
                        certificate.hausdorff_bound <= hausdorff_tol && certificate.curvature_error <= curvature_tol;
    certificate.status = passes ? CertificateStatus::Pass : CertificateStatus::Fail;
    return certificate;
}

}  // namespace zuv
