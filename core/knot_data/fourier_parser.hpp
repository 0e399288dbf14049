// The .fseries reader: `FourierKnot::parse_fseries_multi`,
// `parse_fseries_from_string` and `index_of_largest_block`, declared with the
// rest of the class in fourier_knot.hpp.
#pragma once

#include "core/knot_data/fourier_knot.hpp"
