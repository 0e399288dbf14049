#include "core/tube/polygon_extent.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "core/common/simd.hpp"

namespace zuv::tube::detail {
namespace {

using V = simd::f64x2;
constexpr std::size_t kLanes = simd::lanes_of<V>;

// Beyond this exponent of the largest half-difference a polygon is measured
// in its frame.
constexpr int kPlainExponent = 200;

// maxpd and minpd. Exact on finite lanes, which is all the extent is read on:
// a non-finite coordinate leaves the frame the identity.
V lane_max(V a, V b) { return a < b ? b : a; }
V lane_min(V a, V b) { return b < a ? b : a; }

struct Extent {
    Vec3 lo{};
    Vec3 hi{};
    double largest_half_difference = 0.0;
    // Finite when every coordinate is (and, without the length, the half-
    // differences' sum did not overflow).
    double finite_probe = 0.0;
    double length = 0.0;
};

// The edge from `here` to `next`, one point at a time: the edges the lanes
// leave over, the closing edge last.
template <bool kLength>
void widen_by_edge(Extent& extent, const Vec3& here, const Vec3& next) {
    for (int axis = 0; axis < 3; ++axis) {
        extent.lo[axis] = std::min(extent.lo[axis], here[axis]);
        extent.hi[axis] = std::max(extent.hi[axis], here[axis]);
        const double half_difference = std::abs(0.5 * next[axis] - 0.5 * here[axis]);
        extent.largest_half_difference = std::max(extent.largest_half_difference, half_difference);
        extent.finite_probe += half_difference;
    }
    if constexpr (kLength) {
        extent.length += v_norm(v_sub(next, here));
    }
}

// Every point is the start of an edge, so the per-axis bounds over the starts
// are those over all points, and the half-differences are `edge_frame`'s.
// With the length, its sum is the probe: a sum of non-negative terms is
// finite exactly when every term is, and the length of an edge is finite
// only when both its ends are; without it, the half-differences' sum is,
// likewise (for finite coordinates each is at most 2^1023, so only a sum of
// many such can overflow, and that is settled point by point).
template <bool kLength>
Extent gather(const Polyline& points) {
    const std::size_t n = points.size();
    const double* flat = points.front().data();
    const V half = simd::splat<V>(0.5);
    std::array<V, 3> lo{};
    std::array<V, 3> hi{};
    std::array<V, 3> widest{};
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = simd::splat<V>(points.front()[axis]);
        hi[axis] = lo[axis];
        widest[axis] = simd::splat<V>(0.0);
    }
    V probe = simd::splat<V>(0.0);
    double length = 0.0;
    std::size_t k = 0;
    // Edges k .. k + kLanes - 1, whose ends are points k .. k + kLanes.
    for (; k + kLanes < n; k += kLanes) {
        std::array<V, 3> here;
        std::array<V, 3> next;
        simd::load_triples(flat + 3 * k, here[0], here[1], here[2]);
        simd::load_triples(flat + 3 * (k + 1), next[0], next[1], next[2]);
        std::array<V, 3> half_difference;
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = lane_min(lo[axis], here[axis]);
            hi[axis] = lane_max(hi[axis], here[axis]);
            half_difference[axis] = simd::lane_abs(half * next[axis] - half * here[axis]);
            widest[axis] = lane_max(widest[axis], half_difference[axis]);
        }
        if constexpr (kLength) {
            // v_norm(v_sub(next, here)) lane by lane, added in edge order.
            const V dx = next[0] - here[0];
            const V dy = next[1] - here[1];
            const V dz = next[2] - here[2];
            const V edge = simd::sqrt(dx * dx + dy * dy + dz * dz);
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                length += edge[lane];
            }
        } else {
            probe += (half_difference[0] + half_difference[1]) + half_difference[2];
        }
    }
    Extent extent;
    for (int axis = 0; axis < 3; ++axis) {
        extent.lo[axis] = std::min(lo[axis][0], lo[axis][1]);
        extent.hi[axis] = std::max(hi[axis][0], hi[axis][1]);
        extent.largest_half_difference =
            std::max({extent.largest_half_difference, widest[axis][0], widest[axis][1]});
    }
    extent.finite_probe = probe[0] + probe[1];
    extent.length = length;
    for (; k < n; ++k) {
        widen_by_edge<kLength>(extent, points[k], points[k + 1 < n ? k + 1 : 0]);
    }
    if constexpr (kLength) {
        extent.finite_probe = extent.length;
    }
    return extent;
}

}  // namespace

PolygonExtent polygon_extent(const Polyline& points, bool with_length) {
    if (points.size() < 2) {
        return {};
    }
    const Extent extent = with_length ? gather<true>(points) : gather<false>(points);
    const bool finite = std::isfinite(extent.finite_probe) || all_finite(points);
    return {finite ? frame_of_extent(extent.lo, extent.hi, extent.largest_half_difference) : ExactFrame{},
            extent.length};
}

ExactFrame polygon_frame_of(const PolygonExtent& extent) {
    const ExactFrame& frame = extent.frame;
    if (frame.origin() == Vec3{0.0, 0.0, 0.0} && std::abs(frame.exponent()) <= kPlainExponent) {
        return {};
    }
    return frame;
}

}  // namespace zuv::tube::detail
