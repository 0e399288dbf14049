#include "core/tube/resolved_tube_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/common/exact_frame.hpp"
#include "core/common/scaled_double.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/tube/polygon_extent.hpp"
#include "core/tube/segment_pair_search.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv {

using tube::detail::clamp;
using tube::detail::clamp01;
using tube::detail::dist;
using tube::detail::eps_d;
using tube::detail::local_scale;
using tube::detail::metrics_to_caller_units;
using tube::detail::pair_to_caller_units;
using tube::detail::pi_d;
using tube::detail::polygon_frame;
using tube::detail::wrap_index;

namespace tube::detail {

// The degeneracy tests are relative to the corners and pairs they test, so
// in the frame or not the measures are the same bits, scaled.
ExactFrame polygon_frame(const Polyline& points) { return polygon_frame_of(polygon_extent(points, false)); }

void pair_to_caller_units(SegmentPair& pair, const ExactFrame& frame) {
    pair.distance = frame.from_frame(pair.distance, 1);
    pair.arclength_i = frame.from_frame(pair.arclength_i, 1);
    pair.arclength_j = frame.from_frame(pair.arclength_j, 1);
}

ResolvedTubeMetrics metrics_to_caller_units(ResolvedTubeMetrics tube, const ExactFrame& frame) {
    if (frame.is_identity()) {
        return tube;
    }
    for (double* length : {&tube.length, &tube.minrad, &tube.min_dcsd, &tube.half_min_dcsd, &tube.thickness_rad,
                           &tube.reach_rad, &tube.edge_length_mean}) {
        *length = frame.from_frame(*length, 1);
    }
    for (SegmentPair& pair : tube.struts) {
        pair_to_caller_units(pair, frame);
    }
    for (KinkRecord& kink : tube.kinks) {
        kink.minrad_minus = frame.from_frame(kink.minrad_minus, 1);
        kink.minrad_plus = frame.from_frame(kink.minrad_plus, 1);
        kink.minrad = frame.from_frame(kink.minrad, 1);
    }
    return tube;
}

}  // namespace tube::detail

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// a·e − b² of two segments carries a rounding error of a few units of
// 1e-16·a·e, so parallel segments of unequal lengths give values above the
// 1e-14 L^4 of the parallel test (L the pair's scale, the longer segment's),
// and closest points solved from that noise are arbitrary points of the
// segments (distances off by the segments' length). Below this fraction of
// a·e (an angle under about 1e-6 rad) a pair is taken as parallel; the
// parallel branch is exact for parallel segments and off by at most the
// length times that angle otherwise.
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

// The turning angle between edge vectors u and v of lengths nu and nv; 0 when
// either edge is at most 1e-14 of the scale.
double turning_angle_of(const Vec3& u, const Vec3& v, double nu, double nv, double scale) {
    const double shortest = eps_d * scale;
    if (!(nu > shortest && nv > shortest)) {
        return 0.0;
    }
    return std::acos(clamp(v_dot(u, v) / (nu * nv), -1.0, 1.0));
}

// The lengths of the edges into and out of vertex i (N >= 3) and the turning
// angle between them: everything the vertex minrad and kink records need.
struct Corner {
    double d1 = 0.0;
    double d2 = 0.0;
    double theta = 0.0;
    double scale = 0.0;  // `local_scale` of the two edges
};

// The corner between the edge vectors `in` (into the vertex) and `out`, of
// lengths in_length and out_length.
Corner corner_between(const Vec3& in, const Vec3& out, double in_length, double out_length) {
    Corner corner{in_length, out_length, 0.0, local_scale(in, out)};
    corner.theta = turning_angle_of(in, out, in_length, out_length, corner.scale);
    return corner;
}

Corner corner_of(const Vec3& prev, const Vec3& here, const Vec3& next) {
    const Vec3 in = v_sub(here, prev);
    const Vec3 out = v_sub(next, here);
    return corner_between(in, out, v_norm(in), v_norm(out));
}

double minrad_of(const Corner& corner) {
    const double shortest = eps_d * corner.scale;
    if (corner.d1 <= shortest || corner.d2 <= shortest) {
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
    tube::detail::require_finite_points(points);
}

// Every corner of the polygon (N >= 3), measured once for both the minrad
// and the kinks, as `global_minrad` and `kink_at_vertex` would measure it.
struct VertexCorners {
    std::vector<Corner> at;
    double minrad = infinity;
};

// `visit(i, corner)` for every vertex i in order (N >= 2), the corner being
// `corner_of(P_(i-1), P_i, P_(i+1))` (cyclic). The edge out of a vertex is the
// edge into the next, the same difference of the same points, so each edge
// is measured once.
template <class Visit>
void for_each_corner(const Polyline& points, Visit&& visit) {
    const std::size_t n = points.size();
    Vec3 in = v_sub(points[0], points[n - 1]);
    double in_length = v_norm(in);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 out = v_sub(points[i + 1 < n ? i + 1 : 0], points[i]);
        const double out_length = v_norm(out);
        visit(i, corner_between(in, out, in_length, out_length));
        in = out;
        in_length = out_length;
    }
}

VertexCorners vertex_corners(const Polyline& points) {
    VertexCorners corners;
    corners.at.resize(points.size());
    for_each_corner(points, [&corners](std::size_t i, const Corner& corner) {
        corners.at[i] = corner;
        corners.minrad = std::min(corners.minrad, minrad_of(corner));
    });
    return corners;
}

// Steps after the edge-pair search: `min_dcsd` is the smallest distance of
// the candidate list for tolerance 0, `widened` holds (at least) the
// candidates for `contact_tol` that are struts.
ResolvedTubeMetrics assemble_metrics(const Polyline& points, double contact_tol, double equilateral_tol,
                                     double length_unit, const VertexCorners& corners, double min_dcsd,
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
    const double contact_limit = tube::detail::contact_limit(tube.thickness_rad, contact_tol, length_unit);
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

// `measure` of the polygon in its frame, in the frame's coordinates; its
// second argument is one length of the caller there.
template <class Measure>
auto measured_in_frame(const Polyline& points, const ExactFrame& frame, Measure&& measure) {
    if (frame.is_identity()) {
        return measure(points, 1.0);
    }
    return measure(frame.to_frame(points), frame.to_frame(1.0, 1));
}

// The corner at vertex i of a polygon that may lie beyond the plain range,
// measured in a frame of its three points; its lengths in the frame's unit.
struct FramedCorner {
    Corner corner;
    ExactFrame frame;
};

FramedCorner framed_corner_at(const Polyline& points, std::size_t i) {
    const std::size_t n = points.size();
    const std::size_t cur = i % n;
    const std::array<Vec3, 3> ends{points[wrap_index(static_cast<std::int64_t>(cur) - 1, n)], points[cur],
                                   points[(cur + 1) % n]};
    if (tube::detail::within_plain_range(ends)) {
        return {corner_of(ends[0], ends[1], ends[2]), {}};
    }
    const ExactFrame frame = cloud_frame(ends);
    return {corner_of(frame.to_frame(ends[0]), frame.to_frame(ends[1]), frame.to_frame(ends[2])), frame};
}

}  // namespace

double ResolvedTubeGeometry::length(const Polyline& points) {
    if (points.size() < 2) {
        return 0.0;
    }
    // The plain length comes with the pass that decides the frame, and is the
    // answer unless a frame is taken.
    const tube::detail::PolygonExtent extent = tube::detail::polygon_extent(points, true);
    const ExactFrame frame = tube::detail::polygon_frame_of(extent);
    if (frame.is_identity()) {
        return extent.length;
    }
    return frame.from_frame(sum_of(edge_lengths(frame.to_frame(points))), 1);
}

double ResolvedTubeGeometry::edge_length_mean(const Polyline& points) {
    if (points.size() < 2) {
        return 0.0;
    }
    return length(points) / static_cast<double>(points.size());
}

namespace {

// A statistic of the edge lengths over their mean (0 below two points or for
// a mean <= 0), which has no unit.
template <class Statistic>
double relative_edge_statistic(const Polyline& points, Statistic&& statistic) {
    if (points.size() < 2) {
        return 0.0;
    }
    // An infinite edge over an infinite mean has no ratio to report.
    if (!all_finite(points)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return measured_in_frame(points, polygon_frame(points), [&statistic](const Polyline& p, double) {
        const std::vector<double> lengths = edge_lengths(p);
        const double mean = sum_of(lengths) / static_cast<double>(p.size());
        return mean <= 0.0 ? 0.0 : statistic(lengths, mean);
    });
}

}  // namespace

double ResolvedTubeGeometry::edge_length_relative_std(const Polyline& points) {
    return relative_edge_statistic(points, relative_std_of);
}

double ResolvedTubeGeometry::edge_length_max_relative_deviation(const Polyline& points) {
    return relative_edge_statistic(points, max_relative_deviation_of);
}

double ResolvedTubeGeometry::turning_angle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Polyline path{a, b, c};
    // A NaN edge fails the test for a degenerate edge as well as passing it,
    // and was read as one: an angle of 0, straight on.
    if (!all_finite(path)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The corner at b of the closed triangle a, b, c is the turn of the path.
    return framed_corner_at(path, 1).corner.theta;
}

double ResolvedTubeGeometry::minrad_at_vertex(const Polyline& points, std::size_t i) {
    if (points.size() < 3) {
        return 0.0;
    }
    const FramedCorner at = framed_corner_at(points, i);
    return at.frame.from_frame(minrad_of(at.corner), 1);
}

KinkRecord ResolvedTubeGeometry::kink_at_vertex(const Polyline& points, std::size_t i) {
    if (points.size() < 3) {
        throw std::invalid_argument("kink_at_vertex requires at least 3 points.");
    }
    const FramedCorner at = framed_corner_at(points, i);
    KinkRecord kink = kink_of(at.corner, i % points.size());
    kink.minrad_minus = at.frame.from_frame(kink.minrad_minus, 1);
    kink.minrad_plus = at.frame.from_frame(kink.minrad_plus, 1);
    kink.minrad = at.frame.from_frame(kink.minrad, 1);
    return kink;
}

double ResolvedTubeGeometry::global_minrad(const Polyline& points) {
    if (points.size() < 3) {
        return 0.0;
    }
    // A corner at a NaN or infinite point has a NaN or infinite radius, which
    // the minimum passes over: the radius of the other corners is no answer.
    if (!all_finite(points)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const ExactFrame frame = polygon_frame(points);
    const double smallest = measured_in_frame(points, frame, [](const Polyline& p, double) {
        double least = infinity;
        for_each_corner(p, [&least](std::size_t, const Corner& corner) { least = std::min(least, minrad_of(corner)); });
        return least;
    });
    return frame.from_frame(smallest, 1);
}

namespace {

// Far out, or so large or small that squared lengths leave the range: measured
// in a frame of the four points (s and t have no unit). One segment can still
// be so much shorter than the other, or the two so short for their distance,
// that the squares in the frame leave the range: those are taken past it. Out
// of line, as the tightener asks for the distance of every window pair.
[[gnu::noinline]] double segment_distance_in_frame(const std::array<Vec3, 4>& ends, double* s_out, double* t_out) {
    const ExactFrame frame = cloud_frame(ends);
    const std::array<Vec3, 4> framed{frame.to_frame(ends[0]), frame.to_frame(ends[1]), frame.to_frame(ends[2]),
                                     frame.to_frame(ends[3])};
    const bool finite = std::all_of(framed.begin(), framed.end(), [](const Vec3& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    });
    const double distance =
        !finite || tube::detail::within_plain_range(framed)
            ? tube::detail::segment_distance(framed[0], framed[1], framed[2], framed[3], s_out, t_out)
            : tube::detail::segment_distance_past_range(framed[0], framed[1], framed[2], framed[3], s_out, t_out);
    return frame.from_frame(distance, 1);
}

}  // namespace

double ResolvedTubeGeometry::segment_segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                                      const Vec3& q1, double* s_out, double* t_out) {
    const std::array<Vec3, 4> ends{p0, p1, q0, q1};
    if (tube::detail::within_plain_range(ends)) {
        return tube::detail::segment_distance(p0, p1, q0, q1, s_out, t_out);
    }
    return segment_distance_in_frame(ends, s_out, t_out);
}

std::vector<SegmentPair> ResolvedTubeGeometry::dcsd_candidates(const Polyline& points, int skip_neighbors,
                                                               double distance_tol, const InterruptPoll& poll) {
    check_finite_tolerance(distance_tol, "distance_tol must be finite.");
    tube::detail::require_finite_points(points);
    const ExactFrame frame = polygon_frame(points);
    tube::detail::NearSegmentPairs pairs =
        measured_in_frame(points, frame, [&](const Polyline& p, double length_unit) {
            return tube::detail::near_segment_pairs(p, skip_neighbors,
                                                    {.distance_tol = distance_tol, .length_unit = length_unit}, poll);
        });
    if (pairs.too_many) {
        throw std::invalid_argument("points: more than 16777216 edge pairs lie within distance_tol of the minimal "
                                    "distance.");
    }
    for (SegmentPair& pair : pairs.candidates) {
        pair_to_caller_units(pair, frame);
    }
    return std::move(pairs.candidates);
}

namespace {

ResolvedTubeMetrics analyze_pruned(const Polyline& points, int skip_neighbors, bool by_arclength, double contact_tol,
                                   double equilateral_tol, const InterruptPoll& poll) {
    check_analyze_arguments(points, contact_tol, equilateral_tol);
    const ExactFrame frame = polygon_frame(points);
    return metrics_to_caller_units(
        measured_in_frame(points, frame,
                          [&](const Polyline& p, double length_unit) {
                              // The vertex minrad bounds the thickness, so the search stores only the
                              // pairs that can be struts: none at all when a repeated vertex or a
                              // reversal makes the thickness 0, which coincident points always do.
                              const VertexCorners corners = vertex_corners(p);
                              tube::detail::NearSegmentPairs pairs = tube::detail::near_segment_pairs(
                                  p, skip_neighbors,
                                  {.distance_tol = contact_tol,
                                   .length_unit = length_unit,
                                   .struts_only = true,
                                   .minrad = corners.minrad,
                                   .by_arclength = by_arclength},
                                  poll);
                              if (pairs.too_many) {
                                  throw std::invalid_argument(
                                      "points: more than 16777216 struts lie within contact_tol of the thickness.");
                              }
                              return assemble_metrics(p, contact_tol, equilateral_tol, length_unit, corners,
                                                      pairs.min_distance, std::move(pairs.candidates));
                          }),
        frame);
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

namespace {

// The segment distance is written once for plain doubles and for
// ScaledDouble, whose products keep their exponent apart: the comparisons,
// the clamp and the final length are the two overloads below. Where no
// product leaves the double range both make the same decisions and round
// alike (ScaledDouble rounds as the plain operation does), so the
// past-range form gives the plain form's bits there.
bool below(double a, double b) { return a < b; }
bool at_most(double a, double b) { return a <= b; }
// Only finite values reach these: the sign of the difference is exact, as
// an operand that the alignment drops lies under half an ulp of the other.
bool below(const ScaledDouble& a, const ScaledDouble& b) { return (a - b).mantissa() < 0.0; }
bool at_most(const ScaledDouble& a, const ScaledDouble& b) { return !below(b, a); }

template <class Real>
Real dot_of(const Vec3& a, const Vec3& b);
template <>
double dot_of<double>(const Vec3& a, const Vec3& b) {
    return v_dot(a, b);
}
template <>
ScaledDouble dot_of<ScaledDouble>(const Vec3& a, const Vec3& b) {
    return scaled_dot(a, b);
}

// A closest-point parameter: the quotient clamped to [0, 1] (NaN kept).
double unit_clamped(double x) { return clamp01(x); }
double unit_clamped(const ScaledDouble& x) {
    if (below(x, ScaledDouble(0.0))) {
        return 0.0;
    }
    return below(ScaledDouble(1.0), x) ? 1.0 : x.value();
}

double length_of(double, const Vec3& gap) { return v_norm(gap); }
double length_of(const ScaledDouble&, const Vec3& gap) { return norm_past_range(gap); }

// Closest points of two segments and their distance.
struct ClosestPoints {
    double distance = 0.0;
    double s = 0.0;
    double t = 0.0;
    // Whether a test in units of the pair's scale read a segment of nonzero
    // length as a point, a pair as parallel that the relative test does not,
    // or a nonzero numerator as 0.
    bool read_in_units = false;
};

// With `in_units` the degeneracy tests are relative to the pair's scale L:
// squared lengths against 1e-14 L^2, a.e - b^2 against 1e-14 L^4, and the
// numerators of s and t against 1e-14 in the unit of their denominators (1,
// L^2 or L^4, followed below as each is assigned); `read_in_units` records
// whether they read anything the form without does not. Without, only a
// segment of length 0 is a point, only the relative test (a.e - b^2 against
// 2^-40 a.e) makes a pair parallel, and the numerators are taken as they are.
// Inline: the plain form is the inner loop of every edge-pair search.
template <class Real, bool in_units>
[[gnu::always_inline]] inline ClosestPoints closest_points(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                                           const Vec3& q1, double scale) {
    using std::abs;
    const Vec3 u = v_sub(p1, p0);
    const Vec3 v = v_sub(q1, q0);
    const Vec3 w = v_sub(p0, q0);
    const Real a = dot_of<Real>(u, u);
    const Real e = dot_of<Real>(v, v);
    const Real b = dot_of<Real>(u, v);
    const Real c = dot_of<Real>(u, w);
    const Real f = dot_of<Real>(v, w);
    const Real zero(0.0);
    const Real area_unit = Real(scale) * scale;
    const Real square_area_unit = area_unit * area_unit;
    const Real shortest_squared = in_units ? Real(eps_d) * area_unit : zero;

    ClosestPoints found;
    if (at_most(a, shortest_squared) && at_most(e, shortest_squared)) {
        found.distance = length_of(zero, v_sub(p0, q0));
        if constexpr (in_units) {
            found.read_in_units = below(zero, a) || below(zero, e);
        }
    } else if (at_most(e, shortest_squared)) {
        found.s = unit_clamped(-c / a);
        found.distance = length_of(zero, v_sub(v_add(p0, v_mul(u, found.s)), q0));
        if constexpr (in_units) {
            found.read_in_units = below(zero, e);
        }
    } else if (at_most(a, shortest_squared)) {
        found.t = unit_clamped(f / e);
        found.distance = length_of(zero, v_sub(p0, v_add(q0, v_mul(v, found.t))));
        if constexpr (in_units) {
            found.read_in_units = below(zero, a);
        }
    } else {
        // Numerators and denominators of s and t, clamped edge by edge.
        Real sN = 0.0;
        Real sD = 1.0;
        Real s_unit = 1.0;
        Real tN = f;
        Real tD = e;
        Real t_unit = area_unit;
        const Real D = a * e - b * b;
        bool solve = false;
        if constexpr (in_units) {
            solve = !below(D, Real(eps_d) * square_area_unit) && !at_most(D, Real(nearly_parallel) * a * e);
            if (!solve) {
                found.read_in_units = !at_most(D, Real(nearly_parallel) * a * e);
            }
        } else {
            solve = !at_most(D, Real(nearly_parallel) * a * e);
        }
        if (solve) {
            sD = D;
            tD = D;
            s_unit = square_area_unit;
            t_unit = square_area_unit;
            sN = b * f - e * c;
            tN = a * f - b * c;
            if (below(sN, zero)) {
                sN = 0.0;
                tN = f;
                tD = e;
                t_unit = area_unit;
            } else if (below(sD, sN)) {
                sN = sD;
                tN = f + b;
                tD = e;
                t_unit = area_unit;
            }
        }
        if (below(tN, zero)) {
            tN = 0.0;
            if (below(-c, zero)) {
                sN = 0.0;
            } else if (below(a, -c)) {
                sN = sD;
            } else {
                sN = -c;
                sD = a;
                s_unit = area_unit;
            }
        } else if (below(tD, tN)) {
            tN = tD;
            if (below(b - c, zero)) {
                sN = 0.0;
            } else if (below(a, b - c)) {
                sN = sD;
            } else {
                sN = b - c;
                sD = a;
                s_unit = area_unit;
            }
        }
        if constexpr (in_units) {
            if (below(abs(sN), Real(eps_d) * s_unit)) {
                found.read_in_units = found.read_in_units || below(zero, abs(sN));
            } else {
                found.s = unit_clamped(sN / sD);
            }
            if (below(abs(tN), Real(eps_d) * t_unit)) {
                found.read_in_units = found.read_in_units || below(zero, abs(tN));
            } else {
                found.t = unit_clamped(tN / tD);
            }
        } else {
            found.s = unit_clamped(sN / sD);
            found.t = unit_clamped(tN / tD);
        }
        found.distance = length_of(zero, v_sub(v_add(p0, v_mul(u, found.s)), v_add(q0, v_mul(v, found.t))));
    }
    return found;
}

// The pair's scale L is the longer segment's. Where the other's own scale is
// within a factor 8 of it (`very_unequal` false), a.e is at least 2^-6 L^4,
// the units above are those of the products they test, and the readings in
// them are the measure (the test of a.e - b^2 against 1e-14 L^4 then reads as
// part of the one against 2^-40 a.e). For a much shorter segment they are
// not: one 2^-20 of the other, at distance 1 from it, had its closest-point
// numerator (2^19) read as 0 against 1e-14 L^4 (1.2e10), and one 2^-30 of it
// was read as a point, each moving a closest point by half the short
// segment. Yet a reading also keeps the closest points of a short segment
// nearly parallel to a long one from being solved out of the rounding of
// a.f - b.c, terms of the long segment's size. So such a pair, where a
// reading was made, is solved without the readings too, and the nearer pair
// of closest points is taken, the reading's unless the solved one is nearer
// by more than 1e-14 of the distance: both are distances between points of
// the two segments, so the nearer is the closer to their least distance.
// Out of line: the readings are rare, and an ordinary polygon has no such
// pair (the scales of lengths within a factor 1.7 of each other are at most a
// factor 2 apart).
template <class Real>
[[gnu::noinline]] ClosestPoints nearer_unless_alike(const ClosestPoints& read, const Vec3& p0, const Vec3& p1,
                                                    const Vec3& q0, const Vec3& q1, double scale) {
    if (!very_unequal(edge_scale(v_sub(p1, p0)), edge_scale(v_sub(q1, q0)))) {
        return read;
    }
    const ClosestPoints solved = closest_points<Real, false>(p0, p1, q0, q1, scale);
    return solved.distance < read.distance * (1.0 - eps_d) ? solved : read;
}

template <class Real>
double segment_distance_in(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double scale,
                           double* s_out, double* t_out) {
    ClosestPoints found = closest_points<Real, true>(p0, p1, q0, q1, scale);
    if (found.read_in_units) [[unlikely]] {
        found = nearer_unless_alike<Real>(found, p0, p1, q0, q1, scale);
    }
    if (s_out != nullptr) {
        *s_out = found.s;
    }
    if (t_out != nullptr) {
        *t_out = found.t;
    }
    return found.distance;
}

}  // namespace

double segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double* s_out,
                        double* t_out) {
    return segment_distance_at_scale(p0, p1, q0, q1, local_scale(v_sub(p1, p0), v_sub(q1, q0)), s_out, t_out);
}

double segment_distance_at_scale(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double scale,
                                 double* s_out, double* t_out) {
    return segment_distance_in<double>(p0, p1, q0, q1, scale, s_out, t_out);
}

double segment_distance_past_range(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double* s_out,
                                   double* t_out) {
    return segment_distance_in<ScaledDouble>(p0, p1, q0, q1, local_scale(v_sub(p1, p0), v_sub(q1, q0)), s_out,
                                             t_out);
}

bool within_plain_range(std::span<const Vec3> points) {
    // Below 2^200 in magnitude and above 2^-200 apart (or coincident), the
    // products of the tube's measures (squared lengths, a.e - b^2) stay normal.
    // A few points only: every pair is compared.
    constexpr double largest = 0x1p200;
    constexpr double smallest = 0x1p-200;
    // The largest magnitudes are folded left to right as std::max over a list
    // folds them (a NaN first stays, a NaN later is passed over), written out
    // so that each step is one maxsd and the pairs' tests need no branch:
    // the segment-pair tests of the tightener ask this of every pair.
    const auto largest_of = [](double a, double b, double c) { return std::max(std::max(a, b), c); };
    double magnitude = 0.0;
    for (const Vec3& p : points) {
        magnitude = std::max(std::max(std::max(magnitude, std::abs(p[0])), std::abs(p[1])), std::abs(p[2]));
    }
    bool apart_enough = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t k = i + 1; k < points.size(); ++k) {
            const Vec3 d = v_sub(points[k], points[i]);
            const double apart = largest_of(std::abs(d[0]), std::abs(d[1]), std::abs(d[2]));
            apart_enough &= !(apart != 0.0 && apart < smallest);
        }
    }
    return magnitude <= largest && apart_enough;
}

ResolvedTubeMetrics analyze_all_pairs(const Polyline& points, int skip_neighbors, double contact_tol,
                                      double equilateral_tol, bool by_arclength, double length_unit) {
    check_analyze_arguments(points, contact_tol, equilateral_tol);
    const VertexCorners corners = vertex_corners(points);
    double min_dcsd = std::numeric_limits<double>::infinity();
    for (const SegmentPair& pair : dcsd_candidates_all_pairs(points, skip_neighbors, 0.0, by_arclength, length_unit)) {
        min_dcsd = std::min(min_dcsd, pair.distance);
    }
    return assemble_metrics(points, contact_tol, equilateral_tol, length_unit, corners, min_dcsd,
                            dcsd_candidates_all_pairs(points, skip_neighbors, contact_tol, by_arclength, length_unit));
}

}  // namespace tube::detail

}  // namespace zuv
