// Tests the guard checks share, so each rule is written once. Finite means
// neither NaN nor infinite.
#pragma once

#include <cmath>
#include <limits>

namespace zuv::gates {

// What a check reports when its inputs leave a value undefined.
inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

template <class... Values>
bool all_finite(Values... values) noexcept {
    return (std::isfinite(values) && ...);
}

// True when either value is not finite (there is no difference to measure,
// so they count as different) or |a - b| > abs_tol. A NaN tolerance compares
// false, so two finite values then never differ; with abs_tol = 0 this is
// a != b for finite values.
inline bool differ_beyond(double a, double b, double abs_tol) noexcept {
    if (!all_finite(a, b)) {
        return true;
    }
    return std::fabs(a - b) > abs_tol;
}

}  // namespace zuv::gates
