// One-dimensional Schrödinger-type operators H = −k·D₂ + diag(V) on a uniform
// grid u_i = i·h + u_min, h = (u_max − u_min)/(n − 1): the grid, the
// second-difference matrix with its boundary modes, potentials (polynomial
// plus Gaussian wells, wells at nodes, from a trace density or from |Φ|, box
// smoothing) and the assembled matrix.
//
// Matrices are dense, row-major n·n sequences (entry (i, j) at i·n + j). The
// Dirichlet, clamped and reflecting rows make D₂ (and H) non-symmetric next
// to the boundary: H[1][0] = −k·e while H[0][1] = 0 in modes 0 and 1. Array
// lengths are the caller's to check; failures are std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv {

struct Grid1D {
    double u_min = -1.0;
    double u_max = 1.0;  // nominal: the last point is computed, not copied
    std::uint64_t n = 201;

    // (u_max − u_min)/(n − 1) for n ≥ 2, else 0.
    double spacing() const;
};

struct BoundaryOptions {
    // 0: Dirichlet ends; 1: Dirichlet ends and a clamped centre point;
    // 2: reflecting (Neumann) ends by a mirrored ghost point.
    std::int32_t mode = 0;
    // In mode 1, clamp the grid point nearest u = 0 when it lies within h/2.
    bool force_center_dirichlet = true;
};

struct PotentialGaussianWell {
    double center = 0.0;
    double amplitude = -1.0;  // negative: a well
    double sigma = 0.1;       // below 1e-15 (or NaN) it is taken as 1e-15
};

struct PotentialOptions {
    double harmonic_coeff = 0.0;
    double quartic_coeff = 0.0;
    double constant_shift = 0.0;
    std::vector<PotentialGaussianWell> gaussians;
};

namespace spectral {

std::vector<double> build_uniform_grid(const Grid1D& grid);
std::vector<double> build_identity(std::uint64_t n);
std::vector<double> build_second_difference(const Grid1D& grid, const BoundaryOptions& boundary);
// −k·D₂, the boundary rows included (their diagonal becomes −k).
std::vector<double> build_laplacian_schrodinger_kinetic(const Grid1D& grid, const BoundaryOptions& boundary,
                                                        double kinetic_prefactor);

// (u·c₂·u + shift) + u·c₄·u·u·u plus each well's amplitude·exp(−(u − c)²/(2σ²)).
// Costs n·(number of wells) exponentials, hence the poll.
std::vector<double> build_potential_from_options(const Grid1D& grid, const PotentialOptions& options,
                                                 const InterruptPoll& poll = {});
// One well of the given amplitude and width at each node.
std::vector<double> build_potential_from_nodes(const Grid1D& grid, const double* nodes, std::size_t node_count,
                                               double well_amplitude, double well_sigma, double harmonic_coeff,
                                               double quartic_coeff, double constant_shift,
                                               const InterruptPoll& poll = {});
// trace_i·scale + constant_shift.
std::vector<double> build_potential_from_trace_density(const double* trace_density, std::size_t count, double scale,
                                                       double constant_shift);

// Centred moving average over [max(0, i − w), min(i + w, N − 1)], summed from
// the low end; a copy for w ≤ 0. (Wider than the int32 half-width of its
// Python callers, so that a clamped half-width of N always fits.)
std::vector<double> smooth_potential_box(const double* values, std::size_t count, std::int64_t halfwidth,
                                         const InterruptPoll& poll = {});
// The half-width a smoothing strength asks for: round(strength) with halves
// away from zero, at least 1, at most `count` (every half-width ≥ count − 1
// averages the whole sequence); 0 (no smoothing) unless strength > 0.
std::int64_t smoothing_halfwidth(double smooth_strength, std::size_t count);
// phi_abs_i·scale + constant_shift, box-smoothed when smooth_strength > 0.
std::vector<double> build_potential_from_phi_abs(const double* phi_abs, std::size_t count, double scale,
                                                 double smooth_strength, double constant_shift,
                                                 const InterruptPoll& poll = {});

// −k·D₂ + diag(potential); `potential` holds grid.n values.
std::vector<double> assemble_schrodinger_matrix(const Grid1D& grid, const BoundaryOptions& boundary,
                                                const double* potential, double kinetic_prefactor);
std::vector<double> apply_diagonal_shift(const double* matrix, std::uint64_t n, double shift);

}  // namespace spectral

}  // namespace zuv
