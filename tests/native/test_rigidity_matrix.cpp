// Matrix helpers of the rigidity unit (no Python surface) and the sparse
// build against its plain reference: the dense build thinned entry by entry.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/tube_detail.hpp"

namespace {

namespace td = zuv::tube::detail;
using zuv::Polyline;
using zuv::RigidityColumn;
using zuv::RigidityMatrix;
using zuv::SparseEntry;
using zuv::SparseRigidityColumn;
using zuv::SparseRigidityMatrix;

// Builds a column with only its entries set, leaving every other field at its default.
SparseRigidityColumn sparse_column(std::vector<SparseEntry> entries) {
    SparseRigidityColumn column;
    column.entries = std::move(entries);
    return column;
}

// Three rows and two columns whose value lists do not match row_count, to test which length each
// helper honours. The last braced list is the column's values.
RigidityMatrix two_by_three() {
    RigidityMatrix a;
    a.row_count = 3;
    a.column_count = 2;
    a.columns.push_back({"strut", 0, 0, 0, 0.0, {1.0, 2.0, 3.0, 99.0}});  // row 3 is beyond row_count
    a.columns.push_back({"kink", 0, 0, 1, 0.0, {10.0}});                  // shorter than row_count
    return a;
}

TEST(RigidityMatrixHelpers, DenseProductsUseTheShorterLengths) {
    const RigidityMatrix a = two_by_three();
    // Worked example: row 0 = 1*1 + 0.5*10 = 6, row 1 = 1*2, row 2 = 1*3. The 99 in row 3 is
    // dropped, and the kink column reaches only row 0.
    EXPECT_EQ(td::matvec_columns(a, {1.0, 0.5}), (std::vector<double>{6.0, 2.0, 3.0}));
    // One multiplier: only the first column; three: the third has no column.
    EXPECT_EQ(td::matvec_columns(a, {2.0}), (std::vector<double>{2.0, 4.0, 6.0}));
    // Here row 0 = 1 + 10 = 11, and the 7 has no column to multiply.
    EXPECT_EQ(td::matvec_columns(a, {1.0, 1.0, 7.0}), (std::vector<double>{11.0, 2.0, 3.0}));
    // t subtracted over its first min(size, row_count) rows.
    EXPECT_EQ(td::residual_vector(a, {1.0, 0.5}, {1.0, 1.0, 1.0, 1.0}), (std::vector<double>{5.0, 1.0, 2.0}));
    EXPECT_EQ(td::residual_vector(a, {1.0, 0.5}, {6.0}), (std::vector<double>{0.0, 2.0, 3.0}));
}

TEST(RigidityMatrixHelpers, SparseProductsIgnoreRowsOutsideTheMatrix) {
    SparseRigidityMatrix a;
    a.row_count = 3;
    a.columns.push_back(sparse_column({{0, 1.0}, {2, 3.0}, {5, 100.0}}));
    a.columns.push_back(sparse_column({{1, -1.0}}));
    // Row 5 lies beyond row_count 3, so its 100 is skipped. Row 0 = 2*1, row 1 = 4*-1, row 2 =
    // 2*3. With one multiplier, row 1 stays 0.
    EXPECT_EQ(td::matvec_sparse_columns(a, {2.0, 4.0}), (std::vector<double>{2.0, -4.0, 6.0}));
    EXPECT_EQ(td::matvec_sparse_columns(a, {2.0}), (std::vector<double>{2.0, 0.0, 6.0}));
    // Product {2, -4, 6} minus t = {1, 1} over the rows t covers gives {1, -5, 6}.
    EXPECT_EQ(td::residual_vector(a, {2.0, 4.0}, {1.0, 1.0}), (std::vector<double>{1.0, -5.0, 6.0}));
    // 1*1 + 3*2 = 7. When t is shorter, row 2 falls outside it and only 1*1 remains.
    EXPECT_EQ(td::sparse_column_dot_target(a.columns[0], {1.0, 1.0, 2.0}), 7.0);
    EXPECT_EQ(td::sparse_column_dot_target(a.columns[0], {1.0, 1.0}), 1.0);
}

// Only rows 3 and 9 appear in both lists, giving 2*3 + 7*-1 = -1 in either argument order. An
// empty column gives 0, and a column with itself gives the sum of its squares.
TEST(RigidityMatrixHelpers, ColumnDotMergesRowAscendingLists) {
    const auto x = sparse_column({{0, 1.0}, {3, 2.0}, {4, 5.0}, {9, 7.0}});
    const auto y = sparse_column({{1, 8.0}, {3, 3.0}, {9, -1.0}, {11, 4.0}});
    EXPECT_EQ(td::sparse_column_dot_column(x, y), 2.0 * 3.0 + 7.0 * -1.0);
    EXPECT_EQ(td::sparse_column_dot_column(y, x), 2.0 * 3.0 + 7.0 * -1.0);
    EXPECT_EQ(td::sparse_column_dot_column(x, sparse_column({})), 0.0);
    EXPECT_EQ(td::sparse_column_dot_column(x, x), 1.0 + 4.0 + 25.0 + 49.0);
}

TEST(RigidityMatrixHelpers, DenseToSparseKeepsEntriesStrictlyAboveTheThreshold) {
    // Magnitudes must strictly exceed 1e-15: zero, 1e-15 and -1e-15 are dropped, and -2e-15 is
    // kept with its sign. Kept rows come out ascending.
    const auto entries = td::dense_to_sparse_entries({0.0, 1e-15, -2e-15, 3.0, -1e-15}, 1e-15);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].row, 2u);
    EXPECT_EQ(entries[0].value, -2e-15);
    EXPECT_EQ(entries[1].row, 3u);
    EXPECT_TRUE(td::dense_to_sparse_entries({}, 0.0).empty());
}

// A strut column yields half the strut's distance (3.0 gives 1.5) and reads only strut_index. A
// kink column yields that kink's minrad and reads only kink_index. An out-of-range index, or a
// kind other than the exact lowercase words, yields infinity.
TEST(RigidityMatrixHelpers, ConstraintValueOfKnownAndUnknownColumns) {
    zuv::ResolvedTubeMetrics tube;
    tube.struts.resize(1);
    tube.struts[0].distance = 3.0;
    tube.kinks.resize(2);
    tube.kinks[1].minrad = 0.25;
    const double inf = std::numeric_limits<double>::infinity();
    const auto value = [&](const char* kind, std::size_t strut, std::size_t kink) {
        SparseRigidityColumn column;
        column.kind = kind;
        column.strut_index = strut;
        column.kink_index = kink;
        return td::sparse_constraint_value(tube, column);
    };
    EXPECT_EQ(value("strut", 0, 5), 1.5);
    EXPECT_EQ(value("kink", 5, 1), 0.25);
    EXPECT_EQ(value("strut", 1, 0), inf);
    EXPECT_EQ(value("kink", 0, 2), inf);
    EXPECT_EQ(value("Strut", 0, 0), inf);
    EXPECT_EQ(value("", 0, 0), inf);
}

// Gram entries are column dot column. Column 0 with itself is 1 + 4 = 5, columns 0 and 2 give 2*-1
// = -2, and column 2 with itself is 1 + 16 = 17. The empty column gives a zero row and zero
// column. b is each column dotted with the all-ones target: 3, 0, 3.
TEST(RigidityMatrixHelpers, GramMatricesAreSymmetricAndAnEmptyColumnGivesZeros) {
    SparseRigidityMatrix sparse;
    sparse.row_count = 4;
    sparse.columns.push_back(sparse_column({{0, 1.0}, {2, 2.0}}));
    sparse.columns.push_back(sparse_column({}));
    sparse.columns.push_back(sparse_column({{2, -1.0}, {3, 4.0}}));
    std::vector<double> b;
    const auto gram = td::sparse_gram(sparse, b, {1.0, 1.0, 1.0, 1.0});
    const std::vector<std::vector<double>> expected{{5.0, 0.0, -2.0}, {0.0, 0.0, 0.0}, {-2.0, 0.0, 17.0}};
    EXPECT_EQ(gram, expected);
    EXPECT_EQ(b, (std::vector<double>{3.0, 0.0, 3.0}));

    std::vector<double> dense_b;
    // The dense path, fed the same matrix converted to dense, must give the identical Gram matrix
    // and b.
    EXPECT_EQ(td::dense_gram(zuv::sparse_to_dense(sparse), dense_b, {1.0, 1.0, 1.0, 1.0}), expected);
    EXPECT_EQ(dense_b, b);

    std::vector<double> empty_b{9.0};
    // An empty matrix gives an empty Gram matrix and also clears the prefilled b.
    EXPECT_TRUE(td::sparse_gram(SparseRigidityMatrix{}, empty_b, {}).empty());
    EXPECT_TRUE(empty_b.empty());
}

// The sparse build forms its columns from a handful of vertex blocks; the
// plain form is the dense build's vector thinned by dense_to_sparse_entries.
TEST(RigidityMatrixBuild, SparseColumnsEqualTheThinnedDenseColumnsToTheBit) {
    // A fixed seed gives a reproducible jittered closed curve for each size.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (const std::size_t n : {12u, 31u}) {
        Polyline points;
        for (std::size_t k = 0; k < n; ++k) {
            const double s = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
            points.push_back({std::sin(s) + 2 * std::sin(2 * s) + jitter(rng),
                              std::cos(s) - 2 * std::cos(2 * s) + jitter(rng), -std::sin(3 * s) + jitter(rng)});
        }
        auto tube = zuv::ResolvedTubeGeometry::analyze(points, 2, 2.0, 0.0);
        ASSERT_GT(tube.struts.size(), 5u);
        // Struts of adjacent and of closing edges share vertices, whose blocks accumulate.
        tube.struts.push_back({3, 4, 0.5, 0.25, 0.0, 0.0, 0.0});
        tube.struts.push_back({0, n - 1, 0.75, 0.5, 0.0, 0.0, 0.0});
        // Both gradient modes are checked, since each builds its columns differently.
        for (const bool analytic : {true, false}) {
            const RigidityMatrix dense = zuv::build_rigidity_matrix(points, tube, true, true, 1e-6, analytic);
            const SparseRigidityMatrix sparse =
                zuv::build_sparse_rigidity_matrix(points, tube, true, true, 1e-6, analytic);
            ASSERT_EQ(dense.columns.size(), sparse.columns.size());
            std::size_t nonzero = 0;
            for (std::size_t c = 0; c < dense.columns.size(); ++c) {
                const RigidityColumn& d = dense.columns[c];
                const SparseRigidityColumn& s = sparse.columns[c];
                // A dense column's norm must equal flat_norm of its own values, and the sparse
                // norm must equal it exactly.
                EXPECT_EQ(d.norm, td::flat_norm(d.values));
                EXPECT_EQ(s.norm, d.norm);
                const auto reference = td::dense_to_sparse_entries(d.values, 1e-15);
                ASSERT_EQ(s.entries.size(), reference.size());
                for (std::size_t e = 0; e < reference.size(); ++e) {
                    EXPECT_EQ(s.entries[e].row, reference[e].row);
                    EXPECT_EQ(s.entries[e].value, reference[e].value);
                }
                nonzero += reference.size();
            }
            // nonzero_count must be the total of entries kept across all columns.
            EXPECT_EQ(sparse.nonzero_count, nonzero);
        }
    }
}

TEST(RigidityMatrixBuild, ColumnCountWithoutTheMatrixIsTheBuiltCount) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    Polyline points;
    for (std::size_t k = 0; k < 24; ++k) {
        const double s = 2.0 * M_PI * static_cast<double>(k) / 24.0;
        points.push_back({std::sin(s) + 2 * std::sin(2 * s) + jitter(rng), std::cos(s) - 2 * std::cos(2 * s),
                          -std::sin(3 * s) + jitter(rng)});
    }
    points[7] = points[6];  // a zero edge: its kinks have no gradient
    auto tube = zuv::ResolvedTubeGeometry::analyze(points, 2, 2.0, 0.0);
    // A strut of an edge with itself has no gradient either, so fewer columns than contacts.
    tube.struts.push_back({4, 4, 0.5, 0.5, 0.0, 0.0, 0.0});
    // A kink is appended for every vertex, including those next to the zero edge.
    for (std::size_t v = 0; v < points.size(); ++v) {
        tube.kinks.push_back(zuv::ResolvedTubeGeometry::kink_at_vertex(points, v));
    }
    for (const bool analytic : {true, false}) {
        const std::size_t dense = zuv::build_rigidity_matrix(points, tube, true, true, 1e-6, analytic).column_count;
        const std::size_t sparse =
            zuv::build_sparse_rigidity_matrix(points, tube, true, true, 1e-6, analytic).column_count;
        // Degenerate contacts add no column, so the built count stays below the number of
        // contacts.
        ASSERT_LT(sparse, tube.struts.size() + tube.kinks.size());
        // The gate is built from an empty initializer and is passed to both counting calls. The
        // false flag must reproduce the dense count and true the sparse count.
        zuv::InterruptGate gate({});
        EXPECT_EQ(td::contact_column_count(points, tube, false, 1e-6, analytic, gate), dense);
        EXPECT_EQ(td::contact_column_count(points, tube, true, 1e-6, analytic, gate), sparse);
    }
}

}  // namespace
