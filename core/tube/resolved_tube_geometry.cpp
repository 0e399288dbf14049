#include "core/tube/resolved_tube_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/tube/segment_pair_search.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv {

using tube::detail::clamp;
using tube::detail::clamp01;
using tube::detail::dist;
using tube::detail::eps_d;
using tube::detail::pi_d;
using tube::detail::wrap_index;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// a·e − b² of two segments carries a rounding error of a few units of
// 1e-16·a·e, so for segments a few units long, parallel ones give values far
// above the absolute 1e-14 of the parallel test, and closest points solved
// from that noise are arbitrary points of the segments (distances off by the
// segments' length). Below this fraction of a·e (an angle under about 1e-6
// rad) a pair is taken as parallel; the parallel branch is exact for parallel
// segments and off by at most the length times that angle otherwise.
constexpr double nearly_parallel = 0x1p-40;

static_assert(ResolvedTubeGeometry::max_edge_pairs == 16777216, "the refusal texts name the bound");

// Edge k joins vertex k to vertex (k + 1) mod N.
std::vector<double> edge_lengths(const Polyline& points) {
    const std::size_t n = points.size();
    std::vector<double> lengths(n);
    for (std::size_t k = 0; k < n; ++k) {
        lengths[k] = dist(points[(k + 1) % n], points[k]);
    }
    return lengths;
}

// Summed in edge order, so every statistic divides the same total.
double sum_of(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    return sum;
}

double relative_std_of(const std::vector<double>& lengths, double mean) {
    double squares = 0.0;
    for (const double len : lengths) {
        squares += (len - mean) * (len - mean);
    }
    return std::sqrt(squares / static_cast<double>(lengths.size())) / mean;
}

double max_relative_deviation_of(const std::vector<double>& lengths, double mean) {
    double largest = 0.0;
    for (const double len : lengths) {
        largest = std::max(largest, std::abs(len / mean - 1.0));
    }
    return largest;
}

// The lengths of the edges into and out of vertex i (N >= 3) and the turning
// angle between them: everything the vertex minrad and kink records need.
struct Corner {
    double d1 = 0.0;
    double d2 = 0.0;
    double theta = 0.0;
};

Corner corner_at(const Polyline& points, std::size_t i) {
    const std::size_t n = points.size();
    const std::size_t cur = i % n;
    // wrap_index(i - 1, n) taken from i mod n, which cannot overflow.
    const Vec3& prev = points[wrap_index(static_cast<std::int64_t>(cur) - 1, n)];
    const Vec3& here = points[cur];
    const Vec3& next = points[(cur + 1) % n];
    return {dist(here, prev), dist(next, here), ResolvedTubeGeometry::turning_angle(prev, here, next)};
}

double minrad_of(const Corner& corner) {
    if (corner.d1 <= eps_d || corner.d2 <= eps_d) {
        return 0.0;
    }
    if (corner.theta <= eps_d) {
        return infinity;
    }
    return std::min(corner.d1, corner.d2) / (2.0 * std::tan(corner.theta / 2.0));
}

KinkRecord kink_of(const Corner& corner, std::size_t vertex) {
    KinkRecord kink;
    kink.vertex = vertex;
    kink.turning_angle = corner.theta;
    // Straight on, or next to an edge of length <= 1e-14 (which makes theta 0).
    if (corner.theta <= eps_d) {
        kink.minrad_minus = infinity;
        kink.minrad_plus = infinity;
        kink.minrad = infinity;
        return kink;
    }
    const double t = 2.0 * std::tan(corner.theta / 2.0);
    kink.minrad_minus = corner.d1 / t;
    kink.minrad_plus = corner.d2 / t;
    kink.minrad = std::min(kink.minrad_minus, kink.minrad_plus);
    return kink;
}

// A NaN or infinite coordinate makes every distance through it NaN, and NaN
// fails every comparison of the minimum searches: the pair drops out and the
// analysis reports a finite thickness of a tube it never measured.
void check_finite_points(const Polyline& points) {
    for (const Vec3& p : points) {
        if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
            throw std::invalid_argument("points must have finite coordinates.");
        }
    }
}

// A NaN tolerance passes a `< 0` check and then silently keeps no contact.
void check_finite_tolerance(double tol, const char* message) {
    if (!std::isfinite(tol)) {
        throw std::invalid_argument(message);
    }
}

void check_analyze_arguments(const Polyline& points, double contact_tol, double equilateral_tol) {
    if (points.size() < 3) {
        throw std::invalid_argument("analyze requires at least 3 points.");
    }
    if (contact_tol < 0.0) {
        throw std::invalid_argument("contact_tol must be non-negative.");
    }
    check_finite_tolerance(contact_tol, "contact_tol must be finite.");
    if (equilateral_tol < 0.0) {
        throw std::invalid_argument("equilateral_tol must be non-negative.");
    }
    check_finite_tolerance(equilateral_tol, "equilateral_tol must be finite.");
    check_finite_points(points);
}

// Every corner of the polygon (N >= 3), measured once for both the minrad
// and the kinks, as `global_minrad` and `kink_at_vertex` would measure it.
struct VertexCorners {
    std::vector<Corner> at;
    double minrad = infinity;
};

VertexCorners vertex_corners(const Polyline& points) {
    VertexCorners corners;
    corners.at.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        corners.at[i] = corner_at(points, i);
        corners.minrad = std::min(corners.minrad, minrad_of(corners.at[i]));
    }
    return corners;
}

// Steps after the edge-pair search: `min_dcsd` is the smallest distance of
// the candidate list for tolerance 0, `widened` holds (at least) the
// candidates for `contact_tol` that are struts.
ResolvedTubeMetrics assemble_metrics(const Polyline& points, double contact_tol, double equilateral_tol,
                                     const VertexCorners& corners, double min_dcsd,
                                     std::vector<SegmentPair> widened) {
    const std::size_t n = points.size();
    ResolvedTubeMetrics tube;
    const std::vector<double> lengths = edge_lengths(points);
    tube.length = sum_of(lengths);
    tube.edge_length_mean = tube.length / static_cast<double>(n);
    if (!(tube.edge_length_mean <= 0.0)) {
        tube.edge_length_rel_std = relative_std_of(lengths, tube.edge_length_mean);
        tube.edge_length_max_rel_dev = max_relative_deviation_of(lengths, tube.edge_length_mean);
    }
    tube.equilateral_ok = tube.edge_length_max_rel_dev <= equilateral_tol;
    tube.minrad = corners.minrad;

    tube.min_dcsd = min_dcsd;
    tube.half_min_dcsd = min_dcsd / 2.0;
    tube.thickness_rad = std::min(tube.half_min_dcsd, tube.minrad);
    tube.reach_rad = tube.thickness_rad;

    const bool thickness_usable = tube::detail::usable_thickness(tube.thickness_rad);
    if (thickness_usable) {
        tube.ropelength_rad = tube.length / tube.thickness_rad;
        tube.ropelength_diam = 0.5 * tube.ropelength_rad;
    }
    tube.lower_bound_ok = tube.ropelength_rad <= 0.0 ||
                          tube.ropelength_rad + 1e-9 >= ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad();
    if (!thickness_usable) {
        return tube;
    }
    const double contact_limit = tube::detail::contact_limit(tube.thickness_rad, contact_tol);
    // Filtered in place: the struts can number millions.
    std::erase_if(widened,
                  [contact_limit](const SegmentPair& pair) { return !(pair.distance / 2.0 <= contact_limit); });
    tube.struts = std::move(widened);
    for (std::size_t i = 0; i < n; ++i) {
        KinkRecord kink = kink_of(corners.at[i], i);
        if (kink.minrad <= contact_limit) {
            tube.kinks.push_back(kink);
        }
    }
    return tube;
}

}  // namespace

double ResolvedTubeGeometry::length(const Polyline& points) {
    if (points.size() < 2) {
        return 0.0;
    }
    return sum_of(edge_lengths(points));
}

double ResolvedTubeGeometry::edge_length_mean(const Polyline& points) {
    if (points.size() < 2) {
        return 0.0;
    }
    return length(points) / static_cast<double>(points.size());
}

double ResolvedTubeGeometry::edge_length_relative_std(const Polyline& points) {
    const double mean = edge_length_mean(points);
    if (points.size() < 2 || mean <= 0.0) {
        return 0.0;
    }
    return relative_std_of(edge_lengths(points), mean);
}

double ResolvedTubeGeometry::edge_length_max_relative_deviation(const Polyline& points) {
    const double mean = edge_length_mean(points);
    if (points.size() < 2 || mean <= 0.0) {
        return 0.0;
    }
    return max_relative_deviation_of(edge_lengths(points), mean);
}

double ResolvedTubeGeometry::turning_angle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 u = v_sub(b, a);
    const Vec3 v = v_sub(c, b);
    const double nu = v_norm(u);
    const double nv = v_norm(v);
    if (!(nu > eps_d && nv > eps_d)) {
        return 0.0;
    }
    return std::acos(clamp(v_dot(u, v) / (nu * nv), -1.0, 1.0));
}

double ResolvedTubeGeometry::minrad_at_vertex(const Polyline& points, std::size_t i) {
    if (points.size() < 3) {
        return 0.0;
    }
    return minrad_of(corner_at(points, i));
}

KinkRecord ResolvedTubeGeometry::kink_at_vertex(const Polyline& points, std::size_t i) {
    if (points.size() < 3) {
        throw std::invalid_argument("kink_at_vertex requires at least 3 points.");
    }
    return kink_of(corner_at(points, i), i % points.size());
}

double ResolvedTubeGeometry::global_minrad(const Polyline& points) {
    if (points.size() < 3) {
        return 0.0;
    }
    double smallest = infinity;
    for (std::size_t i = 0; i < points.size(); ++i) {
        smallest = std::min(smallest, minrad_at_vertex(points, i));
    }
    return smallest;
}

double ResolvedTubeGeometry::segment_segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                                      const Vec3& q1, double* s_out, double* t_out) {
    const Vec3 u = v_sub(p1, p0);
    const Vec3 v = v_sub(q1, q0);
    const Vec3 w = v_sub(p0, q0);
    const double a = v_dot(u, u);
    const double e = v_dot(v, v);
    const double b = v_dot(u, v);
    const double c = v_dot(u, w);
    const double f = v_dot(v, w);

    double s = 0.0;
    double t = 0.0;
    double distance = 0.0;
    if (a <= eps_d && e <= eps_d) {
        distance = dist(p0, q0);
    } else if (e <= eps_d) {
        s = clamp01(-c / a);
        distance = dist(v_add(p0, v_mul(u, s)), q0);
    } else if (a <= eps_d) {
        t = clamp01(f / e);
        distance = dist(p0, v_add(q0, v_mul(v, t)));
    } else {
        // Numerators and denominators of s and t, clamped edge by edge.
        double sN = 0.0;
        double sD = 1.0;
        double tN = f;
        double tD = e;
        const double D = a * e - b * b;
        if (!(D < eps_d) && !(D <= nearly_parallel * a * e)) {
            sD = D;
            tD = D;
            sN = b * f - e * c;
            tN = a * f - b * c;
            if (sN < 0.0) {
                sN = 0.0;
                tN = f;
                tD = e;
            } else if (sN > sD) {
                sN = sD;
                tN = f + b;
                tD = e;
            }
        }
        if (tN < 0.0) {
            tN = 0.0;
            if (-c < 0.0) {
                sN = 0.0;
            } else if (-c > a) {
                sN = sD;
            } else {
                sN = -c;
                sD = a;
            }
        } else if (tN > tD) {
            tN = tD;
            if (b - c < 0.0) {
                sN = 0.0;
            } else if (b - c > a) {
                sN = sD;
            } else {
                sN = b - c;
                sD = a;
            }
        }
        s = clamp01(std::abs(sN) < eps_d ? 0.0 : sN / sD);
        t = clamp01(std::abs(tN) < eps_d ? 0.0 : tN / tD);
        distance = dist(v_add(p0, v_mul(u, s)), v_add(q0, v_mul(v, t)));
    }
    if (s_out != nullptr) {
        *s_out = s;
    }
    if (t_out != nullptr) {
        *t_out = t;
    }
    return distance;
}

std::vector<SegmentPair> ResolvedTubeGeometry::dcsd_candidates(const Polyline& points, int skip_neighbors,
                                                               double distance_tol, const InterruptPoll& poll) {
    check_finite_tolerance(distance_tol, "distance_tol must be finite.");
    check_finite_points(points);
    tube::detail::NearSegmentPairs pairs =
        tube::detail::near_segment_pairs(points, skip_neighbors, {distance_tol}, poll);
    if (pairs.too_many) {
        throw std::invalid_argument("points: more than 16777216 edge pairs lie within distance_tol of the minimal "
                                    "distance.");
    }
    return std::move(pairs.candidates);
}

namespace {

ResolvedTubeMetrics analyze_pruned(const Polyline& points, int skip_neighbors, bool by_arclength, double contact_tol,
                                   double equilateral_tol, const InterruptPoll& poll) {
    check_analyze_arguments(points, contact_tol, equilateral_tol);
    // The vertex minrad bounds the thickness, so the search stores only the
    // pairs that can be struts: none at all when a repeated vertex or a
    // reversal makes the thickness 0, which coincident points always do.
    const VertexCorners corners = vertex_corners(points);
    tube::detail::NearSegmentPairs pairs = tube::detail::near_segment_pairs(
        points, skip_neighbors,
        {.distance_tol = contact_tol, .struts_only = true, .minrad = corners.minrad, .by_arclength = by_arclength},
        poll);
    if (pairs.too_many) {
        throw std::invalid_argument("points: more than 16777216 struts lie within contact_tol of the thickness.");
    }
    return assemble_metrics(points, contact_tol, equilateral_tol, corners, pairs.min_distance,
                            std::move(pairs.candidates));
}

}  // namespace

ResolvedTubeMetrics ResolvedTubeGeometry::analyze(const Polyline& points, int skip_neighbors, double contact_tol,
                                                  double equilateral_tol, const InterruptPoll& poll) {
    return analyze_pruned(points, skip_neighbors, false, contact_tol, equilateral_tol, poll);
}

ResolvedTubeMetrics ResolvedTubeGeometry::analyze_by_arclength(const Polyline& points, double contact_tol,
                                                               double equilateral_tol, const InterruptPoll& poll) {
    return analyze_pruned(points, 1, true, contact_tol, equilateral_tol, poll);
}

double ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad() { return 4.0 * pi_d + 2.0 * pi_d * std::sqrt(2.0); }

double ResolvedTubeGeometry::radius_to_diameter_ropelength(double ropelength_rad) { return ropelength_rad * 0.5; }

double ResolvedTubeGeometry::diameter_to_radius_ropelength(double ropelength_diam) { return 2.0 * ropelength_diam; }

namespace tube::detail {

ResolvedTubeMetrics analyze_all_pairs(const Polyline& points, int skip_neighbors, double contact_tol,
                                      double equilateral_tol, bool by_arclength) {
    check_analyze_arguments(points, contact_tol, equilateral_tol);
    const VertexCorners corners = vertex_corners(points);
    double min_dcsd = std::numeric_limits<double>::infinity();
    for (const SegmentPair& pair : dcsd_candidates_all_pairs(points, skip_neighbors, 0.0, by_arclength)) {
        min_dcsd = std::min(min_dcsd, pair.distance);
    }
    return assemble_metrics(points, contact_tol, equilateral_tol, corners, min_dcsd,
                            dcsd_candidates_all_pairs(points, skip_neighbors, contact_tol, by_arclength));
}

}  // namespace tube::detail

}  // namespace zuv
