// The classical Jacobi eigensolver (each rotation annihilates the largest
// off-diagonal element) and statistics of a spectrum: trace, regularised
// log-determinant, density histogram, nearest eigenvalues to targets.
//
// Matrices are dense row-major n·n sequences. The solver reads the matrix as
// symmetric without checking: pivots and a_pq come from the upper triangle and
// every rotation writes both halves of rows and columns p and q, so for a
// non-symmetric input (the Schrödinger matrices next to their boundary rows)
// it returns the eigenpairs of that procedure, not of the matrix in general.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv {

struct SpectralResult {
    // Ascending (NaN last) when sorting was asked for, else in diagonal order.
    std::vector<double> eigenvalues;
    // Row-major n·n; column k belongs to eigenvalues[k]; empty when not asked for.
    std::vector<double> eigenvectors;
    std::uint64_t n = 0;
};

namespace spectral {

// At most max_sweeps sweeps of n(n−1)/2 rotations each; stops when the largest
// off-diagonal magnitude is below tol or exactly zero. Non-convergence is not
// reported: the current diagonal is returned.
SpectralResult jacobi_eigen_solve_symmetric(const double* matrix, std::uint64_t n, bool compute_eigenvectors,
                                            std::uint64_t max_sweeps, double tol, bool sort_ascending,
                                            const InterruptPoll& poll = {});
std::vector<double> eigenvalues(const double* matrix, std::uint64_t n, std::uint64_t max_sweeps, double tol,
                                bool sort_ascending, const InterruptPoll& poll = {});

// Throws std::invalid_argument (Python's ValueError) with `message` unless
// every entry of the n·n matrix is finite. The solver takes NaN and infinite
// entries as they come: a NaN is never a pivot and stays where it is, so the
// eigenpairs returned belong to some other matrix, with no sign of it. Every
// route from Python to the solver checks its matrix with this first.
void require_finite_matrix(const double* matrix, std::uint64_t n, const std::string& message);

double trace_from_diagonal(const double* matrix, std::uint64_t n);
// Σ ln(|λ_i| + regularization).
double log_det_from_eigenvalues(const double* eigenvalues, std::size_t count, double regularization);
// Counts of the eigenvalues in n_bins equal bins of [x_min, x_max); throws
// std::runtime_error for an empty or non-finite range or no bins.
std::vector<double> spectral_density_histogram(const double* eigenvalues, std::size_t count, double x_min,
                                               double x_max, std::uint64_t n_bins);
// For each target the first eigenvalue at the smallest |λ − target|; NaN for
// every target when there is no eigenvalue.
std::vector<double> nearest_eigenvalues_to_targets(const double* eigenvalues, std::size_t count,
                                                   const double* targets, std::size_t target_count,
                                                   const InterruptPoll& poll = {});

}  // namespace spectral

}  // namespace zuv
