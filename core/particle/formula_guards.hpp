// Argument checks shared by the closed-formula classes of this area.
//
// Every check is written as "reject when the comparison holds", so a NaN
// argument (which compares false) passes and the formula returns NaN; -0.0
// counts as zero for a positivity test and passes a non-negativity test.
#pragma once

#include <stdexcept>

namespace zuv::particle {

template <class... Doubles>
constexpr bool any_not_positive(Doubles... x) {
    return ((x <= 0.0) || ...);
}

template <class... Doubles>
constexpr bool any_negative(Doubles... x) {
    return ((x < 0.0) || ...);
}

// Throws std::invalid_argument(message) when `rejected` holds.
inline void reject_if(bool rejected, const char* message) {
    if (rejected) {
        throw std::invalid_argument(message);
    }
}

}  // namespace zuv::particle
