#include "core/tube/segment_pair_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/common/segment_grid.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv::tube::detail {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Up to this coordinate magnitude every product in the distance function
// stays finite, so a computed distance is within rounding of the distance
// between two points of its segments: the bound the pruning relies on.
// Beyond it, or for non-finite input, the search visits every pair.
constexpr double largest_pruned_coordinate = 1e75;

// The distance up to which a candidate list keeps a pair, given the smallest
// distance b. A NaN tolerance gives NaN, which keeps nothing.
double keep_limit(double b, double tol) { return tol == 0.0 ? b + 1e-12 : b * (1.0 + tol) + tol; }

// The distance up to which the search must keep records: the candidate
// limit, and never less than b + 1e-12 so the pair attaining the minimum is
// always visited. With NaN as second argument std::max returns the first, so
// a NaN tolerance still finds the minimal distance. Both limits are
// non-decreasing in b (IEEE rounding is monotone), so the limit at any upper
// bound of b covers the limit at b itself.
double collect_limit(double b, double tol) { return std::max(keep_limit(b, 0.0), keep_limit(b, tol)); }

bool admissible(std::size_t i, std::size_t k, std::size_t n, int skip) {
    return static_cast<std::int64_t>(cyclic_edge_distance(i, k, n)) > skip;
}

// The record of edges i < k exactly as the defining all-pairs loop forms it.
SegmentPair make_pair(const Polyline& points, const std::vector<double>& cum, std::size_t i, std::size_t k) {
    const std::size_t n = points.size();
    const Vec3& p0 = points[i];
    const Vec3& p1 = points[i + 1];
    const Vec3& q0 = points[k];
    const Vec3& q1 = points[(k + 1) % n];
    SegmentPair pair;
    pair.i = i;
    pair.j = k;
    pair.distance = ResolvedTubeGeometry::segment_segment_distance(p0, p1, q0, q1, &pair.s, &pair.t);
    pair.arclength_i = cum[i] + pair.s * dist(p1, p0);
    pair.arclength_j = cum[k] + pair.t * dist(q1, q0);
    return pair;
}

// Tracks the smallest distance and keeps the records that can still end up in
// the candidate list while that distance shrinks towards its final value. Records arrive row by
// row (one first edge i at a time, i ascending); each row is put in j order
// when it is complete, so the kept records are in the defining (i, j) order.
class NearPairCollector {
public:
    NearPairCollector(double tol, double upper_bound) : tol_(tol), best_(upper_bound) {}

    double limit() const { return collect_limit(best_, tol_); }

    void offer(const SegmentPair& pair) {
        if (pair.distance < best_) {
            best_ = pair.distance;
        }
        if (pair.distance <= limit()) {
            kept_.push_back(pair);
        }
    }

    std::size_t size() const { return kept_.size(); }

    void finish_row(std::size_t row_start) {
        std::sort(kept_.begin() + static_cast<std::ptrdiff_t>(row_start), kept_.end(),
                  [](const SegmentPair& a, const SegmentPair& b) { return a.j < b.j; });
        // Dropping records above the shrunken limit keeps memory near the
        // size of the result even when the first bound was loose.
        if (kept_.size() >= next_compaction_) {
            const double current = limit();
            std::erase_if(kept_, [current](const SegmentPair& p) { return !(p.distance <= current); });
            next_compaction_ = std::max(2 * kept_.size(), minimum_compaction);
        }
    }

    NearSegmentPairs take() && {
        const double candidate_limit = keep_limit(best_, tol_);
        std::erase_if(kept_, [candidate_limit](const SegmentPair& p) { return !(p.distance <= candidate_limit); });
        return {best_, std::move(kept_)};
    }

private:
    static constexpr std::size_t minimum_compaction = 4096;
    double tol_;
    double best_;
    std::vector<SegmentPair> kept_;
    std::size_t next_compaction_ = minimum_compaction;
};

using spatial::Box;
using spatial::SegmentGrid;
using spatial::segment_box;

// Largest coordinate magnitude; false when a coordinate is non-finite or too
// large for the pruning bound.
bool pruning_scale(const Polyline& points, double& scale) {
    scale = 0.0;
    for (const Vec3& p : points) {
        for (const double x : p) {
            const double magnitude = std::abs(x);
            if (!(magnitude <= largest_pruned_coordinate)) {
                return false;
            }
            scale = std::max(scale, magnitude);
        }
    }
    return true;
}

void search_all_pairs(const Polyline& points, const std::vector<double>& cum, int skip,
                      NearPairCollector& collector, InterruptGate& gate) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        gate.spend(n - i);
        const std::size_t row_start = collector.size();
        for (std::size_t k = i + 1; k < n; ++k) {
            if (admissible(i, k, n, skip)) {
                collector.offer(make_pair(points, cum, i, k));
            }
        }
        collector.finish_row(row_start);
    }
}

// Visits, for each edge i, only the edges k > i whose boxes come within the
// current collect limit of edge i's box. A computed distance d is the norm of
// the difference of two computed points, each within about 10 ulps of the
// coordinate scale of its segment, so the boxes of a pair with d <= limit lie
// within limit * (1 + 5 eps) + 30 eps * scale of each other; the reach below
// adds a far wider margin.
void search_grid(const Polyline& points, const std::vector<double>& cum, int skip, double scale,
                 NearPairCollector& collector, InterruptGate& gate) {
    const std::size_t n = points.size();
    std::vector<Box> boxes(n);
    double mean_extent = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        boxes[k] = segment_box(points[k], points[(k + 1) % n]);
        mean_extent += std::max({boxes[k].hi[0] - boxes[k].lo[0], boxes[k].hi[1] - boxes[k].lo[1],
                                 boxes[k].hi[2] - boxes[k].lo[2]});
    }
    mean_extent /= static_cast<double>(n);
    const auto reach = [&collector, scale]() { return collector.limit() * (1.0 + 1e-9) + 1e-12 * scale; };

    const SegmentGrid grid(boxes, std::max(mean_extent, reach()));
    std::vector<std::size_t> seen_in_row(n, n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t row_start = collector.size();
        std::size_t visited = 1;
        const double r = reach();
        const Box& own = boxes[i];
        const Vec3 lo{own.lo[0] - r, own.lo[1] - r, own.lo[2] - r};
        const Vec3 hi{own.hi[0] + r, own.hi[1] + r, own.hi[2] + r};
        grid.for_each_item_after(grid.cells_of(lo, hi), i, [&](std::size_t k) {
            if (seen_in_row[k] == i) {
                return;
            }
            seen_in_row[k] = i;
            ++visited;
            const Box& other = boxes[k];
            for (int axis = 0; axis < 3; ++axis) {
                if (other.lo[axis] > hi[axis] || other.hi[axis] < lo[axis]) {
                    return;
                }
            }
            if (admissible(i, k, n, skip)) {
                collector.offer(make_pair(points, cum, i, k));
            }
        });
        collector.finish_row(row_start);
        gate.spend(visited);
    }
}

// The smallest distance over the pairs (i, i + skip + 1): an upper bound of
// the smallest distance over all admissible pairs, computed as the search
// itself computes those pairs.
double neighbour_bound(const Polyline& points, const std::vector<double>& cum, int skip) {
    const std::size_t n = points.size();
    double bound = infinity;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + static_cast<std::size_t>(skip) + 1) % n;
        const double d = make_pair(points, cum, std::min(i, k), std::max(i, k)).distance;
        if (d < bound) {
            bound = d;
        }
    }
    return bound;
}

}  // namespace

NearSegmentPairs near_segment_pairs(const Polyline& points, int skip_neighbors, double distance_tol,
                                    const InterruptPoll& poll) {
    const std::size_t n = points.size();
    const int skip = std::max(skip_neighbors, 0);
    const double tol = std::max(distance_tol, 0.0);
    // Edges are at most n / 2 apart: no pair lies beyond `skip`.
    if (n < 4 || n / 2 <= static_cast<std::size_t>(skip)) {
        return {};
    }
    const std::vector<double> cum = cumulative_lengths(points);
    InterruptGate gate(poll);
    double scale = 0.0;
    if (!pruning_scale(points, scale) || n >= std::numeric_limits<std::uint32_t>::max()) {
        NearPairCollector collector(tol, infinity);
        search_all_pairs(points, cum, skip, collector, gate);
        return std::move(collector).take();
    }
    NearPairCollector collector(tol, neighbour_bound(points, cum, skip));
    search_grid(points, cum, skip, scale, collector, gate);
    return std::move(collector).take();
}

std::vector<SegmentPair> dcsd_candidates_all_pairs(const Polyline& points, int skip_neighbors,
                                                   double distance_tol) {
    const std::size_t n = points.size();
    if (n < 4) {
        return {};
    }
    const std::vector<double> cum = cumulative_lengths(points);
    const int skip = std::max(skip_neighbors, 0);
    std::vector<SegmentPair> all;
    double best = infinity;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t k = i + 1; k < n; ++k) {
            if (!admissible(i, k, n, skip)) {
                continue;
            }
            all.push_back(make_pair(points, cum, i, k));
            if (all.back().distance < best) {
                best = all.back().distance;
            }
        }
    }
    const double limit = keep_limit(best, std::max(distance_tol, 0.0));
    std::vector<SegmentPair> kept;
    for (const SegmentPair& pair : all) {
        if (pair.distance <= limit) {
            kept.push_back(pair);
        }
    }
    return kept;
}

}  // namespace zuv::tube::detail
