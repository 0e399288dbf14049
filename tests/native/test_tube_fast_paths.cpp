// The tube units' fast paths against plain references kept here: the dense
// solve, vectorised at every instruction-set level on padded rows with pointer
// row swaps, and the Gram matrix that pairs only columns meeting at a vertex.
// Both must agree to the bit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "dense_solve_reference.hpp"
#include "core/tube/dense_solve.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/tube_detail.hpp"

namespace {

namespace td = zuv::tube::detail;
using Rows = std::vector<std::vector<double>>;
using zuv::testing_support::at_every_level;
using zuv::testing_support::reference_solve;
using zuv::testing_support::same_bits;

// Bitwise, NaN matching any NaN (bit_identity.hpp says why).
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// A random n x n system: zeros (the skipped rows and the zero pivot entries),
// small integers (pivot ties, exact cancellations to +0 and -0), or normal
// values.
Rows random_system(std::mt19937_64& rng, std::size_t n, int kind, std::vector<double>& b) {
    std::normal_distribution<double> normal;
    std::bernoulli_distribution sparse_entry(0.6);
    Rows M(n, std::vector<double>(n));
    b.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = kind == 0 ? std::round(3.0 * normal(rng)) : normal(rng);
        for (std::size_t j = 0; j < n; ++j) {
            M[i][j] = kind == 0 ? std::round(3.0 * normal(rng)) : (sparse_entry(rng) ? 0.0 : normal(rng));
        }
    }
    return M;
}

void expect_solve_matches_reference(const Rows& M, const std::vector<double>& b, double ridge, const char* what) {
    std::vector<double> expected;
    std::vector<double> got;
    const bool expected_ok = reference_solve(M, b, expected, ridge);
    EXPECT_EQ(td::solve_dense_linear_system(M, b, got, ridge), expected_ok) << what << ", n " << b.size();
    EXPECT_TRUE(same_bits(got, expected)) << what << ", n " << b.size();
}

TEST(TubeFastPaths, DenseSolveMatchesTheRowSwappingEliminationToTheBit) {
    // Every size up to 23 (each remainder of a row modulo every vector width)
    // and a few large ones, at every level.
    at_every_level([] {
        std::mt19937_64 rng(3);
        for (int trial = 0; trial < 212; ++trial) {
            const std::size_t n = trial < 200 ? 1 + static_cast<std::size_t>(trial % 23) : 60 + 11 * (trial - 200);
            std::vector<double> b;
            Rows M = random_system(rng, n, trial % 3, b);
            if (trial % 5 == 0 && n > 1) {
                M[n - 1] = M[0];  // singular unless the ridge rescues it
            }
            for (const double ridge : {0.0, 1e-12, -1.0}) {
                expect_solve_matches_reference(M, b, ridge, "random");
            }
        }
    });
}

TEST(TubeFastPaths, DenseSolveCarriesNaNInfinityAndSignedZerosAsTheEliminationDoes) {
    // A zero factor skips its row however the rest of the row looks, an
    // infinite or NaN entry spreads exactly as far as the scalar updates take
    // it, and a zero right-hand side keeps its sign through the updates.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    at_every_level([&] {
        std::mt19937_64 rng(11);
        std::uniform_int_distribution<int> pick(0, 9);
        for (int trial = 0; trial < 120; ++trial) {
            const std::size_t n = 2 + static_cast<std::size_t>(trial % 19);
            std::vector<double> b;
            Rows M = random_system(rng, n, 1 + trial % 2, b);
            std::uniform_int_distribution<std::size_t> index(0, n - 1);
            const double special[] = {inf, -inf, nan, -0.0, 0.0, 1e-300, 1e300};
            for (int k = 0; k < 1 + trial % 3; ++k) {
                M[index(rng)][index(rng)] = special[pick(rng) % 7];
                b[index(rng)] = special[pick(rng) % 7];
            }
            if (trial % 4 == 0) {
                std::fill(b.begin(), b.end(), -0.0);
            }
            expect_solve_matches_reference(M, b, trial % 2 == 0 ? 0.0 : 1e-12, "special values");
        }
    });
}

TEST(TubeFastPaths, DenseSystemReusedForSmallerSystemsMatchesTheElimination) {
    // The active-set solver keeps one work space for systems of every size:
    // rows laid out again for a smaller system give the elimination's bits.
    at_every_level([] {
        std::mt19937_64 rng(5);
        td::DenseSystem system;
        for (const std::size_t n : {37u, 9u, 64u, 1u, 17u, 16u, 3u}) {
            std::vector<double> b;
            const Rows M = random_system(rng, n, 2, b);
            system.reset(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::copy(M[i].begin(), M[i].end(), system.row(i));
                system.rhs(i) = b[i];
            }
            std::vector<double> got;
            std::vector<double> expected;
            EXPECT_EQ(system.solve(got, 1e-12), reference_solve(M, b, expected, 1e-12)) << n;
            EXPECT_TRUE(same_bits(got, expected)) << n;
        }
    });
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

TEST(TubeFastPaths, AddScaledMatchesThePlainLoopAtEveryLevel) {
    const double inf = std::numeric_limits<double>::infinity();
    at_every_level([&] {
        std::mt19937_64 rng(21);
        std::normal_distribution<double> normal;
        for (std::size_t count = 0; count < 40; ++count) {
            std::vector<double> in(count);
            std::vector<double> out(count);
            for (std::size_t i = 0; i < count; ++i) {
                in[i] = i % 7 == 3 ? inf : normal(rng);
                out[i] = i % 5 == 1 ? -0.0 : normal(rng);
            }
            for (const double scale : {normal(rng), 0.0, -0.0}) {
                std::vector<double> expected = out;
                for (std::size_t i = 0; i < count; ++i) {
                    expected[i] += in[i] * scale;
                }
                std::vector<double> got = out;
                td::add_scaled(got.data(), in.data(), scale, count);
                EXPECT_TRUE(same_bits(got, expected)) << count << " " << scale;
            }
        }
    });
}

TEST(TubeFastPaths, GramOfColumnsWithUnsortedRowsIsTheMergeOfTheirLists) {
    // Rows out of order or repeated (only a matrix built by hand has them)
    // take the general form: the merge of each pair's lists as they stand,
    // which here misses the row 4 that columns 0 and 1 share.
    zuv::SparseRigidityMatrix a;
    a.row_count = 9;
    a.columns = {
        {"strut", 0, 0, 0, 1.0, {{5, 2.0}, {4, 3.0}}},
        {"strut", 1, 0, 0, 1.0, {{4, 7.0}, {6, 1.0}}},
        {"kink", 0, 0, 0, 1.0, {{3, 1.0}, {3, 2.0}, {8, 4.0}}},
    };
    std::vector<double> b;
    const Rows gram = td::sparse_gram(a, b, std::vector<double>(9, 1.0));
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const double expected = td::sparse_column_dot_column(a.columns[std::min(i, j)], a.columns[std::max(i, j)]);
            EXPECT_TRUE(same_bits(gram[i][j], expected)) << i << " " << j;
        }
    }
    EXPECT_EQ(gram[0][1], 0.0);
    EXPECT_EQ(gram[2][2], 1.0 + 4.0 + 16.0);  // each entry against itself, the repeated row included
}

}  // namespace
