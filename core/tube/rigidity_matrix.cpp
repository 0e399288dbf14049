/*
 * Builds the rigidity matrix, whose columns are the gradients of the tube's strut and kink
 * constraints with respect to the 3n flattened vertex coordinates (row 3·vertex + axis), in a
 * dense and a sparse column form, and supplies the linear algebra on it: A·y, the residual A·x −
 * t, column dot products, and the Gram matrix AᵀA with the right-hand side Aᵀt. Both builders and
 * the column counter walk one contact sequence, so they agree on column order (struts, then kinks)
 * and labels. The sparse form can drop a column that the dense form keeps. The Gram routines add
 * into a caller's square of +0.0 and charge an optional InterruptGate ahead of each chunk of work.
 */
#include "core/tube/rigidity_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/tube/constraint_gradients.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv {

using tube::detail::eps_d;

namespace {

// Entries above this magnitude are kept in a sparse column.
constexpr double sparse_threshold = 1e-15;

// Labels copied into each built column: kind is "strut" or "kink"; strut_index is meaningful only
// for struts and kink_index and vertex only for kinks (the unused ones are 0); norm is the
// gradient's norm as measured before any sparse thresholding.
struct ColumnLabels {
    const char* kind;
    std::size_t strut_index;
    std::size_t kink_index;
    std::size_t vertex;
    double norm;
};

// Walks the metrics' contacts in column order (struts, then kinks) and hands
// each gradient whose norm exceeds 1e-14 to `emit` with its column labels.
template <typename Emit>
void for_each_contact_column(const Polyline& points, const ResolvedTubeMetrics& tube, bool include_struts,
                             bool include_kinks, double kink_finite_difference_step,
                             bool use_analytic_kink_gradient, Emit&& emit) {
    // With no points there are no coordinates to differentiate, so no column is emitted even if
    // the metrics list contacts.
    if (points.empty()) {
        return;
    }
    if (include_struts) {
        for (std::size_t k = 0; k < tube.struts.size(); ++k) {
            const tube::detail::VertexBlocks blocks = tube::detail::strut_gradient_blocks(points, tube.struts[k]);
            const double norm = blocks.norm();
            // Columns whose gradients fall below the cutoff are dropped, so a column's position
            // stops matching strut k once an earlier strut is dropped; strut_index and kink_index
            // keep the mapping back to the metrics.
            if (norm > eps_d) {
                emit(ColumnLabels{"strut", k, 0, 0, norm}, blocks);
            }
        }
    }
    if (include_kinks) {
        for (std::size_t k = 0; k < tube.kinks.size(); ++k) {
            const KinkRecord& kink = tube.kinks[k];
            // The kink gradient comes from the analytic form or from a finite difference with the
            // given step, chosen by the flag.
            const tube::detail::VertexBlocks blocks = tube::detail::kink_minrad_gradient_blocks(
                points, kink, use_analytic_kink_gradient, kink_finite_difference_step);
            const double norm = blocks.norm();
            if (norm > eps_d) {
                emit(ColumnLabels{"kink", 0, k, kink.vertex, norm}, blocks);
            }
        }
    }
}

// The entries of a block gradient above the threshold, rows ascending: what
// dense_to_sparse_entries makes of the scattered vector.
std::vector<SparseEntry> block_entries(const tube::detail::VertexBlocks& blocks) {
    std::vector<SparseEntry> entries;
    // Visiting blocks by vertex_order puts the rows in ascending order, which the merge dot
    // product and the fast Gram path both rely on.
    const auto order = blocks.vertex_order();
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const std::size_t vertex = blocks.vertex(order[k]);
        const Vec3& value = blocks.value(order[k]);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (std::abs(value[axis]) > sparse_threshold) {
                // Row of a coordinate in the flat layout: vertex 4, axis 2 gives row 14. The
                // cutoff is strict, so an entry of exactly 1e-15 is left out.
                entries.push_back({3 * vertex + axis, value[axis]});
            }
        }
    }
    return entries;
}

}  // namespace

RigidityMatrix build_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube, bool include_struts,
                                     bool include_kinks, double kink_finite_difference_step,
                                     bool use_analytic_kink_gradient) {
    // Validation happens before any gradient is computed, so a NaN step or radius throws
    // std::invalid_argument instead of yielding a matrix full of NaN.
    tube::detail::check_contact_arguments(points, tube, kink_finite_difference_step, use_analytic_kink_gradient);
    RigidityMatrix matrix;
    // Three rows per vertex, x, y, z; column_count is set afterwards to the number of columns that
    // survived the norm filter.
    matrix.row_count = 3 * points.size();
    for_each_contact_column(points, tube, include_struts, include_kinks, kink_finite_difference_step,
                            use_analytic_kink_gradient,
                            [&](const ColumnLabels& c, const tube::detail::VertexBlocks& blocks) {
                                // Each dense column is the full 3n-long vector produced by
                                // to_flat, so memory grows as columns × 3n.
                                matrix.columns.push_back({c.kind, c.strut_index, c.kink_index, c.vertex, c.norm,
                                                          blocks.to_flat(points.size())});
                            });
    matrix.column_count = matrix.columns.size();
    return matrix;
}

SparseRigidityMatrix build_sparse_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                  bool include_struts, bool include_kinks,
                                                  double kink_finite_difference_step,
                                                  bool use_analytic_kink_gradient) {
    // Checks the same arguments as the dense builder, so the two forms reject the same input.
    tube::detail::check_contact_arguments(points, tube, kink_finite_difference_step, use_analytic_kink_gradient);
    SparseRigidityMatrix matrix;
    matrix.row_count = 3 * points.size();
    for_each_contact_column(points, tube, include_struts, include_kinks, kink_finite_difference_step,
                            use_analytic_kink_gradient,
                            [&](const ColumnLabels& c, const tube::detail::VertexBlocks& blocks) {
                                std::vector<SparseEntry> entries = block_entries(blocks);
                                // A column can pass the norm test yet have every single entry at
                                // or below 1e-15 (a tiny gradient spread over many coordinates);
                                // the sparse form drops it, so sparse and dense column counts can
                                // differ.
                                if (entries.empty()) {
                                    return;
                                }
                                // nonzero_count is the total number of kept entries across all
                                // columns.
                                matrix.nonzero_count += entries.size();
                                matrix.columns.push_back(
                                    {c.kind, c.strut_index, c.kink_index, c.vertex, c.norm, std::move(entries)});
                            });
    matrix.column_count = matrix.columns.size();
    return matrix;
}

RigidityMatrix sparse_to_dense(const SparseRigidityMatrix& sparse) {
    RigidityMatrix dense;
    dense.row_count = sparse.row_count;
    dense.column_count = sparse.column_count;
    dense.columns.reserve(sparse.columns.size());
    for (const SparseRigidityColumn& column : sparse.columns) {
        // Each column is expanded to row_count zeros, then its entries are written in; an entry
        // whose row lies past row_count is ignored, and a repeated row keeps its last value.
        RigidityColumn out{column.kind, column.strut_index, column.kink_index, column.vertex, column.norm,
                           std::vector<double>(sparse.row_count, 0.0)};
        for (const SparseEntry& entry : column.entries) {
            if (entry.row < sparse.row_count) {
                out.values[entry.row] = entry.value;
            }
        }
        dense.columns.push_back(std::move(out));
    }
    return dense;
}

namespace tube::detail {

void check_contact_arguments(const Polyline& points, const ResolvedTubeMetrics& tube,
                             double kink_finite_difference_step, bool use_analytic_kink_gradient) {
    // −inf is not rejected here; only NaN and +inf are.
    if (std::isnan(kink_finite_difference_step) ||
        kink_finite_difference_step == std::numeric_limits<double>::infinity()) {
        throw std::invalid_argument("kink_finite_difference_step must not be NaN or +inf.");
    }
    require_finite_points(points);
    for (const SegmentPair& strut : tube.struts) {
        if (!(std::isfinite(strut.s) && std::isfinite(strut.t))) {
            throw std::invalid_argument("tube.struts must have finite s and t.");
        }
    }
    for (const KinkRecord& kink : tube.kinks) {
        // The one-sided radii are checked only when the analytic kink gradient, which reads them,
        // is in use.
        if (std::isnan(kink.minrad) ||
            (use_analytic_kink_gradient && (std::isnan(kink.minrad_minus) || std::isnan(kink.minrad_plus)))) {
            throw std::invalid_argument("tube.kinks must not hold a NaN radius.");
        }
    }
}

// Counts the columns a builder would produce without storing them: every column that passes the
// norm test for the dense form, only those with a kept entry for the sparse form. The gradients
// are still computed, and the gate is charged 1 per candidate column.
std::size_t contact_column_count(const Polyline& points, const ResolvedTubeMetrics& tube, bool sparse,
                                 double kink_finite_difference_step, bool use_analytic_kink_gradient,
                                 InterruptGate& gate) {
    std::size_t count = 0;
    for_each_contact_column(points, tube, true, true, kink_finite_difference_step, use_analytic_kink_gradient,
                            [&](const ColumnLabels&, const VertexBlocks& blocks) {
                                gate.spend(1);
                                if (!sparse || !block_entries(blocks).empty()) {
                                    ++count;
                                }
                            });
    return count;
}

std::vector<double> matvec_columns(const RigidityMatrix& a, const std::vector<double>& y) {
    std::vector<double> out(a.row_count, 0.0);
    // Extra entries of y are ignored and missing ones act as zero; a column longer than row_count
    // is cut off.
    const std::size_t columns = std::min(y.size(), a.columns.size());
    for (std::size_t i = 0; i < columns; ++i) {
        const std::vector<double>& values = a.columns[i].values;
        const std::size_t rows = std::min(values.size(), a.row_count);
        for (std::size_t r = 0; r < rows; ++r) {
            out[r] += y[i] * values[r];
        }
    }
    return out;
}

std::vector<double> matvec_sparse_columns(const SparseRigidityMatrix& a, const std::vector<double>& y) {
    std::vector<double> out(a.row_count, 0.0);
    // Entries whose row lies past row_count are skipped rather than written out of range.
    const std::size_t columns = std::min(y.size(), a.columns.size());
    for (std::size_t i = 0; i < columns; ++i) {
        for (const SparseEntry& entry : a.columns[i].entries) {
            if (entry.row < a.row_count) {
                out[entry.row] += y[i] * entry.value;
            }
        }
    }
    return out;
}

double sparse_column_dot_target(const SparseRigidityColumn& column, const std::vector<double>& t) {
    double sum = 0.0;
    for (const SparseEntry& entry : column.entries) {
        // A row past the end of t contributes nothing.
        if (entry.row < t.size()) {
            sum += entry.value * t[entry.row];
        }
    }
    return sum;
}

double sparse_column_dot_column(const SparseRigidityColumn& x, const SparseRigidityColumn& y) {
    double sum = 0.0;
    std::size_t p = 0;
    std::size_t q = 0;
    // Two-pointer merge: each step advances the lower row, and products are added only where rows
    // match. For example, rows {0,3,5} with {3,4,5} add the products at rows 3 and 5. This gives
    // the full dot product when both lists are in ascending row order.
    while (p < x.entries.size() && q < y.entries.size()) {
        const std::size_t row_x = x.entries[p].row;
        const std::size_t row_y = y.entries[q].row;
        if (row_x < row_y) {
            ++p;
        } else if (row_y < row_x) {
            ++q;
        } else {
            sum += x.entries[p].value * y.entries[q].value;
            ++p;
            ++q;
        }
    }
    return sum;
}

namespace {

std::vector<double> subtract_target(std::vector<double> product, const std::vector<double>& t) {
    // Only the first min(|t|, rows) entries get t subtracted; the rest keep the plain product.
    const std::size_t rows = std::min(t.size(), product.size());
    for (std::size_t r = 0; r < rows; ++r) {
        product[r] -= t[r];
    }
    return product;
}

// An m x m matrix of +0.0, row by row on `gate`: 8192 rows are half a
// gigabyte, whose pages alone take a noticeable part of a second to fault in.
std::vector<std::vector<double>> zero_square(std::size_t m, InterruptGate* gate) {
    std::vector<std::vector<double>> matrix;
    matrix.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        if (gate != nullptr) {
            // Each row is charged m before it is allocated, so an interrupt can stop a large
            // allocation partway through.
            gate->spend(m);
        }
        matrix.emplace_back(m, 0.0);
    }
    return matrix;
}

}  // namespace

// A·x − t with the dense columns; the overload below does the same with the sparse columns.
std::vector<double> residual_vector(const RigidityMatrix& a, const std::vector<double>& x,
                                    const std::vector<double>& t) {
    return subtract_target(matvec_columns(a, x), t);
}

std::vector<double> residual_vector(const SparseRigidityMatrix& a, const std::vector<double>& x,
                                    const std::vector<double>& t) {
    return subtract_target(matvec_sparse_columns(a, x), t);
}

// The row of each kept entry is its index in v, so the result is in ascending row order; the
// threshold is strict.
std::vector<SparseEntry> dense_to_sparse_entries(const std::vector<double>& v, double threshold) {
    std::vector<SparseEntry> entries;
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (std::abs(v[k]) > threshold) {
            entries.push_back({k, v[k]});
        }
    }
    return entries;
}

double sparse_constraint_value(const ResolvedTubeMetrics& tube, const SparseRigidityColumn& column) {
    if (column.kind == "strut" && column.strut_index < tube.struts.size()) {
        // A strut constrains half its segment distance, a kink its minimum radius.
        return tube.struts[column.strut_index].distance / 2.0;
    }
    if (column.kind == "kink" && column.kink_index < tube.kinks.size()) {
        return tube.kinks[column.kink_index].minrad;
    }
    // An unknown kind, or an index beyond the metrics' lists, gives +infinity.
    return std::numeric_limits<double>::infinity();
}

std::vector<std::vector<double>> dense_gram(const RigidityMatrix& a, std::vector<double>& b,
                                            const std::vector<double>& t, InterruptGate* gate) {
    const std::size_t m = a.columns.size();
    // The gram is zero-filled (and gate-charged) before b is reset, so an interrupt during
    // allocation leaves b as it was.
    std::vector<std::vector<double>> gram = zero_square(m, gate);
    b.assign(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        if (gate != nullptr) {
            gate->spend((m - i + 1) * a.columns[i].values.size());  // no dot product runs past column i's length
        }
        b[i] = flat_dot(a.columns[i].values, t);
        // Only the upper triangle, with the diagonal, is computed; each value is mirrored, so
        // m(m+1)/2 dot products fill the m × m matrix.
        for (std::size_t j = i; j < m; ++j) {
            gram[i][j] = flat_dot(a.columns[i].values, a.columns[j].values);
            gram[j][i] = gram[i][j];
        }
    }
    return gram;
}

namespace {

bool rows_strictly_ascending(const SparseRigidityColumn& column) {
    return std::adjacent_find(column.entries.begin(), column.entries.end(), [](const SparseEntry& a,
                                                                               const SparseEntry& b) {
               // adjacent_find stops at the first neighbours that are not strictly increasing, so
               // a repeated row also fails the test.
               return !(a.row < b.row);
           }) == column.entries.end();
}

// The Gram matrix by merging the entry lists of every pair of columns that
// meet at a vertex: the general form, for any order of entries. Columns that
// share no vertex share no row, and their dot product is the +0.0 the matrix
// starts with. The columns meeting at each vertex are found by sorting the
// (vertex, column) incidences, so the work space follows the number of
// entries, not the row numbers they claim (a matrix built in Python may name
// any row).
void gram_by_merging(const SparseRigidityMatrix& a, std::vector<double>& b, const std::vector<double>& t,
                     InterruptGate* gate, double* const* gram) {
    const std::size_t m = a.columns.size();
    b.assign(m, 0.0);
    std::vector<std::pair<std::size_t, std::size_t>> incidence;  // (vertex, column)
    for (std::size_t j = 0; j < m; ++j) {
        for (const SparseEntry& entry : a.columns[j].entries) {
            // One incidence per entry, mapping its row to vertex row/3; a column with three axes
            // at one vertex yields three copies, which unique then removes.
            incidence.emplace_back(entry.row / 3, j);
        }
    }
    std::sort(incidence.begin(), incidence.end());
    // After sorting and removing duplicates, each (vertex, column) pair appears once, with
    // vertices ascending and each vertex's columns ascending.
    incidence.erase(std::unique(incidence.begin(), incidence.end()), incidence.end());
    // Vertex k of `vertices` has its columns, ascending, at incidence[run_start[k], run_start[k + 1]).
    std::vector<std::size_t> vertices;
    std::vector<std::size_t> run_start;
    for (std::size_t p = 0; p < incidence.size(); ++p) {
        if (vertices.empty() || vertices.back() != incidence[p].first) {
            vertices.push_back(incidence[p].first);
            run_start.push_back(p);
        }
    }
    run_start.push_back(incidence.size());
    // last_paired[j] == i marks that pair (i, j) is already done, so columns sharing several
    // vertices are merged once; m serves as "never", since i < m.
    std::vector<std::size_t> last_paired(m, m);
    for (std::size_t i = 0; i < m; ++i) {
        b[i] = sparse_column_dot_target(a.columns[i], t);
        for (const SparseEntry& entry : a.columns[i].entries) {
            // Every entry's vertex was put into vertices, so lower_bound always finds an exact
            // match.
            const auto k = static_cast<std::size_t>(
                std::lower_bound(vertices.begin(), vertices.end(), entry.row / 3) - vertices.begin());
            if (gate != nullptr) {
                gate->spend(run_start[k + 1] - run_start[k]);
            }
            for (std::size_t p = run_start[k]; p < run_start[k + 1]; ++p) {
                const std::size_t j = incidence[p].second;
                // Pairs with j < i were already filled through the mirror when column j was row i,
                // and the diagonal (j == i) is computed here.
                if (j < i || last_paired[j] == i) {
                    continue;
                }
                last_paired[j] = i;
                if (gate != nullptr) {
                    gate->spend(a.columns[i].entries.size() + a.columns[j].entries.size());  // the merge
                }
                gram[i][j] = sparse_column_dot_column(a.columns[i], a.columns[j]);
                gram[j][i] = gram[i][j];
            }
        }
    }
}

// The entries of one column at one vertex: the values of its three rows, bit
// `axis` of `present` set where the column has an entry for that axis.
struct VertexBlock {
    std::size_t vertex;
    std::size_t column;
    double value[3];
    unsigned present;
};

}  // namespace

// With every column's rows strictly ascending (as every built matrix has
// them), G[i][j] is accumulated vertex by vertex instead of merging entry
// lists: for each vertex of column i, ascending, and each column j >= i with
// entries at that vertex, the products of the rows both have there are added
// in axis order. So each G[i][j] adds the products of the merge in the
// merge's order, starting from the same +0.0, without the merge's branches.
void sparse_gram_into(const SparseRigidityMatrix& a, std::vector<double>& b, const std::vector<double>& t,
                      InterruptGate* gate, double* const* gram) {
    if (!std::all_of(a.columns.begin(), a.columns.end(), rows_strictly_ascending)) {
        gram_by_merging(a, b, t, gate, gram);
        return;
    }
    const std::size_t m = a.columns.size();
    b.assign(m, 0.0);
    std::vector<VertexBlock> blocks;  // column by column, vertices ascending
    std::vector<std::size_t> column_start(m + 1, 0);
    for (std::size_t j = 0; j < m; ++j) {
        column_start[j] = blocks.size();
        for (const SparseEntry& entry : a.columns[j].entries) {
            const std::size_t vertex = entry.row / 3;
            // Because rows ascend, all of a column's entries at one vertex are adjacent, so each
            // column gets at most one block per vertex.
            if (blocks.size() == column_start[j] || blocks.back().vertex != vertex) {
                blocks.push_back({vertex, j, {0.0, 0.0, 0.0}, 0u});
            }
            const std::size_t axis = entry.row % 3;
            // present records which axes the column really has, so an axis with no entry adds no
            // product later instead of a product with a stored zero.
            blocks.back().value[axis] = entry.value;
            blocks.back().present |= 1u << axis;
        }
    }
    column_start[m] = blocks.size();
    // The blocks at one vertex, columns ascending, are by_vertex[run_start[r], run_start[r + 1]) of its run r.
    std::vector<std::size_t> by_vertex(blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        by_vertex[k] = k;
    }
    // Ties on vertex break on block index; blocks are stored column by column, so within a run the
    // columns come out ascending.
    std::sort(by_vertex.begin(), by_vertex.end(), [&blocks](std::size_t x, std::size_t y) {
        return blocks[x].vertex != blocks[y].vertex ? blocks[x].vertex < blocks[y].vertex : x < y;
    });
    std::vector<std::size_t> run_of(blocks.size());
    std::vector<std::size_t> run_start;
    for (std::size_t p = 0; p < by_vertex.size(); ++p) {
        if (p == 0 || blocks[by_vertex[p]].vertex != blocks[by_vertex[p - 1]].vertex) {
            run_start.push_back(p);
        }
        // run_of lets each block of column i go straight to the list of blocks at the same vertex.
        run_of[by_vertex[p]] = run_start.size() - 1;
    }
    run_start.push_back(by_vertex.size());
    for (std::size_t i = 0; i < m; ++i) {
        b[i] = sparse_column_dot_target(a.columns[i], t);
        // Row i is accumulated through the raw pointer; the caller must supply m rows of m entries
        // each, all starting at +0.0.
        double* const gram_row = gram[i];
        for (std::size_t k = column_start[i]; k < column_start[i + 1]; ++k) {
            const VertexBlock& mine = blocks[k];
            const std::size_t run = run_of[k];
            if (gate != nullptr) {
                gate->spend(run_start[run + 1] - run_start[run]);
            }
            for (std::size_t p = run_start[run]; p < run_start[run + 1]; ++p) {
                const VertexBlock& theirs = blocks[by_vertex[p]];
                // Only j ≥ i is accumulated; the diagonal comes from the block meeting itself.
                if (theirs.column < i) {
                    continue;
                }
                // Only axes both columns hold contribute. For example, column 0 with rows 3,4
                // (vertex 1, axes 0,1) and column 1 with rows 4,5 (axes 1,2) share only bit 1,
                // adding the product of their row-4 values to G[0][1].
                const unsigned shared = mine.present & theirs.present;
                double& sum = gram_row[theirs.column];
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    if ((shared >> axis) & 1u) {
                        sum += mine.value[axis] * theirs.value[axis];
                    }
                }
            }
        }
    }
    // The lower triangle is copied from the upper, with the gate charged m − i per row.
    for (std::size_t i = 0; i < m; ++i) {
        if (gate != nullptr) {
            gate->spend(m - i);
        }
        for (std::size_t j = i + 1; j < m; ++j) {
            gram[j][i] = gram[i][j];
        }
    }
}

// b is filled as Aᵀt alongside the symmetric Gram matrix.
std::vector<std::vector<double>> sparse_gram(const SparseRigidityMatrix& a, std::vector<double>& b,
                                             const std::vector<double>& t, InterruptGate* gate) {
    std::vector<std::vector<double>> gram = zero_square(a.columns.size(), gate);
    std::vector<double*> rows(gram.size());
    for (std::size_t i = 0; i < gram.size(); ++i) {
        rows[i] = gram[i].data();
    }
    // Row pointers let sparse_gram_into work on this vector-of-vectors as well as on any other
    // row-addressed buffer of zeros.
    sparse_gram_into(a, b, t, gate, rows.data());
    return gram;
}

}  // namespace tube::detail

}  // namespace zuv
