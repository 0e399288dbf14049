// The edge-pair search behind `dcsd_candidates` and `analyze`.
//
// The defining form visits every admissible edge pair, O(N^2) segment
// distances, once per tolerance. The search here makes one pass serve both of
// the tolerances `analyze` needs and visits only the pairs whose bounding
// boxes can lie within the keep limit, found through a uniform cell grid. It
// calls the same distance function with the same arguments and returns the
// records in the same order, so its results are identical to the bit; the
// all-pairs forms are kept beside it as the reference the tests compare with.
#pragma once

#include <vector>

#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv::tube::detail {

struct NearSegmentPairs {
    std::vector<SegmentPair> minimal;  // the candidate list for distance_tol 0
    std::vector<SegmentPair> widened;  // the candidate list for the given distance_tol
};

// Both candidate lists of `ResolvedTubeGeometry::dcsd_candidates` (for
// tolerance 0 and for `distance_tol`) from one pruned pass.
NearSegmentPairs near_segment_pairs(const Polyline& points, int skip_neighbors, double distance_tol);

// Reference forms: every admissible pair, one pass per tolerance.
std::vector<SegmentPair> dcsd_candidates_all_pairs(const Polyline& points, int skip_neighbors,
                                                   double distance_tol);
ResolvedTubeMetrics analyze_all_pairs(const Polyline& points, int skip_neighbors, double contact_tol,
                                      double equilateral_tol);

}  // namespace zuv::tube::detail
