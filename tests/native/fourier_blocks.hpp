// Fourier blocks shared by the native tests.
#pragma once

#include "core/knot_data/fourier_knot.hpp"

namespace zuv::test_curves {

// The standard trefoil (sin s + 2 sin 2s, cos s - 2 cos 2s, -sin 3s).
inline FourierBlock standard_trefoil_block() {
    FourierBlock block;
    block.a_x = {0.0, 0.0, 0.0};
    block.b_x = {1.0, 2.0, 0.0};
    block.a_y = {1.0, -2.0, 0.0};
    block.b_y = {0.0, 0.0, 0.0};
    block.a_z = {0.0, 0.0, 0.0};
    block.b_z = {0.0, 0.0, -1.0};
    return block;
}

}  // namespace zuv::test_curves
