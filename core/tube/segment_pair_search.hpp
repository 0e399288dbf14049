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
#pragma once

#include <limits>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv::tube::detail {

struct NearSegmentPairs {
    // Smallest distance over all admissible pairs (+infinity when no pair has
    // one). It is also the smallest distance of the candidate list for
    // tolerance 0, which always holds the pair that attains it.
    double min_distance = std::numeric_limits<double>::infinity();
    std::vector<SegmentPair> candidates;  // the candidate list for distance_tol
};

// The smallest distance and the candidate list of
// `ResolvedTubeGeometry::dcsd_candidates` for `distance_tol`, from one pruned
// pass. `poll` runs between rows, counted in the pairs visited.
NearSegmentPairs near_segment_pairs(const Polyline& points, int skip_neighbors, double distance_tol,
                                    const InterruptPoll& poll = {});

// Reference forms: every admissible pair, one pass per tolerance.
std::vector<SegmentPair> dcsd_candidates_all_pairs(const Polyline& points, int skip_neighbors,
                                                   double distance_tol);
ResolvedTubeMetrics analyze_all_pairs(const Polyline& points, int skip_neighbors, double contact_tol,
                                      double equilateral_tol);

}  // namespace zuv::tube::detail
