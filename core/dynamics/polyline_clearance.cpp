#include "core/dynamics/polyline_clearance.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/common/exact_frame.hpp"

namespace zuv::geometry {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kDegenerate = 1e-30;
// a·c - b² of two segments is computed with an error of a few ulps of a·c, so
// below this fraction of a·c (an angle under 1e-6 rad) it is rounding noise,
// not a measure of the angle: the closest points solved from it would be
// arbitrary points of the segments. Such nearly parallel pairs take the end
// point distances instead.
constexpr double kNearlyParallel = 0x1p-40;

// Up to this coordinate magnitude every product in the distance function stays
// finite, so a computed distance is within rounding of the distance between
// two points of its segments: the bound the pruning relies on. Beyond it the
// searches visit every pair.
constexpr double kLargestPrunedCoordinate = 1e75;

// Segments per leaf of the search hierarchy.
constexpr std::size_t kLeafSegments = 8;

// The distance within which a pair of boxes can still hold a pair of segments
// lowering a best squared distance `best2`. A computed distance is the norm of
// the difference of two computed points, each within about 10 ulps of the
// coordinate scale, so the boxes of a pair whose computed distance is at most
// √best2 lie within √best2·(1 + 5 eps) + 30 eps·scale of each other; the reach
// adds a margin wider by orders of magnitude, so no pair that could lower the
// minimum is ever pruned and the result does not depend on the visiting order.
double reach(double best2, double scale) { return std::sqrt(best2) * (1.0 + 1e-9) + 1e-12 * scale; }

std::size_t cyclic_gap(std::size_t i, std::size_t k, std::size_t n) { return std::min(k - i, n - (k - i)); }

bool is_finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Keeps the smallest squared distance; a NaN never replaces it.
struct Minimum {
    double best2 = kInfinity;
    void offer(double d2) {
        if (d2 < best2) {
            best2 = d2;
        }
    }
};

struct Box {
    Vec3 lo{kInfinity, kInfinity, kInfinity};
    Vec3 hi{-kInfinity, -kInfinity, -kInfinity};

    bool empty() const { return lo[0] > hi[0]; }

    void add(const Vec3& p) {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    }

    void add(const Box& other) {
        if (!other.empty()) {
            add(other.lo);
            add(other.hi);
        }
    }
};

// Distance between two non-empty boxes (0 when they overlap).
double box_distance(const Box& a, const Box& b) {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double gap = std::max({0.0, b.lo[axis] - a.hi[axis], a.lo[axis] - b.hi[axis]});
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

// A binary hierarchy over the segments of a closed polyline by index: every
// node holds a run of consecutive segments and the box of the finite ones.
// Consecutive segments lie near each other, so the runs make tight boxes and a
// pair of nodes far apart is passed over whole. A segment with a non-finite
// coordinate has a NaN or infinite distance to every segment, so it can never
// lower a minimum and is left out.
class SegmentTree {
public:
    struct Node {
        std::size_t first = 0;
        std::size_t last = 0;  // one past the node's last segment
        Box box;
        std::size_t left = 0, right = 0;  // children; a leaf has none

        bool leaf() const { return last - first <= kLeafSegments; }
        std::size_t size() const { return last - first; }
    };

    explicit SegmentTree(const Polyline& points) : points_(points), finite_(points.size()) {
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i) {
            finite_[i] = is_finite(points[i]) && is_finite(points[(i + 1) % n]);
            if (finite_[i]) {
                for (double x : points[i]) {
                    scale_ = std::max(scale_, std::abs(x));
                }
            }
        }
        nodes_.reserve(2 * (n / kLeafSegments) + 2);
        build(0, n);
    }

    const Node& node(std::size_t at) const { return nodes_[at]; }
    static constexpr std::size_t root = 0;
    bool finite(std::size_t segment) const { return finite_[segment]; }
    double scale() const { return scale_; }

private:
    std::size_t build(std::size_t first, std::size_t last) {
        const std::size_t at = nodes_.size();
        nodes_.push_back({first, last, {}, 0, 0});
        Box box;
        if (last - first <= kLeafSegments) {
            const std::size_t n = points_.size();
            for (std::size_t i = first; i < last; ++i) {
                if (finite_[i]) {
                    box.add(points_[i]);
                    box.add(points_[(i + 1) % n]);
                }
            }
        } else {
            const std::size_t middle = first + (last - first) / 2;
            const std::size_t left = build(first, middle);
            const std::size_t right = build(middle, last);
            box.add(nodes_[left].box);
            box.add(nodes_[right].box);
            nodes_[at].left = left;
            nodes_[at].right = right;
        }
        nodes_[at].box = box;
        return at;
    }

    const Polyline& points_;
    std::vector<bool> finite_;
    std::vector<Node> nodes_;
    double scale_ = 0.0;
};

struct NodePair {
    std::size_t a, b;
};

// Depth-first over pairs of nodes, the nearer of two child pairs first so the
// minimum falls early. `pairs_may_qualify(a, b)` passes over node pairs holding
// no admissible segment pair; `leaves(a, b)` offers the segment pairs of two
// leaves. With `same_tree`, a pair of nodes is ordered (a's run before b's, or
// a == b).
template <class MayQualify, class Leaves>
void search_pairs(const SegmentTree& ta, const SegmentTree& tb, bool same_tree, double scale, Minimum& minimum,
                  InterruptGate& gate, MayQualify&& pairs_may_qualify, Leaves&& leaves) {
    std::vector<NodePair> stack{{SegmentTree::root, SegmentTree::root}};
    auto push_nearer_last = [&](NodePair first, NodePair second) {
        const double d_first = box_distance(ta.node(first.a).box, tb.node(first.b).box);
        const double d_second = box_distance(ta.node(second.a).box, tb.node(second.b).box);
        if (d_first < d_second) {
            std::swap(first, second);
        }
        stack.push_back(first);
        stack.push_back(second);
    };
    while (!stack.empty() && minimum.best2 > 0.0) {
        const NodePair pair = stack.back();
        stack.pop_back();
        const SegmentTree::Node& a = ta.node(pair.a);
        const SegmentTree::Node& b = tb.node(pair.b);
        gate.spend(1);
        if (a.box.empty() || b.box.empty() || !pairs_may_qualify(a, b)) {
            continue;
        }
        if (same_tree && pair.a == pair.b) {
            if (a.leaf()) {
                leaves(a, b);
            } else {
                stack.push_back({a.left, a.left});
                stack.push_back({a.right, a.right});
                stack.push_back({a.left, a.right});
            }
            continue;
        }
        if (box_distance(a.box, b.box) > reach(minimum.best2, scale)) {
            continue;
        }
        if (a.leaf() && b.leaf()) {
            leaves(a, b);
        } else if (a.leaf() || (!b.leaf() && b.size() > a.size())) {
            push_nearer_last({pair.a, b.left}, {pair.a, b.right});
        } else {
            push_nearer_last({a.left, pair.b}, {a.right, pair.b});
        }
    }
}

double self_minimum(const Polyline& p, std::size_t gap, InterruptGate& gate) {
    const std::size_t n = p.size();
    Minimum minimum;
    auto offer = [&](std::size_t i, std::size_t k) {
        minimum.offer(segment_segment_distance2(p[i], p[i + 1], p[k], p[(k + 1) % n]));
    };
    const SegmentTree tree(p);
    if (tree.scale() > kLargestPrunedCoordinate) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            for (std::size_t k = i + 1; k < n; ++k) {
                if (cyclic_gap(i, k, n) >= gap) {
                    offer(i, k);
                }
            }
            gate.spend(n - i);
        }
        return minimum.best2;
    }
    // The pairs (i, i + gap) qualify (gap <= n/2): a first bound to prune by.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + gap) % n;
        offer(std::min(i, k), std::max(i, k));
    }
    gate.spend(n);
    // Runs [a.first, a.last) before [b.first, b.last): the index differences
    // k - i span [b.first - a.last + 1, b.last - 1 - a.first], and a pair
    // qualifies when its difference lies in [gap, n - gap].
    auto may_qualify = [&](const SegmentTree::Node& a, const SegmentTree::Node& b) {
        return &a == &b || (b.last - 1 - a.first >= gap && b.first - (a.last - 1) <= n - gap);
    };
    auto leaves = [&](const SegmentTree::Node& a, const SegmentTree::Node& b) {
        std::uint64_t pairs = 0;
        for (std::size_t i = a.first; i < a.last; ++i) {
            for (std::size_t k = std::max(b.first, i + 1); k < b.last; ++k) {
                if (tree.finite(i) && tree.finite(k) && cyclic_gap(i, k, n) >= gap) {
                    offer(i, k);
                    ++pairs;
                }
            }
        }
        gate.spend(pairs);
    };
    search_pairs(tree, tree, true, tree.scale(), minimum, gate, may_qualify, leaves);
    return minimum.best2;
}

double inter_minimum(const Polyline& a, const Polyline& b, InterruptGate& gate) {
    const std::size_t m = a.size(), n = b.size();
    Minimum minimum;
    auto offer = [&](std::size_t i, std::size_t j) {
        minimum.offer(segment_segment_distance2(a[i], a[(i + 1) % m], b[j], b[(j + 1) % n]));
    };
    const SegmentTree tree_a(a);
    const SegmentTree tree_b(b);
    const double scale = std::max(tree_a.scale(), tree_b.scale());
    if (scale > kLargestPrunedCoordinate) {
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                offer(i, j);
            }
            gate.spend(n);
        }
        return minimum.best2;
    }
    auto leaves = [&](const SegmentTree::Node& na, const SegmentTree::Node& nb) {
        for (std::size_t i = na.first; i < na.last; ++i) {
            for (std::size_t j = nb.first; j < nb.last; ++j) {
                if (tree_a.finite(i) && tree_b.finite(j)) {
                    offer(i, j);
                }
            }
        }
        gate.spend(na.size() * nb.size());
    };
    search_pairs(
        tree_a, tree_b, false, scale, minimum, gate, [](const auto&, const auto&) { return true; }, leaves);
    return minimum.best2;
}

// Squared distance from p to the segment a-b.
double point_segment_distance2(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = v_sub(b, a);
    const double length2 = v_dot(ab, ab);
    const double t = length2 > 0.0 ? std::clamp(v_dot(v_sub(p, a), ab) / length2, 0.0, 1.0) : 0.0;
    const Vec3 r = v_sub(p, v_add(a, v_mul(ab, t)));
    return v_dot(r, r);
}

// The closest points of two parallel segments include an end point, so their
// distance is the smallest end-point-to-segment distance.
double end_point_distance2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    return std::min({point_segment_distance2(p1, p2, q2), point_segment_distance2(q1, p2, q2),
                     point_segment_distance2(p2, p1, q1), point_segment_distance2(q2, p1, q1)});
}

}  // namespace

double segment_segment_distance2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    const Vec3 u = v_sub(q1, p1);
    const Vec3 v = v_sub(q2, p2);
    const Vec3 w = v_sub(p1, p2);
    const double a = v_dot(u, u), b = v_dot(u, v), c = v_dot(v, v), d = v_dot(u, w), e = v_dot(v, w);
    const double D = a * c - b * b;
    // The degeneracy tests compare with 1e-30 in the unit of what they test,
    // a power of the pair's scale L (that of its largest edge coordinate): the
    // same decisions for the pair scaled by any power of two.
    const double binade = binade_of(std::max({std::abs(u[0]), std::abs(u[1]), std::abs(u[2]), std::abs(v[0]),
                                              std::abs(v[1]), std::abs(v[2])}));
    // A non-finite coordinate has no scale: its tests stay absolute.
    const double scale = std::isfinite(binade) ? binade : 1.0;
    const double area_unit = scale * scale;
    const double degenerate_D = kDegenerate * (area_unit * area_unit);
    if (D >= degenerate_D && D <= kNearlyParallel * a * c) {
        return end_point_distance2(p1, q1, p2, q2);
    }
    double sN, sD, tN, tD;
    double s_unit = 1.0, t_unit = area_unit;
    if (D < degenerate_D) {
        // Parallel or degenerate: fix the first segment's start.
        sN = 0.0;
        sD = 1.0;
        tN = e;
        tD = c;
    } else {
        sD = D;
        tD = D;
        s_unit = t_unit = area_unit * area_unit;
        sN = b * e - c * d;
        tN = a * e - b * d;
        if (sN < 0.0) {
            sN = 0.0;
            tN = e;
            tD = c;
            t_unit = area_unit;
        } else if (sN > sD) {
            sN = sD;
            tN = e + b;
            tD = c;
            t_unit = area_unit;
        }
    }
    // t = 0 re-solves s whether it was clamped there or landed there: a second
    // segment of length 0 (c = 0, so e = 0) lands there with s still at the
    // first segment's start, which is rarely the point's closest.
    if (tN <= 0.0) {
        tN = 0.0;
        if (d > 0.0) {
            sN = 0.0;
        } else if (-d > a) {
            sN = sD;
        } else {
            sN = -d;
            sD = a;
            s_unit = area_unit;
        }
    } else if (tN > tD) {
        tN = tD;
        if (b - d < 0.0) {
            sN = 0.0;
        } else if (b - d > a) {
            sN = sD;
        } else {
            sN = b - d;
            sD = a;
            s_unit = area_unit;
        }
    }
    const double s = std::abs(sD) < kDegenerate * s_unit ? 0.0 : sN / sD;
    const double t = std::abs(tD) < kDegenerate * t_unit ? 0.0 : tN / tD;
    const Vec3 r{w[0] + s * u[0] - t * v[0], w[1] + s * u[1] - t * v[1], w[2] + s * u[2] - t * v[2]};
    return v_dot(r, r);
}

double segment_segment_distance(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    return std::sqrt(segment_segment_distance2(p1, q1, p2, q2));
}

double self_clearance(const Polyline& polyline, int skip, const InterruptPoll& poll) {
    const std::size_t n = polyline.size();
    if (n < 4) {
        return kInfinity;
    }
    const auto gap = static_cast<std::size_t>(skip >= 3 ? skip : 2);
    // No pair is more than n/2 segments apart around the loop.
    if (gap > n / 2) {
        return kInfinity;
    }
    InterruptGate gate(poll);
    return std::sqrt(self_minimum(polyline, gap, gate));
}

double inter_clearance(const Polyline& a, const Polyline& b, const InterruptPoll& poll) {
    if (a.size() < 2 || b.size() < 2) {
        return kInfinity;
    }
    InterruptGate gate(poll);
    return std::sqrt(inter_minimum(a, b, gate));
}

int self_clearance_skip(const Polyline& polyline, double core_radius, int skip) {
    const std::size_t n = polyline.size();
    if (!(core_radius > 0.0) || n < 2) {
        return skip;
    }
    double edge_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        edge_sum += v_norm(v_sub(polyline[(i + 1) % n], polyline[i]));
    }
    const double mean_edge = edge_sum / static_cast<double>(n);
    // std::max keeps its first argument against a NaN mean, so the quotient is
    // never NaN. The ceiling is tested, not the quotient: a quotient just below
    // 2^31 rounds up to 2^31, which no int holds. Ceilings of 2^31 or more (or
    // +infinity) saturate.
    const double quotient = 6.0 * core_radius / std::max(1e-12, mean_edge);
    const double rounded_up = std::ceil(quotient);
    const int k = rounded_up < 2147483648.0 ? static_cast<int>(rounded_up) : INT_MAX;
    return k < 3 ? 2 : k;
}

ClearanceResult multi_component_clearance(const PolylineSet& curves, double core_radius, int skip,
                                          const InterruptPoll& poll) {
    // A NaN radius fails the positivity test and measured as no core at all.
    // (An infinite one leaves no self pair, and says so with +infinity.)
    if (std::isnan(core_radius)) {
        throw std::invalid_argument("core_radius must not be NaN.");
    }
    // A point with a NaN or infinite coordinate has no distance to report:
    // passed over, it left the clearance of the rest (the guard, which reads
    // these, names such a point and stops the step).
    if (!std::all_of(curves.begin(), curves.end(), [](const Polyline& curve) { return all_finite(curve); })) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    // Measured in the curves' common exact frame (exact_frame.hpp), the core
    // radius with them: squared distances of curves of size 2^±600
    // over- and underflowed, and far from the origin the differences carried
    // the far coordinates' rounding. The same bits wherever they did not.
    ExactFrame frame;
    PolylineSet moved;
    {
        std::vector<std::reference_wrapper<const Polyline>> refs(curves.begin(), curves.end());
        frame = edge_frame_of(refs, true);
    }
    if (!frame.is_identity()) {
        moved.reserve(curves.size());
        for (const Polyline& curve : curves) {
            moved.push_back(frame.to_frame(curve));
        }
    }
    const PolylineSet& local = frame.is_identity() ? curves : moved;
    const double local_core_radius = frame.to_frame(core_radius, 1);
    ClearanceResult result;
    for (const Polyline& curve : local) {
        result.self_min =
            std::min(result.self_min, self_clearance(curve, self_clearance_skip(curve, local_core_radius, skip), poll));
    }
    for (std::size_t i = 0; i < local.size(); ++i) {
        for (std::size_t j = i + 1; j < local.size(); ++j) {
            result.inter_min = std::min(result.inter_min, inter_clearance(local[i], local[j], poll));
        }
    }
    result.self_min = frame.from_frame(result.self_min, 1);
    result.inter_min = frame.from_frame(result.inter_min, 1);
    result.clearance = std::min(result.inter_min, result.self_min);
    return result;
}

}  // namespace zuv::geometry
