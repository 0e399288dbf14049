// The tube units' fast paths against plain references kept here: the dense
// solve on one row-major block with pointer row swaps, and the Gram matrix
// that merges only columns meeting at a vertex. Both must agree to the bit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/tube_detail.hpp"

namespace {

namespace td = zuv::tube::detail;
using Rows = std::vector<std::vector<double>>;

// Gauss-Jordan with partial pivoting, rows swapped as vectors.
bool reference_solve(Rows M, std::vector<double> b, std::vector<double>& x, double ridge) {
    const std::size_t n = b.size();
    x.assign(n, 0.0);
    if (n == 0) {
        return true;
    }
    if (M.size() != n || std::any_of(M.begin(), M.end(), [n](const auto& row) { return row.size() != n; })) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        M[i][i] += std::max(ridge, 0.0);
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t r = k + 1; r < n; ++r) {
            if (std::abs(M[r][k]) > std::abs(M[p][k])) {
                p = r;
            }
        }
        if (std::abs(M[p][k]) <= 1e-18) {
            x.assign(n, 0.0);
            return false;
        }
        std::swap(M[p], M[k]);
        std::swap(b[p], b[k]);
        const double pivot = M[k][k];
        for (std::size_t c = k; c < n; ++c) {
            M[k][c] /= pivot;
        }
        b[k] /= pivot;
        for (std::size_t m = 0; m < n; ++m) {
            const double factor = M[m][k];
            if (m == k || factor == 0.0) {
                continue;
            }
            for (std::size_t c = k; c < n; ++c) {
                M[m][c] -= factor * M[k][c];
            }
            b[m] -= factor * b[k];
        }
    }
    x = b;
    return true;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(TubeFastPaths, DenseSolveMatchesTheRowSwappingEliminationToTheBit) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal;
    std::bernoulli_distribution sparse_entry(0.6);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + static_cast<std::size_t>(trial % 23);
        Rows M(n, std::vector<double>(n));
        std::vector<double> b(n);
        for (std::size_t i = 0; i < n; ++i) {
            b[i] = normal(rng);
            for (std::size_t j = 0; j < n; ++j) {
                // Zeros exercise the skipped rows; integers the pivot ties.
                M[i][j] = trial % 3 == 0 ? std::round(3.0 * normal(rng)) : (sparse_entry(rng) ? 0.0 : normal(rng));
            }
        }
        if (trial % 5 == 0 && n > 1) {
            M[n - 1] = M[0];  // singular unless the ridge rescues it
        }
        for (const double ridge : {0.0, 1e-12, -1.0}) {
            std::vector<double> expected;
            std::vector<double> got;
            const bool expected_ok = reference_solve(M, b, expected, ridge);
            EXPECT_EQ(td::solve_dense_linear_system(M, b, got, ridge), expected_ok);
            EXPECT_TRUE(same_bits(got, expected)) << "n " << n << " trial " << trial;
        }
    }
}

TEST(TubeFastPaths, GramOfColumnsMeetingAtVerticesMatchesAllPairs) {
    std::mt19937_64 rng(8);
    std::uniform_int_distribution<std::size_t> vertex(0, 29);
    std::normal_distribution<double> normal;
    zuv::SparseRigidityMatrix a;
    a.row_count = 90;
    for (int c = 0; c < 60; ++c) {
        std::vector<std::size_t> vertices{vertex(rng), vertex(rng), vertex(rng)};
        std::sort(vertices.begin(), vertices.end());
        vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
        zuv::SparseRigidityColumn column;
        for (const std::size_t v : vertices) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (axis != static_cast<std::size_t>(c % 3)) {  // some rows absent
                    column.entries.push_back({3 * v + axis, normal(rng)});
                }
            }
        }
        a.columns.push_back(column);
    }
    a.columns.push_back({});  // an empty column
    std::vector<double> t(90);
    for (double& value : t) {
        value = normal(rng);
    }
    std::vector<double> b;
    const Rows gram = td::sparse_gram(a, b, t);
    const std::size_t m = a.columns.size();
    ASSERT_EQ(gram.size(), m);
    for (std::size_t i = 0; i < m; ++i) {
        EXPECT_EQ(b[i], td::sparse_column_dot_target(a.columns[i], t));
        for (std::size_t j = 0; j < m; ++j) {
            const double expected = td::sparse_column_dot_column(a.columns[std::min(i, j)], a.columns[std::max(i, j)]);
            EXPECT_TRUE(same_bits({gram[i][j]}, {expected})) << i << " " << j;
        }
    }
}

TEST(TubeFastPaths, GramOfColumnsMeetingFarBeyondTheRowCountMatchesAllPairs) {
    // Row numbers from a matrix built in Python can be anything; the meetings
    // are found from the entries alone.
    zuv::SparseRigidityMatrix a;
    a.row_count = 6;
    const std::size_t far = std::size_t{1} << 62;
    a.columns = {
        {"strut", 0, 0, 0, 1.0, {{0, 1.0}, {far, 2.0}}},
        {"kink", 0, 0, 0, 1.0, {{4, 3.0}, {far, -1.5}}},
        {"strut", 1, 0, 0, 1.0, {{3 * (std::size_t{1} << 40), 0.5}}},
        {"kink", 0, 1, 0, 1.0, {{3 * (std::size_t{1} << 40) + 2, 4.0}, {far + 2, 0.25}}},
        {},
    };
    std::vector<double> b;
    const Rows gram = td::sparse_gram(a, b, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    const std::size_t m = a.columns.size();
    ASSERT_EQ(gram.size(), m);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            const double expected = td::sparse_column_dot_column(a.columns[std::min(i, j)], a.columns[std::max(i, j)]);
            EXPECT_TRUE(same_bits({gram[i][j]}, {expected})) << i << " " << j;
        }
    }
    EXPECT_EQ(gram[0][1], -3.0);  // only the far row is shared
    EXPECT_EQ(gram[2][3], 0.0);   // same vertex, different rows
    EXPECT_EQ(b, (std::vector<double>{1.0, 3.0, 0.0, 0.0, 0.0}));
}

}  // namespace
