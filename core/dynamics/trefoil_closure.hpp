// Energies of a closed polygon K from the trefoil closure model: Neumann
// integral, hard-core repulsion, length, regularised writhe and Menger
// curvature penalty.
//
// `points` holds 3N doubles, point after point (x, y, z); the polygon closes
// from the last point back to the first, which is not repeated. Segment
// vectors are t_i = X_{(i+1) mod N} − X_i. Nothing is checked or thrown; the
// O(N²) pair sums run `poll` between rows of pairs.
#pragma once

#include <cstddef>

#include "core/common/interrupt.hpp"

namespace zuv {

// Σ_{i≠k} (t_i·t_k) / sqrt(|X_k − X_i|² + rc²), neighbours included, formed
// in the polygon's edge frame with rc in its unit.
double trefoil_neumann_self_energy(const double* points, std::size_t n, double rc,
                                   const InterruptPoll& poll = {});

// Σ over non-neighbouring vertex pairs of q^12, q = 2·rc / max(1e-30 b, d)
// with b the binade of rc (the largest power of two not above |rc|; 1 for an
// infinite rc), for q > 0.1 only; NaN for a NaN rc (with at least 3 points).
// The sum is the same at every power-of-two size of the polygon and rc
// together.
double trefoil_core_repulsion(const double* points, std::size_t n, double rc,
                              const InterruptPoll& poll = {});

// Closed length, the closing edge added last; edges whose squares leave the
// double range are measured past it.
double trefoil_polyline_length(const double* points, std::size_t n);

// 1/4π Σ_{i≠k} (t_i × t_k)·(X_k − X_i) / (|X_k − X_i|² + rc²)^{3/2}; a polygon
// whose longest edge lies beyond 2^±200 is summed scaled (rc with it) by the
// power of two that brings that edge to 2^200.
double trefoil_writhe_reg(const double* points, std::size_t n, double rc,
                          const InterruptPoll& poll = {});

// Σ_j κ_j² (l_j + r_j)/2 with κ_j the Menger curvature at vertex j, 0 where
// l_j, r_j or the chord is not longer than 1e-20 of the binade of the longer
// of l_j and r_j (1e-20 itself for edges in [1, 2)). Polygons whose longest
// edge lies beyond 2^±190 are measured in their edge frame.
double trefoil_curvature_penalty_menger(const double* points, std::size_t n);

}  // namespace zuv
