#include "core/tube/segment_pair_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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
// distance b: b + 1e-12 for tol 0, else b (1 + tol) + tol, the added 1e-12 and
// tol being lengths of the caller (`length_unit` of the coordinates). A NaN
// tolerance gives NaN, which keeps nothing.
double keep_limit(double b, double tol, double length_unit) {
    return tol == 0.0 ? b + absolute_part(1e-12, length_unit) : b * (1.0 + tol) + absolute_part(tol, length_unit);
}

// The distance up to which the search must keep records: the candidate
// limit, and never less than b + 1e-12 so the pair attaining the minimum is
// always visited. With NaN as second argument std::max returns the first, so
// a NaN tolerance still finds the minimal distance.
double collect_limit(double b, double tol, double length_unit) {
    return std::max(keep_limit(b, 0.0, length_unit), keep_limit(b, tol, length_unit));
}

bool admissible(std::size_t i, std::size_t k, std::size_t n, int skip) {
    return static_cast<std::int64_t>(cyclic_edge_distance(i, k, n)) > skip;
}

constexpr double half_pi = pi_d / 2.0;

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
    pair.distance = segment_distance(p0, p1, q0, q1, &pair.s, &pair.t);
    pair.arclength_i = cum[i] + pair.s * dist(p1, p0);
    pair.arclength_j = cum[k] + pair.t * dist(q1, q0);
    return pair;
}

// What a record takes from each edge alone, taken once per edge by a search
// that measures every edge against many: the edge's length, dist(P_(k+1),
// P_k), and its part of a pair's `local_scale`, `edge_scale`. For finite
// edges the pair's scale is the larger part (the largest of the six
// magnitudes is the larger of the two edges' largest, and binade_of is
// non-decreasing), so the records are the defining loop's to the bit. Only
// for finite coordinates.
class EdgeParts {
public:
    explicit EdgeParts(const Polyline& points) : parts_(points.size()) {
        const std::size_t n = points.size();
        for (std::size_t k = 0; k < n; ++k) {
            const Vec3 edge = v_sub(points[k + 1 < n ? k + 1 : 0], points[k]);
            parts_[k] = {v_norm(edge), edge_scale(edge)};
        }
    }

    // `make_pair` of edges i < k of the polygon the parts were taken from.
    SegmentPair pair(const Polyline& points, const std::vector<double>& cum, std::size_t i, std::size_t k) const {
        const Vec3& p1 = points[i + 1];
        const Vec3& q1 = points[k + 1 < points.size() ? k + 1 : 0];
        SegmentPair record;
        record.i = i;
        record.j = k;
        record.distance = segment_distance_at_scale(points[i], p1, points[k], q1,
                                                    std::max(parts_[i].scale, parts_[k].scale), &record.s, &record.t);
        record.arclength_i = cum[i] + record.s * parts_[i].length;
        record.arclength_j = cum[k] + record.t * parts_[k].length;
        return record;
    }

private:
    struct Part {
        double length;
        double scale;
    };
    std::vector<Part> parts_;
};

// A `PairRule` as tests on a record's distance, at the final b or at an upper
// bound of it. Every limit is non-decreasing in b (IEEE rounding is monotone,
// and so are min and `contact_limit`), so the limits at an upper bound of b
// cover those at b itself, and a thickness that is already <= 0 stays so.
class RecordTest {
public:
    explicit RecordTest(const PairRule& rule)
        : tol_(std::max(rule.distance_tol, 0.0)), unit_(rule.length_unit), struts_only_(rule.struts_only),
          minrad_(rule.minrad) {}

    // Limits on the distance and the half-distance of a record that may
    // still be returned once b shrinks below `bound`.
    struct KeepLimits {
        double distance;
        double half_distance;

        bool holds(double d) const { return d <= distance && d / 2.0 <= half_distance; }
    };

    KeepLimits may_keep(double bound) const {
        return {collect_limit(bound, tol_, unit_), half_distance_bound(bound)};
    }

    // Whether the search returns the record, b being final: the analysis's
    // strut test applied to the candidate list, in its operations.
    bool keeps(double distance, double b) const {
        if (!(distance <= keep_limit(b, tol_, unit_))) {
            return false;
        }
        if (!struts_only_) {
            return true;
        }
        const double thickness = thickness_at(b);
        return usable_thickness(thickness) && distance / 2.0 <= contact_limit(thickness, tol_, unit_);
    }

    // Nothing can be returned at the final b.
    bool keeps_nothing(double b) const { return struts_only_ && !usable_thickness(thickness_at(b)); }

    // The distance up to which pairs must be visited: all that may be kept,
    // or only the minimum when no record is wanted.
    double visit_limit(double bound, bool minimum_only) const {
        if (minimum_only || !(half_distance_bound(bound) >= 0.0)) {
            return keep_limit(bound, 0.0, unit_);
        }
        return collect_limit(bound, tol_, unit_);
    }

private:
    // As `analyze` forms it: min(min_dcsd / 2, minrad).
    double thickness_at(double b) const { return std::min(b / 2.0, minrad_); }

    double half_distance_bound(double bound) const {
        if (!struts_only_) {
            return infinity;
        }
        const double thickness = thickness_at(bound);
        return thickness > 0.0 ? contact_limit(thickness, tol_, unit_) : -infinity;
    }

    double tol_;
    double unit_;
    bool struts_only_;
    double minrad_;
};

// Each row (one first edge i, ascending) is put in j order when complete, so
// records kept row by row are in the defining (i, j) order.
void sort_row(std::vector<SegmentPair>& records, std::size_t row_start) {
    std::sort(records.begin() + static_cast<std::ptrdiff_t>(row_start), records.end(),
              [](const SegmentPair& a, const SegmentPair& b) { return a.j < b.j; });
}

// The first pass: tracks the smallest distance and keeps the records that can
// still be returned while that distance shrinks towards its final value.
// Compacting at the current limit keeps memory near the size of the result;
// when more than half the working budget stays within the limit, the records
// are dropped and the pass only finishes the minimum.
class ShrinkingPass {
public:
    ShrinkingPass(const RecordTest& test, double upper_bound, std::size_t budget)
        : test_(test), best_(upper_bound), keep_limits_(test.may_keep(upper_bound)), budget_(budget),
          next_compaction_(std::min(minimum_compaction, budget)) {}

    double visit_limit() const { return test_.visit_limit(best_, dropped_); }
    bool done() const { return false; }
    void begin_row() { row_start_ = kept_.size(); }
    void finish_row() { sort_row(kept_, row_start_); }

    void offer(const SegmentPair& pair) {
        // The limits follow b, which changes on few of the offers.
        if (pair.distance < best_) {
            best_ = pair.distance;
            keep_limits_ = test_.may_keep(best_);
        }
        if (dropped_ || !keep_limits_.holds(pair.distance)) {
            return;
        }
        if (kept_.size() >= next_compaction_) {
            compact();
            if (dropped_) {
                return;
            }
        }
        kept_.push_back(pair);
    }

    double best() const { return best_; }
    bool dropped() const { return dropped_; }

    std::vector<SegmentPair> take() && {
        std::erase_if(kept_, [this](const SegmentPair& p) { return !test_.keeps(p.distance, best_); });
        return std::move(kept_);
    }

private:
    static constexpr std::size_t minimum_compaction = 4096;

    // Leaves at least half the budget free, so compactions stay a constant
    // factor of the records offered.
    void compact() {
        const auto stale = [this](const SegmentPair& p) { return !keep_limits_.holds(p.distance); };
        const auto row = kept_.begin() + static_cast<std::ptrdiff_t>(row_start_);
        row_start_ -= static_cast<std::size_t>(std::count_if(kept_.begin(), row, stale));
        std::erase_if(kept_, stale);
        if (kept_.size() > budget_ / 2) {
            dropped_ = true;
            std::vector<SegmentPair>().swap(kept_);
            row_start_ = 0;
            return;
        }
        next_compaction_ = std::min(std::max(2 * kept_.size(), minimum_compaction), budget_);
    }

    const RecordTest& test_;
    double best_;
    RecordTest::KeepLimits keep_limits_;
    std::size_t budget_;
    std::size_t next_compaction_;
    std::size_t row_start_ = 0;
    bool dropped_ = false;
    std::vector<SegmentPair> kept_;
};

// A pass at the final smallest distance: counts the records the rule returns
// (done once the count passes `max_records`), or, the count known, collects
// them.
class FinalPass {
public:
    enum class Mode { count, collect };

    FinalPass(const RecordTest& test, double b, std::size_t max_records, Mode mode)
        : test_(test), b_(b), max_records_(max_records), mode_(mode) {
        if (mode_ == Mode::collect) {
            kept_.reserve(max_records_);
        }
    }

    double visit_limit() const { return test_.visit_limit(b_, false); }
    bool done() const { return count_ > max_records_; }
    void begin_row() { row_start_ = kept_.size(); }
    void finish_row() { sort_row(kept_, row_start_); }

    void offer(const SegmentPair& pair) {
        if (done() || !test_.keeps(pair.distance, b_)) {
            return;
        }
        ++count_;
        if (mode_ == Mode::collect) {
            kept_.push_back(pair);
        }
    }

    std::size_t count() const { return count_; }
    std::vector<SegmentPair> take() && { return std::move(kept_); }

private:
    const RecordTest& test_;
    double b_;
    std::size_t max_records_;
    Mode mode_;
    std::size_t count_ = 0;
    std::size_t row_start_ = 0;
    std::vector<SegmentPair> kept_;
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

// The smallest distance over the pairs (i, i + skip + 1), or under the
// arclength rule over the pairs (i, i + n / 2) it admits: an upper bound of
// the smallest distance over all admissible pairs, attained by one of them
// (+infinity when the rule admits none of these), computed as the search
// itself computes those pairs. The rule only admits pairs far apart along
// the curve, so the neighbouring pairs would bound nothing.
double attained_upper_bound(const Polyline& points, const std::vector<double>& cum, const EdgeParts& parts,
                            int skip, bool by_arclength) {
    const std::size_t n = points.size();
    const std::size_t offset = by_arclength ? n / 2 : static_cast<std::size_t>(skip) + 1;
    double bound = infinity;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + offset) % n;
        const SegmentPair pair = parts.pair(points, cum, std::min(i, k), std::max(i, k));
        if (by_arclength && within_one_bend(pair, cum[n])) {
            continue;
        }
        if (pair.distance < bound) {
            bound = pair.distance;
        }
    }
    return bound;
}

// Offers the admissible pairs a pass may keep to it, row by row, and runs the
// poll between rows. Built once and run once per pass.
//
// Where the coordinates allow it, a row i visits only the edges k > i whose
// boxes come within the pass's current visit limit of edge i's box. A
// computed distance d is the norm of the difference of two computed points,
// each within about 10 ulps of the coordinate scale of its segment, so the
// boxes of a pair with d <= limit lie within limit * (1 + 5 eps) + 30 eps *
// scale of each other; the reach below adds a far wider margin.
class PairSearch {
public:
    // The grid's cells follow the visit limit of the test at the first bound.
    PairSearch(const Polyline& points, int skip, bool by_arclength, const RecordTest& test)
        : points_(points), skip_(skip), by_arclength_(by_arclength), cum_(cumulative_lengths(points)) {
        const std::size_t n = points.size();
        pruned_ = pruning_scale(points, scale_) && n < std::numeric_limits<std::uint32_t>::max();
        if (!pruned_) {
            return;
        }
        // A pair the arclength rule admits is at most half the length apart
        // along the polygon, so at most length / pi apart in space: no pair
        // beyond needs a visit, even while no admitted pair bounds the search.
        // The 1e-12 keeps the cells of a polygon of length 0 from size 0, as
        // the keep limits do.
        if (by_arclength_) {
            visit_cap_ = cum_[n] / pi_d + 1e-12;
        }
        parts_.emplace(points);
        first_bound_ = attained_upper_bound(points, cum_, *parts_, skip, by_arclength_);
        boxes_.resize(n);
        double mean_extent = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            boxes_[k] = segment_box(points[k], points[(k + 1) % n]);
            mean_extent += std::max({boxes_[k].hi[0] - boxes_[k].lo[0], boxes_[k].hi[1] - boxes_[k].lo[1],
                                     boxes_[k].hi[2] - boxes_[k].lo[2]});
        }
        mean_extent /= static_cast<double>(n);
        grid_.emplace(boxes_, std::max(mean_extent, reach(capped(test.visit_limit(first_bound_, false)))));
    }

    // An upper bound of the smallest distance to start from: that of the
    // neighbouring pairs where the search prunes, +infinity otherwise.
    double first_bound() const { return first_bound_; }

    template <class Pass>
    void run(Pass& pass, InterruptGate& gate) const {
        if (pruned_) {
            run_grid(pass, gate);
        } else {
            run_all_pairs(pass, gate);
        }
    }

private:
    double reach(double limit) const { return limit * (1.0 + 1e-9) + 1e-12 * scale_; }
    double capped(double limit) const { return std::min(limit, visit_cap_); }

    void offer(std::size_t i, std::size_t k, auto& pass) const {
        if (!admissible(i, k, points_.size(), skip_)) {
            return;
        }
        const SegmentPair pair = parts_ ? parts_->pair(points_, cum_, i, k) : make_pair(points_, cum_, i, k);
        if (by_arclength_ && within_one_bend(pair, cum_.back())) {
            return;
        }
        pass.offer(pair);
    }

    template <class Pass>
    void run_all_pairs(Pass& pass, InterruptGate& gate) const {
        const std::size_t n = points_.size();
        for (std::size_t i = 0; i + 1 < n && !pass.done(); ++i) {
            gate.spend(n - i);
            pass.begin_row();
            for (std::size_t k = i + 1; k < n; ++k) {
                offer(i, k, pass);
            }
            pass.finish_row();
        }
    }

    template <class Pass>
    void run_grid(Pass& pass, InterruptGate& gate) const {
        const std::size_t n = points_.size();
        std::vector<std::size_t> seen_in_row(n, n);
        for (std::size_t i = 0; i + 1 < n && !pass.done(); ++i) {
            pass.begin_row();
            std::size_t visited = 1;
            const double r = reach(capped(pass.visit_limit()));
            const Box& own = boxes_[i];
            const Vec3 lo{own.lo[0] - r, own.lo[1] - r, own.lo[2] - r};
            const Vec3 hi{own.hi[0] + r, own.hi[1] + r, own.hi[2] + r};
            grid_->for_each_item_after(grid_->cells_of(lo, hi), i, [&](std::size_t k) {
                if (seen_in_row[k] == i) {
                    return;
                }
                seen_in_row[k] = i;
                ++visited;
                const Box& other = boxes_[k];
                for (int axis = 0; axis < 3; ++axis) {
                    if (other.lo[axis] > hi[axis] || other.hi[axis] < lo[axis]) {
                        return;
                    }
                }
                offer(i, k, pass);
            });
            pass.finish_row();
            gate.spend(visited);
        }
    }

    const Polyline& points_;
    int skip_;
    bool by_arclength_;
    std::vector<double> cum_;
    // Where the search prunes (finite coordinates).
    std::optional<EdgeParts> parts_;
    double visit_cap_ = infinity;
    double scale_ = 0.0;
    bool pruned_ = false;
    double first_bound_ = infinity;
    std::vector<Box> boxes_;
    std::optional<SegmentGrid> grid_;
};

}  // namespace

bool within_one_bend(const SegmentPair& pair, double total_length) {
    const double apart = std::abs(pair.arclength_j - pair.arclength_i);
    return std::min(apart, total_length - apart) < half_pi * pair.distance;
}

NearSegmentPairs near_segment_pairs(const Polyline& points, int skip_neighbors, const PairRule& rule,
                                    const InterruptPoll& poll, const PairRecordLimits& limits) {
    const std::size_t n = points.size();
    const int skip = std::max(skip_neighbors, 0);
    // Edges are at most n / 2 apart: no pair lies beyond `skip`.
    if (n < 4 || n / 2 <= static_cast<std::size_t>(skip)) {
        return {};
    }
    const RecordTest test(rule);
    InterruptGate gate(poll);
    const PairSearch search(points, skip, rule.by_arclength, test);

    ShrinkingPass first(test, search.first_bound(), limits.working_records);
    search.run(first, gate);
    const double b = first.best();
    if (!first.dropped() || test.keeps_nothing(b)) {
        // Within the working budget, so holding them before the count was safe.
        std::vector<SegmentPair> records = std::move(first).take();
        if (records.size() > limits.max_records) {
            return {b, {}, true};
        }
        return {b, std::move(records), false};
    }
    FinalPass counting(test, b, limits.max_records, FinalPass::Mode::count);
    search.run(counting, gate);
    if (counting.count() > limits.max_records) {
        return {b, {}, true};
    }
    FinalPass collecting(test, b, counting.count(), FinalPass::Mode::collect);
    search.run(collecting, gate);
    return {b, std::move(collecting).take(), false};
}

std::vector<SegmentPair> dcsd_candidates_all_pairs(const Polyline& points, int skip_neighbors,
                                                   double distance_tol, bool by_arclength, double length_unit) {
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
            const SegmentPair pair = make_pair(points, cum, i, k);
            if (by_arclength && within_one_bend(pair, cum[n])) {
                continue;
            }
            all.push_back(pair);
            if (all.back().distance < best) {
                best = all.back().distance;
            }
        }
    }
    const double limit = keep_limit(best, std::max(distance_tol, 0.0), length_unit);
    std::vector<SegmentPair> kept;
    for (const SegmentPair& pair : all) {
        if (pair.distance <= limit) {
            kept.push_back(pair);
        }
    }
    return kept;
}

}  // namespace zuv::tube::detail
