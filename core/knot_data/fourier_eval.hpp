// Evaluation, descriptors and loading of Fourier curves, and the instance form
// of `FourierKnot`, declared with the rest of the class in fourier_knot.hpp.
#pragma once

#include "core/knot_data/fourier_knot.hpp"
