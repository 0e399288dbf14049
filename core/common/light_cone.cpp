#include "core/common/light_cone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/common/exact_sum.hpp"

namespace zuv {

namespace {

// Below this the plain subtraction 1 − q has lost more than four bits.
constexpr double kPlainDifferenceFloor = 0.0625;
// Above this c·c leaves room for a subnormal v·v only 2^-54 of its size.
constexpr double kSmallestSoundSquare = 0x1p-960;

}  // namespace

double accurate_one_minus_squared_ratio(std::span<const double> components, double c) {
    double largest = std::fabs(c);
    for (const double v : components) {
        largest = std::max(largest, std::fabs(v));
    }
    if (!std::isfinite(largest) || c == 0.0 || components.size() > 3) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // |x|·2^-shift below 1 for every argument: the squares and their exact
    // error terms stay normal except for components below 2^-500 of the
    // largest, whose squares lie far under the difference's last bit.
    const int shift = std::ilogb(largest) + 1;
    const double scaled_c = std::ldexp(c, -shift);
    ExactSum difference;
    difference.add_product(scaled_c, scaled_c);
    for (const double v : components) {
        const double scaled_v = std::ldexp(v, -shift);
        difference.add_product(scaled_v, scaled_v, -1.0);
    }
    return difference.value() / (scaled_c * scaled_c);
}

double accurate_one_minus_squared_product_ratio(double a, double b, double c) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || c == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (a == 0.0 || b == 0.0) {
        return 1.0;
    }
    // a·b/c = (a_s·b_s / c_s)·2^k with every scaled factor in [0.5, 1).
    int exponent_a = 0;
    int exponent_b = 0;
    int exponent_c = 0;
    const double scaled_a = std::frexp(a, &exponent_a);
    const double scaled_b = std::frexp(b, &exponent_b);
    const double scaled_c = std::frexp(c, &exponent_c);
    const int k = exponent_a + exponent_b - exponent_c;
    double product = 0.0;
    double product_error = 0.0;
    simd::two_product(scaled_a, scaled_b, product, product_error);
    if (k > 500 || k < -500) {
        // The ratio is beyond 2^498 or below 2^-502: 1 − ratio² has nothing to
        // cancel, and its square either dwarfs 1 or vanishes beside it.
        const double ratio = std::ldexp(product / scaled_c, k);
        return 1.0 - ratio * ratio;
    }
    // (P + E)² with P + E = a_s·b_s·2^k exactly; E² lies 2^-106 below P².
    const double P = std::ldexp(product, k);
    const double E = std::ldexp(product_error, k);
    ExactSum difference;
    difference.add_product(scaled_c, scaled_c);
    difference.add_product(P, P, -1.0);
    difference.add_product(P, E, -2.0);
    difference.add(-(E * E));
    return difference.value() / (scaled_c * scaled_c);
}

namespace {

// The plain difference is kept where it is finite, at least 1/16 in size, and
// computed with a c·c that leaves room below it (see the header).
bool plain_difference_is_sound(double plain, double c) {
    const double c_squared = c * c;
    return std::isfinite(plain) && std::fabs(plain) >= kPlainDifferenceFloor && c_squared >= kSmallestSoundSquare &&
           std::isfinite(c_squared);
}

}  // namespace

double refine_one_minus_squared_ratio(double plain, std::span<const double> components, double c) {
    if (plain_difference_is_sound(plain, c)) {
        return plain;
    }
    if (!std::isfinite(c) || c == 0.0 ||
        !std::all_of(components.begin(), components.end(), [](double v) { return std::isfinite(v); })) {
        return plain;
    }
    return accurate_one_minus_squared_ratio(components, c);
}

double refine_one_minus_squared_product_ratio(double plain, double a, double b, double c, double denominator_root) {
    if (plain_difference_is_sound(plain, denominator_root) || !std::isfinite(a) || !std::isfinite(b) ||
        !std::isfinite(c) || c == 0.0) {
        return plain;
    }
    return accurate_one_minus_squared_product_ratio(a, b, c);
}

}  // namespace zuv
