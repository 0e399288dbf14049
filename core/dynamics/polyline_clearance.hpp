// Clearance of closed polylines: the smallest distance between
// non-neighbouring segments of one polyline (self clearance) and between
// segments of different polylines (inter clearance). It measures how close
// tube surfaces come.
//
// Segment i of an n-point polyline joins point i to point (i+1) mod n. Each
// clearance is the square root of the smallest `segment_segment_distance2`
// over the qualifying pairs, each pair's distance computed with a fixed
// argument order (the lower-indexed segment, or the first polyline's, first).
// A NaN distance never counts. The searches visit only pairs that can come
// within the best distance found so far, found through a cell grid and pruned
// by bounds wider than any rounding, so their result is the minimum over all
// pairs to the bit, whatever order they visit them in.
#pragma once

#include <limits>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv::geometry {

struct ClearanceResult {
    double clearance = std::numeric_limits<double>::infinity();  // min(inter_min, self_min)
    double self_min = std::numeric_limits<double>::infinity();   // over all polylines
    double inter_min = std::numeric_limits<double>::infinity();  // over all pairs of polylines
};

// Squared distance between the segments p1-q1 and p2-q2 from their clamped
// closest points; for segments parallel to within about 1e-6 rad, the
// smallest end-point-to-segment distance. Non-finite coordinates give NaN or
// +infinity.
double segment_segment_distance2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2);
double segment_segment_distance(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2);

// Smallest distance between segments i < j whose cyclic gap min(j-i, n-(j-i))
// is at least max(skip, 2) (below 3 the gap is 2, so segments sharing a point
// are never compared); +infinity for fewer than 4 points or when no pair
// qualifies.
double self_clearance(const Polyline& polyline, int skip, const InterruptPoll& poll = {});

// Smallest distance between a segment of `a` and a segment of `b`; +infinity
// when either has fewer than 2 points.
double inter_clearance(const Polyline& a, const Polyline& b, const InterruptPoll& poll = {});

// The self clearance skip of one polyline: with core_radius > 0 and at least
// 2 points, k = ceil(6·core_radius / max(1e-12, mean closed edge)) (2^31 and
// above become INT_MAX: no self pair then qualifies), giving 2 when k < 3 and
// k otherwise; else `skip`.
int self_clearance_skip(const Polyline& polyline, double core_radius, int skip);

// Self clearance of every polyline (each with its self_clearance_skip) and
// inter clearance of every pair i < j; all +infinity for an empty set, all NaN
// when a coordinate is NaN or infinite; std::invalid_argument for a NaN core
// radius. Measured in the curves' exact frame
// (exact_frame.hpp), the core radius with them: the same bits, scaled, for the
// curves scaled by a power of two.
ClearanceResult multi_component_clearance(const PolylineSet& curves, double core_radius, int skip,
                                          const InterruptPoll& poll = {});

}  // namespace zuv::geometry
