// Mass of a closed vortex polyline: a core mass proportional to its length and
// a fluid mass from the regularised Neumann double integral of its segments
// (Rosenhead–Moore, with the core radius as cut-off), scaled by the square of
// a spin factor and divided by c^2.
#pragma once

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// Writes core = L mu (L the closed length, its edges measured past the range
// of their squares where that range cuts the plain sum off; mu the core mass
// per unit length)
// and fluid = (chi_spin^2 K) S / c^2 with
//   S = sum_k sum_j (d_k . d_j) / sqrt(|p_k - p_j|^2 + r_c^2),
// over all ordered pairs of segments d_i = p_{i+1} - p_i, the diagonal
// included; each inner sum over j is completed before it is added to S.
// Results are the bits of that plain double loop for L below 2^481. A longer
// loop's S is taken with the points, segments and r_c^2 scaled exactly by
// 2^-e, 2^-e and 2^-2e, e = 2 floor(log2 L) - 960 (at most 461), and the
// fluid mass scaled back by 2^e: the plain loop's bits where its S is a
// double, and a double wherever the mass is, where the plain |d_k|^2 had
// overflowed. The O(N^2) sum polls `poll`, which may throw to stop it;
// nothing else throws.
void compute_zuv_mass(const Polyline& points, double chi_spin, double& core, double& fluid,
                      const InterruptPoll& poll = {});

}  // namespace zuv
