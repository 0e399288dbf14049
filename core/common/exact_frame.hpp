// Exact changes of length unit and origin for point sets.
//
// Multiplying a double by a power of two is exact while the result stays a
// normal double, and the difference of two doubles within a factor of two of
// each other is exact (Sterbenz). A computation that reads its points through
// such a change and scales its lengths back gives, at the points' own scale,
// the bits it gives without the change wherever nothing under- or overflows
// there; and since the unit is chosen from the data, the points scaled by any
// power of two are read as the same numbers, so the computation's products
// (squared lengths, triple products, cubed distances) stay in range at every
// scale whose result is an ordinary double.
//
// The origin moves only for a set lying more than 1024 times its width from
// the origin, onto one of its own coordinates: the moved coordinates are then
// exact, and differences taken far out (which carry the rounding of the far
// coordinates) are taken near zero instead. Sets nearer the origin keep it, so
// their coordinates are read unchanged but for the unit.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>

#include "core/common/vec3.hpp"

namespace zuv {

// floor(log2 |x|) for finite nonzero x, subnormals included; 0 for 0, NaN and
// infinities.
int binary_exponent(double x);

// The largest power of two not above |x| for finite x (0 for 0), NaN for NaN
// and infinities. A threshold multiplied by a power of the binade of the data
// it tests follows the data's scale exactly.
inline double binade_of(double x) {
    constexpr std::uint64_t exponent_bits = 0x7ff0000000000000;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & exponent_bits;
    if (bits != 0 && bits != exponent_bits) {
        return std::bit_cast<double>(bits);  // a normal double: its exponent alone
    }
    if (bits == exponent_bits) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return x == 0.0 ? 0.0 : std::ldexp(1.0, std::ilogb(x));
}

// Every coordinate finite.
bool all_finite(const Polyline& points);
inline bool all_finite(double x, double y, double z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The power of two of a vector's largest coordinate (0 for the zero vector):
// the vector times 2^-exponent has its largest coordinate in [1, 2). A term
// of one pair formed on its vectors so scaled stays in range at every size.
inline int largest_coordinate_exponent(double x, double y, double z) {
    return binary_exponent(std::max({std::fabs(x), std::fabs(y), std::fabs(z)}));
}

class ExactFrame {
public:
    // The identity: no move, unit 1.
    ExactFrame() = default;
    ExactFrame(const Vec3& origin, int exponent);

    bool is_identity() const { return exponent_ == 0 && origin_ == Vec3{0.0, 0.0, 0.0}; }
    const Vec3& origin() const { return origin_; }
    // Lengths in the frame are lengths of the points times 2^-exponent.
    int exponent() const { return exponent_; }

    // (p - origin) 2^-exponent.
    Vec3 to_frame(const Vec3& p) const;
    Polyline to_frame(const Polyline& points) const;
    // A quantity of the given length degree (1 a length, 2 an area, ...)
    // from the points' unit into the frame's, and back.
    double to_frame(double value, int degree) const;
    double from_frame(double value, int degree) const;
    // p 2^exponent + origin: a position found in the frame (rounded once by
    // the move back when the origin moved).
    Vec3 point_from_frame(const Vec3& p) const;

private:
    Vec3 origin_{0.0, 0.0, 0.0};
    int exponent_ = 0;
    // 2^-exponent, or 0 when that is no double (ldexp is used then).
    double inverse_unit_ = 1.0;
};

using PolylineRefs = std::initializer_list<std::reference_wrapper<const Polyline>>;

// The frame of polygons (closed: the last point joins the first) or open
// chains: the unit is the power of two of the largest coordinate difference of
// consecutive points, so the longest edge has its largest coordinate
// difference in [1, 2); identity for non-finite coordinates or no edge.
ExactFrame edge_frame(PolylineRefs curves, bool closed);
ExactFrame edge_frame_of(std::span<const std::reference_wrapper<const Polyline>> curves, bool closed);

// The frame `edge_frame` gives for finite points whose coordinates lie in
// [lo, hi] axis by axis, the largest |b / 2 - a / 2| over the coordinates a,
// b of the ends of an edge being `largest_half_difference`: for a pass that
// gathers these itself (one the caller makes anyway) and decides as
// `edge_frame` does.
ExactFrame frame_of_extent(const Vec3& lo, const Vec3& hi, double largest_half_difference);

// The frame of point clouds: the unit is the power of two of the widest side
// of their common bounding box; identity for non-finite coordinates or a
// single position.
ExactFrame cloud_frame(PolylineRefs clouds);
ExactFrame cloud_frame(std::span<const Vec3> points);
// The clouds together with the points (x[i], y[i], z[i]), i below the
// shortest of the three arrays (a grid held as coordinate arrays).
ExactFrame cloud_frame(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                       PolylineRefs clouds);
// The same, for a list of clouds made at run time.
ExactFrame cloud_frame_of(std::span<const std::reference_wrapper<const Polyline>> clouds);
ExactFrame cloud_frame_of(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                          std::span<const std::reference_wrapper<const Polyline>> clouds);

}  // namespace zuv
