// The transfer-kernel route to a spectral operator (a Gaussian diffusion step
// weighted by the potential at the destination point, and the generator it
// gives over a time step), and the vector operations used to test eigenpairs.
// Matrices are dense row-major N·N sequences; lengths are the caller's to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/spectral/spectral_operators.hpp"

namespace zuv::spectral {

// K[i][j] = exp(V_j·(−potential_scale) + (u_i − u_j)²·(−1/2)/d²), d the
// diffusion scale (at least 1e-15); rows with a positive sum divided by it
// when normalize_rows. `potential` holds grid.n values.
std::vector<double> assemble_transfer_kernel(const Grid1D& grid, const double* potential, double diffusion_scale,
                                             double potential_scale, bool normalize_rows);
// (K − I)/dt when subtract_identity_first, K/dt otherwise; dt must be nonzero.
std::vector<double> generator_from_transfer_kernel(const double* kernel, std::uint64_t n, double dt,
                                                   bool subtract_identity_first);

std::vector<double> matrix_vector_multiply(const double* matrix, std::uint64_t n, const double* x);
// x·Ax / x·x; NaN when x·x = 0.
double rayleigh_quotient(const double* matrix, std::uint64_t n, const double* x);
// x/|x| in place; a zero vector is left as it is.
void normalize_vector(double* x, std::uint64_t n);
// |Ax − λx|.
double residual_norm(const double* matrix, std::uint64_t n, const double* x, double lambda);

}  // namespace zuv::spectral
