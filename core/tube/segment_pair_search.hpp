// The edge-pair search behind `dcsd_candidates` and `analyze`.
//
// The defining form visits every admissible edge pair, O(N^2) segment
// distances, once per tolerance. The search here makes one pass give both the
// minimal distance and the widened candidate list that `analyze` needs, and
// visits only the pairs whose bounding boxes can lie within the keep limit,
// found through a uniform cell grid. It calls the same distance function with
// the same arguments and returns the records in the same order, so its
// results are identical to the bit; the all-pairs forms are kept beside it as
// the reference the tests compare with.
//
// Degenerate polygons (coincident points, a scale far below the tolerance)
// put O(N^2) pairs within the limit, so the number of records is bounded: the
// search counts the records at the final limit before it stores them, and
// reports a count beyond the bound instead of holding it.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "core/common/exact_frame.hpp"
#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv::tube::detail {

// A tolerance's absolute part: the tolerance as a length of the caller, in
// coordinates whose unit is 1/length_unit of the caller's (the searches run on
// a polygon rescaled by a power of two: the product is exact). 0 for 0, so an
// infinite unit leaves a zero tolerance zero.
inline double absolute_part(double tol, double length_unit) { return tol == 0.0 ? 0.0 : tol * length_unit; }

// The half-distance up to which an edge pair (or a vertex minrad) holds a tube
// of radius `thickness` in `analyze`: thickness (1 + contact_tol) + contact_tol,
// contact_tol added as a length of the caller.
inline double contact_limit(double thickness, double contact_tol, double length_unit = 1.0) {
    return thickness * (1.0 + contact_tol) + absolute_part(contact_tol, length_unit);
}

// `analyze` collects contacts only for a positive, finite thickness.
inline bool usable_thickness(double thickness) { return thickness > 0.0 && std::isfinite(thickness); }

// Which records a search returns, given b, the smallest distance over all
// admissible pairs.
struct PairRule {
    // The candidates of `dcsd_candidates`: distance <= b (1 + tol) + tol, or
    // <= b + 1e-12 for tol 0 (a negative tol counts as 0).
    double distance_tol = 0.0;
    // One length of the caller (in which the added tol and 1e-12 are
    // lengths), in the coordinates of the points searched.
    double length_unit = 1.0;
    // Only those candidates that are struts of `analyze` with contact_tol =
    // distance_tol: half the distance within `contact_limit` of the thickness
    // min(b / 2, minrad), and none unless that thickness is usable.
    bool struts_only = false;
    double minrad = std::numeric_limits<double>::infinity();  // the polygon's `global_minrad`
    // Besides the pairs within `skip_neighbors` in index, leave out the pairs
    // whose closest points are closer along the polygon (the shorter way
    // round) than pi/2 times their distance, half the circumference of the
    // tube they bound: such a pair lies within one bend of the curve and is
    // no self-contact. The index rule still applies; 1 leaves out only the
    // adjacent edges, whose shared vertex is a pair at distance 0.
    bool by_arclength = false;
};

// Whether the arclength rule of `PairRule::by_arclength` leaves out `pair` of
// a closed polygon of length `total_length`.
bool within_one_bend(const SegmentPair& pair, double total_length);

struct PairRecordLimits {
    // More records than this are not returned (`too_many`).
    std::size_t max_records = ResolvedTubeGeometry::max_edge_pairs;
    // Records the first pass may hold while the minimum is still shrinking.
    // When more than half of them stay within reach, it drops them, finishes
    // the minimum alone, and two more passes at the final limit count the
    // records and then collect them: memory stays near
    // max(working_records, result) records.
    std::size_t working_records = std::size_t{1} << 20;
};

struct NearSegmentPairs {
    // Smallest distance over all admissible pairs (+infinity when no pair has
    // one). It is also the smallest distance of the candidate list for
    // tolerance 0, which always holds the pair that attains it.
    double min_distance = std::numeric_limits<double>::infinity();
    std::vector<SegmentPair> candidates;  // the records of the rule, in (i, j) order
    // More than `max_records` records qualify; `candidates` is then empty.
    bool too_many = false;
};

// The smallest distance and the records of `rule`, from a pruned search.
// `poll` runs between rows, counted in the pairs visited.
NearSegmentPairs near_segment_pairs(const Polyline& points, int skip_neighbors, const PairRule& rule,
                                    const InterruptPoll& poll = {}, const PairRecordLimits& limits = {});

// Reference forms: every admissible pair, one pass per tolerance, on the
// points as given (as `near_segment_pairs` takes them).
std::vector<SegmentPair> dcsd_candidates_all_pairs(const Polyline& points, int skip_neighbors,
                                                   double distance_tol, bool by_arclength = false,
                                                   double length_unit = 1.0);
ResolvedTubeMetrics analyze_all_pairs(const Polyline& points, int skip_neighbors, double contact_tol,
                                      double equilateral_tol, bool by_arclength = false, double length_unit = 1.0);

// The frame `analyze` and `dcsd_candidates` measure a polygon in: the
// identity when its longest edge lies between 2^-200 and 2^200 and it is not
// far from the origin (every product the measures form is then a normal
// double), else the polygon moved near the origin and rescaled by a power of
// two. The searches above run on `frame.to_frame(points)` with the length
// unit `frame.to_frame(1.0, 1)`, and these take their results back.
ExactFrame polygon_frame(const Polyline& points);
void pair_to_caller_units(SegmentPair& pair, const ExactFrame& frame);
ResolvedTubeMetrics metrics_to_caller_units(ResolvedTubeMetrics tube, const ExactFrame& frame);

// The distance of the segments p0-p1 and q0-q1 and their closest-point
// parameters (written through the pointers that are not null), as
// `ResolvedTubeGeometry::segment_segment_distance` measures them for points
// within `within_plain_range`.
double segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double* s_out,
                        double* t_out);
// The same with the pair's `local_scale(p1 - p0, q1 - q0)` given: a search
// that measures every edge against many takes each edge's part once.
double segment_distance_at_scale(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, double scale,
                                 double* s_out, double* t_out);
// The same measure with its products kept past the double range
// (ScaledDouble), for finite points whose squared lengths or a.e - b^2 would
// leave it: the bits of `segment_distance` wherever none of its products
// overflows or meets a subnormal.
double segment_distance_past_range(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1,
                                   double* s_out, double* t_out);

// A few points whose coordinates are at most 2^200 in magnitude and whose
// differences are 0 or at least 2^-200: the tube's measures of them (squared
// lengths, a.e - b^2) stay normal doubles. Every pair of points is compared.
bool within_plain_range(std::span<const Vec3> points);

}  // namespace zuv::tube::detail
