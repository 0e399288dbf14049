// The Jacobi solver with its per-row pivot bookkeeping against the plain
// method that scans the whole upper triangle before every rotation, compared
// bit for bit (NaN matches NaN) on random, tied, finite-difference and NaN
// matrices, symmetric or not.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/spectral/jacobi_eigensolver.hpp"
#include "core/spectral/spectral_operators.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bitwise equality, except that any two NaNs match whatever their payload or sign bits.
bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

// The method as written: full scan for the first largest |W[p][q]|, stop below
// tol or at zero, at most max_sweeps·n(n−1)/2 rotations, NaN-last sort.
zuv::SpectralResult plain_jacobi(std::vector<double> w, std::size_t n, bool vectors, std::uint64_t max_sweeps,
                                 double tol, bool sort_ascending) {
    // The eigenvector accumulator starts as the row-major n×n identity. It stays empty when
    // vectors are not requested.
    std::vector<double> v;
    if (vectors) {
        v.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            v[i * n + i] = 1.0;
        }
    }
    // The rotation cap is max_sweeps times the n(n−1)/2 off-diagonal pairs; n = 5 with 100 sweeps
    // gives 1000. Below two rows there is no pair, so no rotation runs.
    const std::uint64_t rotations = n < 2 ? 0 : max_sweeps * (n * (n - 1) / 2);
    for (std::uint64_t it = 0; it < rotations; ++it) {
        double largest = 0.0;
        std::size_t p = 0;
        std::size_t q = 1;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // Only the upper triangle is scanned, and strictly greater wins, so the first
                // largest entry in row-major order takes ties. A NaN never compares greater, so
                // NaN entries are never picked.
                if (std::fabs(w[i * n + j]) > largest) {
                    largest = std::fabs(w[i * n + j]);
                    p = i;
                    q = j;
                }
            }
        }
        // The loop stops when the largest entry is below tol or is exactly zero. The zero test
        // also ends a diagonal matrix when tol is 0 or negative.
        if (tol > largest || largest == 0.0) {
            break;
        }
        const double app = w[p * n + p], aqq = w[q * n + q], apq = w[p * n + q];
        const double theta = (aqq - app) / (apq + apq);
        // θ = (aqq−app)/(2apq), and t is the smaller-magnitude root of t²+2θt−1 = 0, with the form
        // picked by θ's sign to avoid cancellation. For example, θ = 0 gives t = 1 and c = s =
        // 1/√2.
        const double t = theta >= 0.0 ? 1.0 / (theta + std::sqrt(theta * theta + 1.0))
                                      : -1.0 / (std::sqrt(theta * theta + 1.0) - theta);
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == p || j == q) {
                continue;
            }
            const double g = w[j * n + p], h = w[j * n + q];
            // Both W[j][p] and W[p][j] are written, so a touched pair is mirrored afterwards even
            // if the input was not symmetric.
            w[j * n + p] = w[p * n + j] = c * g - s * h;
            w[j * n + q] = w[q * n + j] = s * g + c * h;
        }
        // The fixed grouping of terms sets the rounding the fast solver must match bit for bit.
        // The pivot pair is then set to exactly zero rather than computed.
        w[p * n + p] = s * s * aqq + (c * c * app - (s + s) * c * apq);
        w[q * n + q] = c * c * aqq + (s * s * app + (s + s) * c * apq);
        w[p * n + q] = w[q * n + p] = 0.0;
        // The same rotation is applied to columns p and q of V, so V's columns accumulate the
        // eigenvectors.
        for (std::size_t r = 0; vectors && r < n; ++r) {
            const double g = v[r * n + p], h = v[r * n + q];
            v[r * n + p] = c * g - s * h;
            v[r * n + q] = s * g + c * h;
        }
    }
    zuv::SpectralResult result;
    result.n = n;
    for (std::size_t i = 0; i < n; ++i) {
        result.eigenvalues.push_back(w[i * n + i]);
    }
    if (sort_ascending) {
        std::vector<std::size_t> idx(n);
        std::iota(idx.begin(), idx.end(), std::size_t{0});
        // NaNs go after every number, and stable_sort keeps equal values in index order. For
        // example, {2, NaN, −1} becomes {−1, 2, NaN}, taken from indices 2, 0, 1.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            const double x = result.eigenvalues[a], y = result.eigenvalues[b];
            return !std::isnan(x) && (std::isnan(y) || x < y);
        });
        std::vector<double> values(n), columns(vectors ? n * n : 0);
        for (std::size_t k = 0; k < n; ++k) {
            values[k] = result.eigenvalues[idx[k]];
            for (std::size_t r = 0; vectors && r < n; ++r) {
                // Column k of the sorted vectors is column idx[k] of V, so each vector moves with
                // its eigenvalue.
                columns[r * n + k] = v[r * n + idx[k]];
            }
        }
        result.eigenvalues = values;
        v = columns;
    }
    result.eigenvectors = v;
    return result;
}

void expect_same_result(const std::vector<double>& matrix, std::size_t n, std::uint64_t sweeps, double tol,
                        bool sort) {
    // Sorted only where the eigenvalues differ: among equal ones the order is unspecified.
    const zuv::SpectralResult fast = zuv::spectral::jacobi_eigen_solve_symmetric(matrix.data(), n, true, sweeps, tol, sort);
    // Both runs get the same matrix with vectors requested; sizes must agree and every value and
    // vector entry must match bit for bit.
    const zuv::SpectralResult plain = plain_jacobi(matrix, n, true, sweeps, tol, sort);
    ASSERT_EQ(fast.eigenvalues.size(), plain.eigenvalues.size());
    ASSERT_EQ(fast.eigenvectors.size(), plain.eigenvectors.size());
    for (std::size_t k = 0; k < n; ++k) {
        ASSERT_TRUE(same_bits(fast.eigenvalues[k], plain.eigenvalues[k]))
            << "eigenvalue " << k << ": " << fast.eigenvalues[k] << " vs " << plain.eigenvalues[k];
    }
    for (std::size_t i = 0; i < n * n; ++i) {
        ASSERT_TRUE(same_bits(fast.eigenvectors[i], plain.eigenvectors[i])) << "eigenvector entry " << i;
    }
}

std::vector<double> random_matrix(std::mt19937_64& rng, std::size_t n, bool symmetric) {
    std::normal_distribution<double> normal;
    std::vector<double> m(n * n);
    for (double& x : m) {
        x = normal(rng);
    }
    // Symmetric matrices copy the upper triangle into the lower; otherwise the lower triangle
    // stays independently drawn.
    for (std::size_t i = 0; symmetric && i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            m[i * n + j] = m[j * n + i];
        }
    }
    return m;
}

TEST(JacobiMatchesFullScan, RandomMatrices) {
    std::mt19937_64 rng(7);
    for (const std::size_t n : {2, 3, 5, 17, 40}) {
        for (const bool symmetric : {true, false}) {
            const std::vector<double> m = random_matrix(rng, n, symmetric);
            SCOPED_TRACE(n);
            // Three regimes: convergence to 1e-12 within 100 sweeps, a one-sweep cap with tol 0,
            // and a negative tol that only a zero largest entry or the 30-sweep cap can end.
            expect_same_result(m, n, 100, 1e-12, false);
            expect_same_result(m, n, 1, 0.0, false);
            expect_same_result(m, n, 30, -1.0, false);
        }
    }
}

// Entries drawn from a few small integers tie often: the first largest in
// row-major order must win in both.
TEST(JacobiMatchesFullScan, TiedMagnitudes) {
    std::mt19937_64 rng(11);
    // Entries in −2..2 make equal magnitudes and exact zeros common.
    std::uniform_int_distribution<int> small(-2, 2);
    for (const std::size_t n : {4, 9, 23}) {
        std::vector<double> m(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i; j < n; ++j) {
                m[i * n + j] = m[j * n + i] = small(rng);
            }
        }
        SCOPED_TRACE(n);
        expect_same_result(m, n, 100, 1e-12, false);
        // With tol 0, only an exactly zero largest entry ends the loop before the cap.
        expect_same_result(m, n, 100, 0.0, false);
    }
}

// The rotation of (1, 2) has θ = 0, c = s = 1/√2, and turns W[0][2] into
// s·1 + c·1 = 2c, exactly the entry W[0][3] already held: row 0's first
// largest entry moves from column 3 to column 2.
TEST(JacobiMatchesFullScan, TieCreatedByARotation) {
    const double two_c = 2.0 * (1.0 / std::sqrt(2.0));
    const std::vector<double> m = {0.0, 1.0, 1.0, two_c,  //
                                   1.0, 0.0, 5.0, 0.0,    //
                                   1.0, 5.0, 0.0, 0.0,    //
                                   two_c, 0.0, 0.0, 0.0};
    // One sweep at n = 4 is six rotations, which shows the state soon after the tie forms. The
    // 100-sweep run compares the converged result.
    expect_same_result(m, 4, 1, 1e-12, false);
    expect_same_result(m, 4, 100, 1e-12, false);
}

TEST(JacobiMatchesFullScan, FiniteDifferenceOperators) {
    for (const std::int32_t mode : {0, 1, 2}) {
        zuv::Grid1D grid;
        grid.n = 61;
        zuv::BoundaryOptions boundary;
        boundary.mode = mode;
        const std::vector<double> potential = zuv::spectral::build_potential_from_options(grid, {0.5, 0.1, 0.0, {{0.2, -3.0, 0.1}}});
        const std::vector<double> h = zuv::spectral::assemble_schrodinger_matrix(grid, boundary, potential.data(), 1.0);
        SCOPED_TRACE(mode);
        expect_same_result(h, grid.n, 100, 1e-12, false);
        // Each boundary mode's 61×61 matrix is compared both unsorted and sorted.
        expect_same_result(h, grid.n, 100, 1e-12, true);
    }
}

TEST(JacobiMatchesFullScan, NaNAndInfiniteEntries) {
    std::mt19937_64 rng(13);
    std::vector<double> m = random_matrix(rng, 8, true);
    // The NaN sits at (2,5) and (5,2). The scan never picks it, but any rotation whose pair
    // includes 2 or 5 combines it into other entries.
    m[2 * 8 + 5] = m[5 * 8 + 2] = kNaN;
    expect_same_result(m, 8, 100, 1e-12, true);
    std::vector<double> diagonal_nan = random_matrix(rng, 6, true);
    // A NaN diagonal entry enters θ for any pivot in row or column 3. With sorting on, it must
    // land last in both results.
    diagonal_nan[3 * 6 + 3] = kNaN;
    expect_same_result(diagonal_nan, 6, 100, 1e-12, true);
    std::vector<double> infinite = random_matrix(rng, 5, true);
    // At n = 5, indices 1 and 5 are W[0][1] and W[1][0]. A cap of 3 sweeps limits the run to 30
    // rotations.
    infinite[1] = infinite[5] = std::numeric_limits<double>::infinity();
    expect_same_result(infinite, 5, 3, 1e-12, true);
}

}  // namespace
