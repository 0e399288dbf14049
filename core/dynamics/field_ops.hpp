// Curl of a vector field sampled on a periodic uniform 3-D grid, by
// second-order central differences with wrap-around on every axis.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/common/interrupt.hpp"

namespace zuv {

// `field` holds (u, v, w) at every grid point of extents `dims` = (Nx, Ny, Nz),
// point (i, j, k) at ((i·Ny + j)·Nz + k)·3, the first index slowest; `curl`
// receives (ω_x, ω_y, ω_z) in the same layout. With d = 2·spacing:
//   ω_x = (w[j+1] − w[j−1])/d − (v[k+1] − v[k−1])/d
//   ω_y = (u[k+1] − u[k−1])/d − (w[i+1] − w[i−1])/d
//   ω_z = (v[i+1] − v[i−1])/d − (u[j+1] − u[j−1])/d
// each difference divided on its own before the subtraction, indices wrapping
// periodically (an extent of 1 gives a zero derivative along that axis).
// Throws std::invalid_argument unless both spans hold exactly Nx·Ny·Nz·3
// values. `spacing` is not checked: 0 gives infinities or NaNs.
void periodic_central_curl(std::span<const double> field, const std::array<std::size_t, 3>& dims, double spacing,
                           std::span<double> curl, const InterruptPoll& poll = {});

}  // namespace zuv
