// A closed polygon measured as a tube of uniform radius: edge statistics,
// vertex curvature radii (minrad), the smallest distance between
// non-neighbouring edges, thickness, ropelength, and the contacts that hold
// the tube at that thickness (struts between edges, kinks at vertices).
//
// Edge i joins vertex i to vertex (i + 1) mod N; radii and thickness are tube
// radii in the unit of the points.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// A strut: two edges at (nearly) the minimal distance and their closest points.
struct SegmentPair {
    std::size_t i = 0;  // first edge
    std::size_t j = 0;  // second edge, i < j in every pair the analysis makes
    double s = 0.0;     // closest point on edge i, 0 at vertex i, 1 at vertex i + 1
    double t = 0.0;     // closest point on edge j, likewise
    double distance = 0.0;
    double arclength_i = 0.0;  // from vertex 0 along the polygon to the point on edge i
    double arclength_j = 0.0;
};

// A vertex and its curvature radii: incoming and outgoing edge length over
// 2 tan(theta / 2), theta the turning angle (0 straight on, pi reversing).
struct KinkRecord {
    std::size_t vertex = 0;
    double minrad_minus = 0.0;
    double minrad_plus = 0.0;
    double minrad = 0.0;
    double turning_angle = 0.0;
};

struct ResolvedTubeMetrics {
    double length = 0.0;
    double minrad = 0.0;
    double min_dcsd = 0.0;  // +infinity when no edge pair qualifies
    double half_min_dcsd = 0.0;
    double thickness_rad = 0.0;  // min(half_min_dcsd, minrad)
    double reach_rad = 0.0;      // equal to thickness_rad
    double ropelength_rad = 0.0;
    double ropelength_diam = 0.0;
    double edge_length_mean = 0.0;
    double edge_length_rel_std = 0.0;
    double edge_length_max_rel_dev = 0.0;
    bool equilateral_ok = false;
    bool lower_bound_ok = true;
    std::vector<SegmentPair> struts;  // in (i, j) order
    std::vector<KinkRecord> kinks;    // in vertex order
};

class ResolvedTubeGeometry {
public:
    ResolvedTubeGeometry() = delete;

    static double length(const Polyline& points);
    static double edge_length_mean(const Polyline& points);
    static double edge_length_relative_std(const Polyline& points);
    static double edge_length_max_relative_deviation(const Polyline& points);

    // Turning angle at b of the path a, b, c; 0 when either edge is degenerate.
    static double turning_angle(const Vec3& a, const Vec3& b, const Vec3& c);
    // 0 for fewer than 3 points or a repeated vertex, +infinity when straight.
    static double minrad_at_vertex(const Polyline& points, std::size_t i);
    // Throws std::invalid_argument for fewer than 3 points.
    static KinkRecord kink_at_vertex(const Polyline& points, std::size_t i);
    static double global_minrad(const Polyline& points);

    // Distance of the segments p0-p1 and q0-q1; the closest-point parameters
    // are written through the pointers that are not null.
    static double segment_segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1,
                                           double* s, double* t);

    // The most records `dcsd_candidates` returns and the most struts `analyze`
    // reports (2^24, the library's bound on sample counts). Degenerate input
    // (coincident points, a polygon far smaller than the tolerance) can put
    // all of the O(N^2) edge pairs within the limit; beyond this bound the
    // pairs are counted, never stored, and the call throws.
    static constexpr std::size_t max_edge_pairs = std::size_t{1} << 24;

    // Edge pairs further apart than `skip_neighbors` (cyclic index distance)
    // whose distance is within `distance_tol` of the smallest, in (i, j) order.
    // Throws std::invalid_argument for a NaN or infinite tolerance or
    // coordinate, and "points: more than 16777216 edge pairs lie within
    // distance_tol of the minimal distance." when more than `max_edge_pairs`
    // pairs qualify. The edge-pair search, quadratic at worst, runs `poll` as
    // it goes.
    static std::vector<SegmentPair> dcsd_candidates(const Polyline& points, int skip_neighbors,
                                                    double distance_tol, const InterruptPoll& poll = {});

    // Throws std::invalid_argument for fewer than 3 points, a negative or
    // non-finite tolerance, or a non-finite coordinate, checked in that order,
    // and "points: more than 16777216 struts lie within contact_tol of the
    // thickness." when the struts would number more than `max_edge_pairs`.
    // `poll` as for `dcsd_candidates`.
    static ResolvedTubeMetrics analyze(const Polyline& points, int skip_neighbors, double contact_tol,
                                       double equilateral_tol, const InterruptPoll& poll = {});
    // The same analysis with the edge pairs admitted by arclength instead of
    // index: a pair counts unless its closest points are closer along the
    // polygon (the shorter way round) than pi/2 times their distance, half
    // the circumference of the tube they bound, and adjacent edges never
    // count. The thickness then no longer shrinks with the sampling; for a
    // round circle no pair counts and the thickness is the vertex radius.
    static ResolvedTubeMetrics analyze_by_arclength(const Polyline& points, double contact_tol,
                                                    double equilateral_tol, const InterruptPoll& poll = {});

    // Gradients over the 3N vertex coordinates (flat x0, y0, z0, x1, ...),
    // zero outside the blocks of the vertices the quantity depends on; an
    // empty polygon gives an empty vector.
    static std::vector<double> length_gradient_flat(const Polyline& points);
    // Half the distance of the strut's closest points, `s` and `t` held fixed
    // (clamped to [0, 1]).
    static std::vector<double> strut_gradient_flat(const Polyline& points, const SegmentPair& pair);
    // `minrad_plus` / `minrad_minus` of the kink's vertex, with the angle
    // taken from the record's `turning_angle`; zero where degenerate.
    static std::vector<double> kink_minrad_plus_gradient_flat(const Polyline& points, const KinkRecord& kink);
    static std::vector<double> kink_minrad_minus_gradient_flat(const Polyline& points, const KinkRecord& kink);
    // The kink's `minrad`: the analytic gradient of its shorter side (ties go
    // to the minus side), or central differences of `kink_at_vertex` when
    // the analytic one is not asked for or vanishes. A step <= 0 means 1e-6.
    // A kink whose `minrad` is not finite throws std::invalid_argument (with
    // 3 or more points; fewer give the zero vector).
    static std::vector<double> kink_minrad_gradient_flat(const Polyline& points, const KinkRecord& kink,
                                                         bool use_analytic, double finite_difference_step);

    // 4 pi + 2 pi sqrt(2): no nontrivial knot has a smaller ropelength in radii.
    static double nontrivial_knot_lower_bound_rad();
    static double radius_to_diameter_ropelength(double ropelength_rad);
    static double diameter_to_radius_ropelength(double ropelength_diam);
};

}  // namespace zuv
