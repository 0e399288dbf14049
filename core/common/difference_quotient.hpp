// First differences of a sampled field, (upper − lower) / spacing and the
// central (upper − lower) / (2·spacing), with the plain expression's bits
// wherever its difference and its doubled spacing are finite. Where the
// difference of two finite samples of about 1e308, or the doubled spacing,
// overflows while the quotient is an ordinary number, the same quotient is
// formed from halves, which are exact at that size.
#pragma once

#include <cmath>

namespace zuv {

namespace detail {

inline bool all_finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace detail

// `two_spacing` is spacing + spacing, computed once by the caller.
inline double central_difference(double lower, double upper, double spacing, double two_spacing) {
    const double difference = upper - lower;
    if ((std::isfinite(difference) && std::isfinite(two_spacing)) || !detail::all_finite(lower, upper, spacing)) {
        return difference / two_spacing;
    }
    return std::isfinite(difference) ? difference / spacing * 0.5 : (upper * 0.5 - lower * 0.5) / spacing;
}

inline double one_sided_difference(double lower, double upper, double spacing) {
    const double difference = upper - lower;
    if (std::isfinite(difference) || !detail::all_finite(lower, upper, spacing)) {
        return difference / spacing;
    }
    return (upper * 0.5 - lower * 0.5) / spacing * 2.0;
}

}  // namespace zuv
