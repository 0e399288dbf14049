#include "core/common/exact_frame.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

#include "core/common/simd.hpp"

namespace zuv {

namespace {

// A set this many times its width from the origin or farther is moved.
constexpr int kFarExponent = 10;

// Beyond these the power of two 2^-exponent is no double (subnormal powers
// down to 2^-1074 are, but 2^1024 and above are not).
constexpr int kSmallestInvertible = -1023;

double scaled(double x, int exponent) { return std::ldexp(x, exponent); }

struct Bounds {
    Vec3 lo{0.0, 0.0, 0.0};
    Vec3 hi{0.0, 0.0, 0.0};
    bool any = false;
};

void widen(Bounds& bounds, const Vec3& p) {
    if (!bounds.any) {
        bounds = {p, p, true};
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        bounds.lo[axis] = std::min(bounds.lo[axis], p[axis]);
        bounds.hi[axis] = std::max(bounds.hi[axis], p[axis]);
    }
}

// Per axis, the coordinate nearest zero when every coordinate on the axis lies
// within 2^-10 of its magnitude of it, so that all lie within a factor of two
// of it and their differences from it are exact; else 0.
Vec3 far_origin(const Bounds& bounds) {
    Vec3 origin{0.0, 0.0, 0.0};
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = bounds.lo[axis];
        const double hi = bounds.hi[axis];
        // Halved before the difference, which cannot overflow then.
        const double half_width = 0.5 * hi - 0.5 * lo;
        if (lo > 0.0 && half_width <= scaled(lo, -kFarExponent - 1)) {
            origin[axis] = lo;
        } else if (hi < 0.0 && half_width <= scaled(-hi, -kFarExponent - 1)) {
            origin[axis] = hi;
        }
    }
    return origin;
}

ExactFrame frame_of(const Bounds& bounds, double largest_half_difference) {
    return frame_of_extent(bounds.lo, bounds.hi, largest_half_difference);
}

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

int binary_exponent(double x) {
    if (x == 0.0 || !std::isfinite(x)) {
        return 0;
    }
    return std::ilogb(x);
}

bool all_finite(const Polyline& points) {
    // x - x is +0 for a finite x and NaN for an infinite or NaN one, and a sum
    // of such terms is NaN exactly when one of them is: summed in vector lanes
    // over the flat coordinates, four sums apart so that no sum waits on the
    // last, without a branch (the tube's measures check every polygon they
    // are handed).
    static_assert(sizeof(Vec3) == 3 * sizeof(double), "points are read as flat coordinates");
    using V = simd::f64x2;
    constexpr std::size_t kLanes = simd::lanes_of<V>;
    const std::size_t count = 3 * points.size();
    const double* flat = points.empty() ? nullptr : points.front().data();
    std::array<V, 4> sums{};
    std::size_t i = 0;
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        for (std::size_t s = 0; s < 4; ++s) {
            const V x = simd::load_lanes<V>(flat + i + s * kLanes);
            sums[s] += x - x;
        }
    }
    const V lanes = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    double sum = lanes[0] + lanes[1];
    for (; i < count; ++i) {
        sum += flat[i] - flat[i];
    }
    return sum == 0.0;
}

ExactFrame frame_of_extent(const Vec3& lo, const Vec3& hi, double largest_half_difference) {
    if (!(largest_half_difference > 0.0) || !std::isfinite(largest_half_difference)) {
        return {};
    }
    return {far_origin({lo, hi, true}), binary_exponent(largest_half_difference) + 1};
}

ExactFrame::ExactFrame(const Vec3& origin, int exponent)
    : origin_(origin), exponent_(exponent),
      inverse_unit_(exponent > kSmallestInvertible ? std::ldexp(1.0, -exponent) : 0.0) {}

Vec3 ExactFrame::to_frame(const Vec3& p) const {
    const Vec3 moved = v_sub(p, origin_);
    if (inverse_unit_ != 0.0) {
        return v_mul(moved, inverse_unit_);
    }
    return {scaled(moved[0], -exponent_), scaled(moved[1], -exponent_), scaled(moved[2], -exponent_)};
}

Polyline ExactFrame::to_frame(const Polyline& points) const {
    Polyline out(points.size());
    std::transform(points.begin(), points.end(), out.begin(), [this](const Vec3& p) { return to_frame(p); });
    return out;
}

double ExactFrame::to_frame(double value, int degree) const { return scaled(value, -degree * exponent_); }

double ExactFrame::from_frame(double value, int degree) const { return scaled(value, degree * exponent_); }

Vec3 ExactFrame::point_from_frame(const Vec3& p) const {
    const Vec3 rescaled{scaled(p[0], exponent_), scaled(p[1], exponent_), scaled(p[2], exponent_)};
    // Adding a zero origin would turn -0 into +0.
    return origin_ == Vec3{0.0, 0.0, 0.0} ? rescaled : v_add(rescaled, origin_);
}

ExactFrame edge_frame(PolylineRefs curves, bool closed) {
    return edge_frame_of(std::span<const std::reference_wrapper<const Polyline>>(curves.begin(), curves.size()),
                         closed);
}

ExactFrame edge_frame_of(std::span<const std::reference_wrapper<const Polyline>> curves, bool closed) {
    Bounds bounds;
    double largest = 0.0;
    for (const Polyline& points : curves) {
        const std::size_t n = points.size();
        for (std::size_t k = 0; k < n; ++k) {
            if (!finite(points[k])) {
                return {};
            }
            widen(bounds, points[k]);
            if (k + 1 < n || (closed && n > 1)) {
                const Vec3& next = points[(k + 1) % n];
                for (int axis = 0; axis < 3; ++axis) {
                    largest = std::max(largest, std::abs(0.5 * next[axis] - 0.5 * points[k][axis]));
                }
            }
        }
    }
    return frame_of(bounds, largest);
}

namespace {

ExactFrame frame_of_bounds(const Bounds& bounds) {
    double largest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        largest = std::max(largest, 0.5 * bounds.hi[axis] - 0.5 * bounds.lo[axis]);
    }
    return frame_of(bounds, largest);
}

// Widens `bounds` by `count` points and says whether all are finite (as
// all_finite judges: by a sum of x - x), reading a vector of points at a time
// by `lanes(i, x, y, z)` (points i ... i + lanes - 1) and the rest one by one
// by `point(i)`. The least and largest finite coordinates do not depend on the
// order they are taken in (but for the sign of a zero, which no frame reads),
// so these are the bounds a pass point by point finds; that pass cost about
// as much as the field of a wire of three segments on the points of a grid.
template <class Lanes, class Point>
bool widen_in_lanes(Bounds& bounds, std::size_t count, Lanes&& lanes, Point&& point) {
    using V = simd::f64x2;
    constexpr std::size_t kLanes = simd::lanes_of<V>;
    if (count == 0) {
        return true;
    }
    const auto lane_min = [](V a, V b) { return b < a ? b : a; };
    const auto lane_max = [](V a, V b) { return a < b ? b : a; };
    const Vec3 first = point(0);
    std::array<V, 3> lo{simd::splat<V>(first[0]), simd::splat<V>(first[1]), simd::splat<V>(first[2])};
    std::array<V, 3> hi = lo;
    V probe = simd::splat<V>(0.0);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        std::array<V, 3> c;
        lanes(i, c[0], c[1], c[2]);
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = lane_min(lo[axis], c[axis]);
            hi[axis] = lane_max(hi[axis], c[axis]);
            probe += c[axis] - c[axis];
        }
    }
    Vec3 least = first;
    Vec3 largest = first;
    for (int axis = 0; axis < 3; ++axis) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            least[axis] = std::min(least[axis], lo[axis][lane]);
            largest[axis] = std::max(largest[axis], hi[axis][lane]);
        }
    }
    double sum = probe[0] + probe[1];
    for (; i < count; ++i) {
        const Vec3 p = point(i);
        for (int axis = 0; axis < 3; ++axis) {
            least[axis] = std::min(least[axis], p[axis]);
            largest[axis] = std::max(largest[axis], p[axis]);
            sum += p[axis] - p[axis];
        }
    }
    if (!(sum == 0.0)) {
        return false;
    }
    widen(bounds, least);
    widen(bounds, largest);
    return true;
}

// False when a coordinate is not finite.
bool widen_all(Bounds& bounds, std::span<const Vec3> points) {
    static_assert(sizeof(Vec3) == 3 * sizeof(double), "points are read as flat coordinates");
    const double* flat = points.empty() ? nullptr : points.front().data();
    return widen_in_lanes(
        bounds, points.size(),
        [&](std::size_t i, auto& x, auto& y, auto& z) { simd::load_triples(flat + 3 * i, x, y, z); },
        [&](std::size_t i) { return points[i]; });
}

}  // namespace

ExactFrame cloud_frame(PolylineRefs clouds) { return cloud_frame({}, {}, {}, clouds); }

ExactFrame cloud_frame(std::span<const Vec3> points) {
    Bounds bounds;
    return widen_all(bounds, points) ? frame_of_bounds(bounds) : ExactFrame{};
}

ExactFrame cloud_frame(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                       PolylineRefs clouds) {
    const std::span<const std::reference_wrapper<const Polyline>> refs(clouds.begin(), clouds.size());
    return cloud_frame_of(x, y, z, refs);
}

ExactFrame cloud_frame_of(std::span<const std::reference_wrapper<const Polyline>> clouds) {
    return cloud_frame_of({}, {}, {}, clouds);
}

ExactFrame cloud_frame_of(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                          std::span<const std::reference_wrapper<const Polyline>> clouds) {
    Bounds bounds;
    const std::size_t n = std::min({x.size(), y.size(), z.size()});
    const bool grid_finite = widen_in_lanes(
        bounds, n,
        [&](std::size_t i, auto& xs, auto& ys, auto& zs) {
            using V = std::remove_reference_t<decltype(xs)>;
            xs = simd::load_lanes<V>(x.data() + i);
            ys = simd::load_lanes<V>(y.data() + i);
            zs = simd::load_lanes<V>(z.data() + i);
        },
        [&](std::size_t i) { return Vec3{x[i], y[i], z[i]}; });
    if (!grid_finite) {
        return {};
    }
    for (const Polyline& points : clouds) {
        if (!widen_all(bounds, points)) {
            return {};
        }
    }
    return frame_of_bounds(bounds);
}

}  // namespace zuv
