// Two one-call operators whose spectra are compared with the multisector
// nodes: a Schrödinger operator with a Gaussian well anchored at each target
// node, and one whose potential is a sampled trace density. Each assembles
// H = −k·D₂ + diag(V) on the grid and solves it with the Jacobi solver,
// eigenvectors included. H is not symmetric next to its boundary rows, so the
// eigenpairs are those of the solver's procedure (jacobi_eigensolver.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/common/interrupt.hpp"
#include "core/spectral/jacobi_eigensolver.hpp"
#include "core/spectral/spectral_operators.hpp"

namespace zuv {

class TrefoilOperator {
public:
    TrefoilOperator() = delete;

    // Both throw std::invalid_argument "<operation>: H must be finite" when the
    // assembled H holds a NaN or an infinity, before the solver runs.

    static SpectralResult buildAndSolveNodeAnchoredOperator(
        const Grid1D& grid, const BoundaryOptions& boundary, const double* target_nodes, std::size_t node_count,
        double well_amplitude, double well_sigma, double harmonic_coeff, double quartic_coeff, double constant_shift,
        double kinetic_prefactor, std::uint64_t max_sweeps, double tol, bool sort_ascending,
        const InterruptPoll& poll = {});

    // Throws std::runtime_error unless the trace density holds grid.n values.
    static SpectralResult buildAndSolveTraceAnchoredOperator(
        const Grid1D& grid, const BoundaryOptions& boundary, const double* trace_density, std::size_t trace_count,
        double trace_scale, double smooth_strength, double constant_shift, double kinetic_prefactor,
        std::uint64_t max_sweeps, double tol, bool sort_ascending, const InterruptPoll& poll = {});
};

}  // namespace zuv
