// The ideal-knot database reader and its block selection, header and
// evaluation operations: the `FourierKnot` ideal members and records,
// declared with the rest of the class in fourier_knot.hpp.
#pragma once

#include "core/knot_data/fourier_knot.hpp"
