// The .fseries reader: `FourierKnot::parse_fseries_multi`,
// `parse_fseries_from_string` and `index_of_largest_block`, declared with the
// rest of the class in fourier_knot.hpp.
#pragma once

#include <array>

#include "core/knot_data/fourier_knot.hpp"

namespace zuv {

// Appends one row (a_x, b_x, a_y, b_y, a_z, b_z) as the next harmonic of
// `block`; shared by the readers of six-number rows.
void append_harmonic(FourierBlock& block, const std::array<double, 6>& row);

}  // namespace zuv
